// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "folderscan.h"

#include "descriptor.h"

#include <QFile>

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>

namespace {

// An entry of a folder as the walk goes on with it: a sub-folder or a regular file.
struct Entry
{
    QString name;
    QByteArray nativeName;
    struct stat status;
};

using Dir = std::unique_ptr<DIR, int (*)(DIR *)>;

// The folder open at descriptor, to be read; the descriptor stays open for the reads beside it.
Dir listingOf(int descriptor)
{
    return Dir(::fdopendir(::fcntl(descriptor, F_DUPFD_CLOEXEC, 0)), &::closedir);
}

// The names of the folder's entries that are not hidden, as the file system spells them.
QByteArrayList visibleNames(const QByteArray &folder)
{
    QByteArrayList names;
    const Dir dir(::opendir(folder.constData()), &::closedir);
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (entry->d_name[0] != '.')
            names.append(QByteArray(entry->d_name));
    }
    return names;
}

// Below a name that is not valid UTF-8 every path is one that no QString can name, so the walk goes on in bytes.
void collectLeftOut(
    const QByteArray &path, const QByteArray &name, const QByteArrayList &patterns, QList<FolderScan::Result> &results)
{
    struct stat status;
    if (::lstat(path.constData(), &status) != 0)
        return;
    if (S_ISDIR(status.st_mode)) {
        const QByteArrayList names = visibleNames(path);
        for (const QByteArray &entry : names)
            collectLeftOut(path + '/' + entry, entry, patterns, results);
    } else if (S_ISREG(status.st_mode)) {
        for (qsizetype i = 0; i < patterns.size(); ++i) {
            if (name.contains(patterns.at(i)))
                results[i].leftOut.append(path);
        }
    }
}

// Larger first, equal sizes by name, compared case-sensitively: the order of a QDir sorted by size.
bool listedBefore(const Entry &a, const Entry &b)
{
    if (a.status.st_size != b.status.st_size)
        return a.status.st_size > b.status.st_size;
    return a.name.compare(b.name) < 0;
}

// One walk of a folder tree, gathering the files of several patterns.
class Walk
{
public:
    explicit Walk(const QStringList &patterns) : m_patterns(patterns), m_results(patterns.size())
    {
        for (const QString &pattern : patterns)
            m_nativePatterns.append(QFile::encodeName(pattern));
    }

    QList<FolderScan::Result> take() { return std::move(m_results); }

    // The folder open at descriptor, reached at path; an invalid descriptor when it cannot be read.
    void walk(const QString &path, const Descriptor &folder)
    {
        for (FolderScan::Result &result : m_results)
            result.folders.append(path);
        if (!folder.isValid())
            return;
        QByteArrayList undecodable;
        const QList<Entry> entries = entriesOf(folder.get(), undecodable);
        for (const Entry &entry : entries) {
            const QString entryPath = path + QLatin1Char('/') + entry.name;
            if (S_ISDIR(entry.status.st_mode)) {
                walk(entryPath,
                    Descriptor(::openat(
                        folder.get(), entry.nativeName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
                continue;
            }
            for (qsizetype i = 0; i < m_patterns.size(); ++i) {
                if (entry.name.contains(m_patterns.at(i), Qt::CaseSensitive))
                    m_results[i].files.append({entryPath, FileIdentity::of(entry.status)});
            }
        }
        const QByteArray nativePath = QFile::encodeName(path);
        for (const QByteArray &name : std::as_const(undecodable))
            collectLeftOut(nativePath + '/' + name, name, m_nativePatterns, m_results);
    }

private:
    // The folder's sub-folders and regular files that are not hidden, in the order they are listed; the names that
    // are not valid UTF-8 go to undecodable instead. Each is looked at once, where it lies in the folder (a link is
    // not followed), so the identity listed is that of the file the order was made by.
    static QList<Entry> entriesOf(int folder, QByteArrayList &undecodable)
    {
        QList<Entry> entries;
        const Dir dir = listingOf(folder);
        if (!dir)
            return entries;
        while (const dirent *found = ::readdir(dir.get())) {
            if (found->d_name[0] == '.')
                continue;
            QByteArray name(found->d_name);
            if (!name.isValidUtf8()) {
                undecodable.append(name);
                continue;
            }
            struct stat status;
            if (::fstatat(folder, found->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0
                || !(S_ISDIR(status.st_mode) || S_ISREG(status.st_mode)))
                continue;
            entries.append({QString::fromUtf8(name), std::move(name), status});
        }
        std::sort(entries.begin(), entries.end(), listedBefore);
        return entries;
    }

    QStringList m_patterns;
    QByteArrayList m_nativePatterns;
    QList<FolderScan::Result> m_results;
};

bool isFolder(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

} // namespace

FolderScan::Result FolderScan::scan(const QString &folder, const QString &pattern)
{
    return scan(folder, QStringList {pattern}).takeFirst();
}

QList<FolderScan::Result> FolderScan::scan(const QString &folder, const QStringList &patterns)
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 beganNs = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    Walk walk(patterns);
    // The folder itself may be reached through a link; nothing below it is.
    if (isFolder(folder))
        walk.walk(
            folder, Descriptor(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    QList<Result> results = walk.take();
    for (Result &result : results)
        result.beganNs = beganNs;
    return results;
}

QStringList FolderScan::matchingFiles(const QString &folder, const QString &pattern)
{
    QStringList paths;
    for (const File &file : scan(folder, pattern).files)
        paths.append(file.path);
    return paths;
}
