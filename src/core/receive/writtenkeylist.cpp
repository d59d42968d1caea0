// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "writtenkeylist.h"

#include "descriptor.h"
#include "filemove.h"
#include "incomingfolder.h"
#include "keystore.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using WrittenKeyList::Placed;

Placed placedAs(const QString &path, const struct stat &status)
{
    return {path, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

bool isVersion(const QString &path, const Placed &version)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && status.st_dev == version.device && status.st_ino == version.inode && status.st_size == version.size
        && status.st_mtim.tv_sec == version.modified.tv_sec && status.st_mtim.tv_nsec == version.modified.tv_nsec;
}

bool remove(const QString &path)
{
    return ::unlink(QFile::encodeName(path).constData()) == 0;
}

WrittenKeyList::Result failed(const QString &path, int error)
{
    return {{}, QStringLiteral("%1: %2").arg(path, qt_error_string(error))};
}

// The whole list in a fresh file of the incoming folder, on the disk before any other name is given to it.
WrittenKeyList::Result stage(const QStringList &keys)
{
    const QString path = IncomingFolder::reserveFile();
    if (path.isEmpty())
        return {{}, IncomingFolder::path() + QStringLiteral(": not a folder of this user's own that can be written")};
    const QByteArray bytes = (keys.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    const Descriptor descriptor(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    QFile file;
    struct stat status;
    if (!descriptor.isValid() || !file.open(descriptor.get(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)
        || file.write(bytes) != bytes.size() || !file.flush() || ::fsync(descriptor.get()) != 0
        || ::fstat(descriptor.get(), &status) != 0) {
        const int error = errno;
        remove(path);
        return failed(path, error);
    }
    return {placedAs(path, status), {}};
}

// Moves a file that is not the list back to the name it had, or else among the lists, rather than leaving it in the
// incoming folder, which the next start clears.
void putBack(const QString &path, const QString &name)
{
    if (!FileMove::move(path, name).moved)
        IncomingFolder::moveIntoDocuments(path, KeyStore::fileNameOf(name));
}

// Gives the staged version the place of the list written before, as long as that is still the list there. False
// when another file has taken its name or none has it; the staged version is then still staged.
bool replaceList(const QString &staged, const Placed &before)
{
    if (FileMove::exchange(staged, before.path)) {
        if (isVersion(staged, before))
            return remove(staged);
        // Another file had taken the list's name: it gets it back.
        if (!FileMove::exchange(staged, before.path))
            putBack(staged, before.path);
        return false;
    }
    if (errno != EINVAL)
        return false;
    // Where the file system cannot swap two files, the list steps aside for the moment the new version takes its
    // place. The incoming folder is this user's alone, so nothing else can take the name aside.
    const QString aside = staged + QStringLiteral("-before");
    if (!FileMove::move(before.path, aside).moved)
        return false;
    if (!isVersion(aside, before)) {
        putBack(aside, before.path);
        return false;
    }
    remove(aside);
    return FileMove::move(staged, before.path).moved;
}

} // namespace

namespace WrittenKeyList {

Result write(const QStringList &keys, const QString &name, const Placed &before)
{
    Result staged = stage(keys);
    if (staged.placed.path.isEmpty())
        return staged;
    Placed version = staged.placed;
    if (!before.path.isEmpty() && replaceList(version.path, before)) {
        version.path = before.path;
        return {version, {}};
    }
    version.path = IncomingFolder::moveIntoDocuments(version.path, name);
    if (version.path.isEmpty())
        return {{}, QStringLiteral("%1: the list could not be placed there").arg(KeyStore::documentFolder())};
    return {version, {}};
}

} // namespace WrittenKeyList
