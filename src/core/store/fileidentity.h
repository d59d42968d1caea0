// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

struct stat;

// One version of one file: the file itself (device and inode) and what the kernel recorded of its last change (size,
// modification time and change time, to the nanosecond). A file written anew is another version even when its writer
// put its size and modification time back, since only the kernel sets the change time; a rename sets it too.
struct FileIdentity
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;

    static FileIdentity of(const struct stat &status);
    // The identity of the regular file at path itself (a link is not followed); none for anything else.
    static std::optional<FileIdentity> ofRegularFile(const QString &path);

    bool operator==(const FileIdentity &other) const;
    bool operator!=(const FileIdentity &other) const { return !(*this == other); }
    friend size_t qHash(const FileIdentity &identity, size_t seed = 0)
    {
        return qHashMulti(
            seed, identity.device, identity.inode, identity.size, identity.modifiedNs, identity.changedNs);
    }
};
