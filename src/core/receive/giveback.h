// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "writtenkeylist.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QThreadPool;
class SentKeyPhotos;

// The keys that one sender gives back at one time, as photos (a phone over Bluetooth, a web page) or key lists (a web
// page), gathered into one key list in the document folder: "<sender> <yyyy-MM-dd hh-mm>.list", one key name a line,
// each key once, written when the first key is recognised and written again with each new one (see WrittenKeyList).
// Every file taken is removed once it is looked at, keys or not, so that none lands among the photos or the lists.
// The files are looked at, and the list is written, off the window's thread; the signals tell of each step. Made by
// GivenBackKeys.
class GiveBack : public QObject
{
    Q_OBJECT
public:
    GiveBack(const QString &sender, SentKeyPhotos &photos, QThreadPool &worker, QObject *parent = nullptr);

    QString sender() const { return m_sender; }

    // Takes the whole photo at stagedPath, which came named sentName, and removes it.
    void take(const QString &stagedPath, const QString &sentName);
    // Takes the keys that the whole key list at stagedPath names, each line as the check reads it (see
    // KeyListCheck::keyNameIn; other lines are no key and left out), and removes it.
    void takeList(const QString &stagedPath);
    // How many keys the list holds, those not yet written included.
    int keyCount() const { return int(m_keys.size()); }
    // Deletes it once every photo it took is looked at and its list written; it takes nothing after this.
    void close();

Q_SIGNALS:
    // The photo at stagedPath was the key keyName; empty when it is no key given here. The key is among keyCount()
    // by now.
    void photoTaken(const QString &stagedPath, const QString &keyName);
    // The list at stagedPath named keys, each once, in its order; they are among keyCount() by now.
    void listTaken(const QString &stagedPath, const QStringList &keys);
    // The list at path now holds keys keys. Its path changes only when another file took its name meanwhile.
    void listWritten(const QString &path, int keys);
    // The first photo that is no key given here; later ones are not told again.
    void notAKey();
    // The keys could not be written; the next key tries again.
    void listFailed(const QString &reason);

private:
    void recognised(const QString &stagedPath, const QString &keyName);
    void listRead(const QString &stagedPath, const QStringList &keys);
    // Adds the keys the list does not hold yet, and writes it where there were any.
    void gather(const QStringList &keys);
    void writeList();
    void written(const WrittenKeyList::Result &result);
    bool isBusy() const;
    void deleteWhenDone();

    QString m_sender;
    SentKeyPhotos &m_photos;
    QThreadPool &m_worker;
    QStringList m_keys;
    // The same keys, to tell at once whether one is among them, however long a list given back.
    QSet<QString> m_gathered;
    // Named after the time of the first key.
    QString m_listName;
    WrittenKeyList::Placed m_list;
    int m_filesPending = 0;
    int m_keysWriting = 0;
    bool m_writing = false;
    bool m_writeAgain = false;
    bool m_toldNotAKey = false;
    bool m_closed = false;
};
