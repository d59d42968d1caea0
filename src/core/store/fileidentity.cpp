// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fileidentity.h"

#include <QFile>

#include <sys/stat.h>

namespace {

qint64 nanoseconds(const struct timespec &time)
{
    // A whole second counts 1000000000 nanoseconds, so tv_sec 2 with tv_nsec 5 gives 2000000005.
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

FileIdentity FileIdentity::of(const struct stat &status)
{
    return {quint64(status.st_dev), quint64(status.st_ino), qint64(status.st_size), nanoseconds(status.st_mtim),
        nanoseconds(status.st_ctim)};
}

std::optional<FileIdentity> FileIdentity::ofRegularFile(const QString &path)
{
    struct stat status;
    // lstat looks at the path itself, so a symbolic link gives none rather than its target's
    // identity, as does any path that cannot be read.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return of(status);
}

bool FileIdentity::operator==(const FileIdentity &other) const
{
    // Compares the same five fields that qHash mixes, as equal values must hash alike.
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs
        && changedNs == other.changedNs;
}
