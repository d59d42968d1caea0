// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "folderwatch.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

namespace {

// Short enough that a photo shows well within a second of its arrival; long enough that a copy in progress is read
// a few times a second, not at every write.
std::chrono::milliseconds toldAfter {250};

// Longer than the kernel's coarse clock takes between two ticks, at any tick rate it is built with.
constexpr std::chrono::milliseconds clockTick {50};

// A folder's change time moves whenever an entry arrives in it, goes or is renamed; a file's at every write. -1 when
// nothing is there.
qint64 changeTimeOf(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return FileIdentity::of(status).changedNs;
}

} // namespace

FolderWatch::FolderWatch(const QString &folder, QObject *parent) : QObject(parent), m_folder(folder)
{
    m_delay.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, &FolderWatch::changed);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FolderWatch::noteChange);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &FolderWatch::noteChange);
    connect(&m_lookAgain, &QTimer::timeout, this, &FolderWatch::lookAtUnwatched);
}

void FolderWatch::watch(const QString &pattern, const FolderScan::Result &scan)
{
    // Without the folder, its appearance shows in the folder above it.
    m_folders = scan.folders.isEmpty() ? QStringList {nearestExistingFolderAbove()} : scan.folders;
    m_recentFilesByPattern.insert(pattern, recentFiles(scan.files));
    QStringList paths = m_folders;
    for (const QStringList &files : std::as_const(m_recentFilesByPattern))
        paths += files;
    watchOnly(paths, scan.beganNs);
}

void FolderWatch::noteChange()
{
    // Gathered from the first change on: a stream of changes still gets told every delay().
    if (!m_delay.isActive())
        m_delay.start(toldAfter);
}

std::chrono::milliseconds FolderWatch::delay()
{
    return toldAfter;
}

void FolderWatch::setDelayForTesting(std::chrono::milliseconds delay)
{
    toldAfter = delay;
}

QString FolderWatch::nearestExistingFolderAbove() const
{
    QString folder = m_folder;
    do
        folder = QFileInfo(folder).path();
    while (!QFileInfo(folder).isDir() && folder != QLatin1String("/"));
    return folder;
}

QStringList FolderWatch::recentFiles(const QList<FolderScan::File> &files)
{
    const qint64 recentSinceNs =
        (QDateTime::currentMSecsSinceEpoch() - std::chrono::milliseconds(recentChange).count()) * 1000000;
    QList<FolderScan::File> recent;
    std::copy_if(files.cbegin(), files.cend(), std::back_inserter(recent),
        [recentSinceNs](const FolderScan::File &file) { return file.identity.changedNs >= recentSinceNs; });
    std::sort(recent.begin(), recent.end(), [](const FolderScan::File &a, const FolderScan::File &b) {
        return a.identity.changedNs > b.identity.changedNs;
    });
    QStringList paths;
    for (qsizetype i = 0; i < recent.size() && i < maxWatchedFiles; ++i)
        paths.append(recent.at(i).path);
    return paths;
}

void FolderWatch::watchOnly(const QStringList &paths, qint64 scanBeganNs)
{
    const QSet<QString> wanted(paths.cbegin(), paths.cend());
    const QStringList watched = m_watcher.directories() + m_watcher.files();
    QStringList notWanted;
    std::copy_if(watched.cbegin(), watched.cend(), std::back_inserter(notWanted),
        [&wanted](const QString &path) { return !wanted.contains(path); });
    if (!notWanted.isEmpty())
        m_watcher.removePaths(notWanted);
    m_unwatched.removeIf([&wanted](const auto &unwatched) { return !wanted.contains(unwatched.key()); });

    const QSet<QString> known = QSet<QString>(watched.cbegin(), watched.cend())
                                    .unite(QSet<QString>(m_unwatched.keyBegin(), m_unwatched.keyEnd()));
    QStringList added;
    std::copy_if(wanted.cbegin(), wanted.cend(), std::back_inserter(added),
        [&known](const QString &path) { return !known.contains(path); });
    if (!added.isEmpty()) {
        const QStringList failed = m_watcher.addPaths(added);
        for (const QString &path : failed)
            m_unwatched.insert(path, changeTimeOf(path));
    }
    // Watched only now, a path may have changed after the scan read it. The file system stamps a change with the
    // time of the clock's last tick, which may lie a little before the change.
    const qint64 changedUnseenSinceNs = scanBeganNs - std::chrono::nanoseconds(clockTick).count();
    if (std::any_of(added.cbegin(), added.cend(), [changedUnseenSinceNs](const QString &path) {
            const qint64 changed = changeTimeOf(path);
            return changed < 0 || changed >= changedUnseenSinceNs;
        }))
        noteChange();
    if (m_unwatched.isEmpty())
        m_lookAgain.stop();
    else if (!m_lookAgain.isActive())
        m_lookAgain.start(toldAfter);
}

void FolderWatch::lookAtUnwatched()
{
    bool changed = false;
    for (auto it = m_unwatched.begin(); it != m_unwatched.end(); ++it) {
        const qint64 now = changeTimeOf(it.key());
        changed |= now != it.value();
        it.value() = now;
    }
    if (changed)
        noteChange();
}
