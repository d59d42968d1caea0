// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "sentkeyphotos.h"

#include "descriptor.h"
#include "keystore.h"
#include "regularfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The same file as when it was looked at, not written to since.
bool isSameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec
        && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The regular file at path itself, never what a link there points to; -1 when there is none. Non-blocking, so that
// a FIFO cannot hold the open.
int openRegular(const QString &path, struct stat &status)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file >= 0 && (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(file);
        return -1;
    }
    return file;
}

// The SHA-256 of everything in the open file; empty when it could not be read whole, or was written to meanwhile.
QByteArray sha256Of(const Descriptor &file, const struct stat &opened)
{
    QFile reader;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    struct stat after;
    if (!reader.open(file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle) || !hash.addData(&reader)
        || ::fstat(file.get(), &after) != 0 || !isSameFile(opened, after))
        return {};
    return hash.result();
}

bool isSentKeyName(const QString &name)
{
    return KeyStore::keyNameOf(name) == name;
}

} // namespace

QString SentKeyPhotos::keyOf(const QString &path, const QString &sentName)
{
    const QString named = KeyStore::keyNameOf(KeyStore::fileNameOf(sentName));
    if (!named.isEmpty()
        && (RegularFile::exists(KeyStore::sentPath(named)) || RegularFile::exists(KeyStore::returnPath(named))))
        return named;
    const QString sameBytes = keyWithBytesOf(path);
    // A photo of one key under another key's name stands for the key it names: a withdrawn photo that was issued
    // again under a new key, or a forgery. Either way the check then tells the key is not valid.
    return named.isEmpty() || sameBytes.isEmpty() ? sameBytes : named;
}

QString SentKeyPhotos::keyWithBytesOf(const QString &path)
{
    struct stat photo;
    const Descriptor file(openRegular(path, photo));
    if (!file.isValid() || photo.st_size > maxPhotoBytes)
        return {};
    const QString folder = KeyStore::sentKeysFolder();
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    // Made only once a photo of the same size turns up, which most never meet.
    QByteArray photoHash;
    for (const QString &name : names) {
        struct stat listed;
        if (!isSentKeyName(name) || ::lstat(QFile::encodeName(KeyStore::sentPath(name)).constData(), &listed) != 0
            || !S_ISREG(listed.st_mode) || listed.st_size != photo.st_size)
            continue;
        if (photoHash.isEmpty())
            photoHash = sha256Of(file, photo);
        if (photoHash.isEmpty())
            return {};
        if (sentPhotoHash(KeyStore::sentPath(name), listed) == photoHash)
            return name;
    }
    return {};
}

QByteArray SentKeyPhotos::sentPhotoHash(const QString &path, const struct stat &listed)
{
    {
        const QMutexLocker lock(&m_mutex);
        const auto known = m_hashes.constFind(path);
        if (known != m_hashes.cend() && isSameFile(known->status, listed))
            return known->sha256;
    }
    struct stat opened;
    const Descriptor file(openRegular(path, opened));
    if (!file.isValid() || !isSameFile(opened, listed))
        return {};
    const QByteArray hash = sha256Of(file, opened);
    if (!hash.isEmpty()) {
        const QMutexLocker lock(&m_mutex);
        m_hashes.insert(path, {opened, hash});
    }
    return hash;
}
