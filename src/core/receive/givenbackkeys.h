// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "sentkeyphotos.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <chrono>

class GiveBack;
class QTimer;

// Key photos that visitors give back: each is recognised as the key it is (see SentKeyPhotos) and removed, and the
// keys are gathered per sender into key lists in the document folder (see GiveBack). A phone's photos go into one
// list as long as each comes within the gather time of the one before; a web page keeps one list for as long as it
// is open. The photos are looked at one after another on a worker thread of its own, so that the window never
// waits, and the signals tell of every list, whoever gave its keys.
class GivenBackKeys : public QObject
{
    Q_OBJECT
public:
    // A photo announced larger is not taken.
    static constexpr qint64 maxPhotoBytes = SentKeyPhotos::maxPhotoBytes;
    static constexpr std::chrono::milliseconds defaultGatherTime = std::chrono::minutes(2);

    explicit GivenBackKeys(QObject *parent = nullptr);

    void setGatherTime(std::chrono::milliseconds gatherTime) { m_gatherTime = gatherTime; }

    // A whole photo that a phone pushed, staged at stagedPath (see IncomingFolder) under the name sentName; it is
    // removed once it is recognised. The phone is told apart by its address, as phones of one make often share a
    // name; the list and the signals name it by name.
    void takeFromPhone(const QString &address, const QString &name, const QString &stagedPath, const QString &sentName);
    // A give-back of its own, for everything given through one web page: take() each photo, and close() it when the
    // page closes.
    GiveBack *startGiveBack(const QString &sender);

Q_SIGNALS:
    // The list at path holds keys keys that sender gave back.
    void listWritten(const QString &path, const QString &sender, int keys);
    // A photo from sender was no key given here; told once per give-back.
    void notAKey(const QString &sender);
    void listFailed(const QString &sender, const QString &reason);

private:
    struct Gathering
    {
        GiveBack *giveBack;
        QTimer *gatherTimer;
    };

    SentKeyPhotos m_photos;
    // Destroyed before the photos, it waits for what still runs.
    QThreadPool m_worker;
    // By the phone's address.
    QHash<QString, Gathering> m_phones;
    std::chrono::milliseconds m_gatherTime = defaultGatherTime;
};
