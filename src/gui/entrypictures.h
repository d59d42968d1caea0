// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fileidentity.h"

#include <QFutureWatcher>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>

class QEventLoop;
class QListWidget;
class QWidget;
class ScanProgress;
class ThumbnailCache;

// Makes the pictures that a list's entries lack, on the worker threads, while the window goes on. Each is set on its
// entry once made, unless by then the entry went or shows another version of its file. A key list gets no picture
// and is never opened for one: it is no image, and it may lie on a card too slow to wait for.
class EntryPictures : public QObject
{
    Q_OBJECT
public:
    EntryPictures(QListWidget *list, ThumbnailCache &thumbnails);
    // Stops what was not started yet and waits for what runs: the thumbnails may go right after.
    ~EntryPictures() override;

    // Starts making the pictures the list's entries lack.
    void makeMissing();
    // The same, and waits until every entry of the list has its picture: the window repaints meanwhile but takes no
    // input, and a long wait shows its progress, modal to window.
    void makeMissingAndWait(QWidget *window);

private:
    struct Version
    {
        QString path;
        FileIdentity identity;
        bool operator==(const Version &other) const { return path == other.path && identity == other.identity; }
        friend size_t qHash(const Version &version, size_t seed)
        {
            return qHashMulti(seed, version.path, version.identity);
        }
    };
    struct Made
    {
        Version version;
        QImage picture;
    };
    using Watcher = QFutureWatcher<Made>;

    void gather(const QFuture<Made> &made, int begin, int end);
    void finished(Watcher *watcher);
    void setOnEntries();

    QListWidget *m_list;
    ThumbnailCache &m_thumbnails;
    QList<Watcher *> m_running;
    // Asked for and not made yet, so that no version is asked for twice.
    QSet<Version> m_inMaking;
    // Made and not set on their entries yet.
    QHash<Version, QImage> m_made;
    bool m_settingScheduled = false;
    // While makeMissingAndWait() waits: what it shows and the loop it runs.
    ScanProgress *m_progress = nullptr;
    QEventLoop *m_waiting = nullptr;
    qsizetype m_waitedFor = 0;
};
