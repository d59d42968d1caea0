// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "folderscan.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>

// Tells when a file may have arrived, changed or gone below a folder: it watches the folders a scan walked and the
// files that may still be being written. Changes are gathered: the first is told after delay(), together with all
// that came meanwhile, so that a copy of a thousand files costs a few scans, not a thousand, and none waits longer.
class FolderWatch : public QObject
{
    Q_OBJECT
public:
    // A file changed this recently may still be being written (a camera's or a copy in progress): it is watched too,
    // so that the change of its every write is told. The most recent ones come first, up to maxWatchedFiles.
    static constexpr std::chrono::seconds recentChange {60};
    static constexpr int maxWatchedFiles = 256;

    explicit FolderWatch(const QString &folder, QObject *parent = nullptr);

    // Watches, from now on, what the latest scan of the folder for each pattern found, and nothing else: the folders
    // walked (none when the folder is missing, and then the nearest folder above it that exists, to tell when it
    // appears) and the recent files. A folder or file not watched before that changed since the scan began (or went)
    // changed unseen, which counts as a change. What the system has no watch left for is looked at every delay()
    // instead.
    void watch(const QString &pattern, const FolderScan::Result &scan);
    // Something changed that the watches may not tell, or whose telling was put off.
    void noteChange();
    bool isPending() const { return m_delay.isActive(); }

    static std::chrono::milliseconds delay();
    static void setDelayForTesting(std::chrono::milliseconds delay);

Q_SIGNALS:
    void changed();

private:
    QString nearestExistingFolderAbove() const;
    static QStringList recentFiles(const QList<FolderScan::File> &files);
    void watchOnly(const QStringList &paths, qint64 scanBeganNs);
    void lookAtUnwatched();

    QString m_folder;
    QStringList m_folders;
    QHash<QString, QStringList> m_recentFilesByPattern;
    QFileSystemWatcher m_watcher;
    QTimer m_delay;
    // The paths that could not be watched, each with the change time it had when last looked at.
    QHash<QString, qint64> m_unwatched;
    QTimer m_lookAgain;
};
