// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "moverecovery.h"

#include "descriptor.h"
#include "keystore.h"
#include "movemarker.h"

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <utility>

namespace {

// Markers are a few hundred bytes; anything far larger is not one.
constexpr qint64 largestMarker = 64 * 1024;
constexpr qsizetype chunk = 256 * 1024;

// A folder as the names that lead to it from the document folder; none for the document folder itself.
using FolderNames = QByteArrayList;

// A hidden file a move left: its folder and its name there.
using Leftover = std::pair<FolderNames, QByteArray>;

struct Leftovers
{
    // In the target folder of their move.
    QList<Leftover> markers;
    QList<Leftover> temporaryCopies;
};

// A name the lists could show: a hidden one is never moved.
bool isListedName(const QByteArray &name)
{
    return !name.isEmpty() && !name.contains('/') && !name.startsWith('.');
}

QByteArray sentKeysName()
{
    return QFile::encodeName(KeyStore::fileNameOf(KeyStore::sentKeysFolder()));
}

// The folders a move can reach, as the lists see them: the document folder, its sub-folders that are not hidden,
// and the sent-keys folder.
bool isReachable(const FolderNames &folder)
{
    for (qsizetype i = 0; i < folder.size(); ++i) {
        if (!isListedName(folder.at(i)) && !(i == 0 && folder.at(i) == sentKeysName()))
            return false;
    }
    return true;
}

// A sub-folder itself, never what a link in its place points to.
Descriptor openSubFolder(int folder, const QByteArray &name)
{
    return Descriptor(::openat(folder, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The folder the names lead to, step by step, through folders only.
Descriptor openStoreFolder(int documents, const FolderNames &names)
{
    Descriptor folder(::fcntl(documents, F_DUPFD_CLOEXEC, 0));
    for (const QByteArray &name : names) {
        if (!folder.isValid())
            break;
        folder = openSubFolder(folder.get(), name);
    }
    return folder;
}

void collect(int folder, const FolderNames &names, Leftovers &found)
{
    // The listing takes its own descriptor and closes it.
    DIR *listing = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!listing)
        return;
    const std::unique_ptr<DIR, int (*)(DIR *)> closing(listing, &::closedir);
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith(MoveMarker::namePrefix())) {
            found.markers.append({names, name});
        } else if (name.startsWith(MoveMarker::temporaryCopyPrefix())) {
            found.temporaryCopies.append({names, name});
        } else if (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) {
            const FolderNames below = names + FolderNames {name};
            const Descriptor subFolder = isReachable(below) ? openSubFolder(folder, name) : Descriptor(-1);
            if (subFolder.isValid())
                collect(subFolder.get(), below, found);
        }
    }
}

// A regular file in a folder a move can reach, opened as it is, with what it is compared and removed by: its folder
// and name there, and the file itself.
struct StoreFile
{
    Descriptor folder;
    QByteArray name;
    Descriptor file;
    struct stat folderStatus;
    struct stat status;
};

bool isRegularFileIn(int folder, const QByteArray &name, struct stat &status)
{
    return ::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Nothing is opened that could block or act on being opened, nor what a link points to.
std::optional<StoreFile> openStoreFile(int documents, const Leftover &place)
{
    StoreFile found {openStoreFolder(documents, place.first), place.second, Descriptor(-1), {}, {}};
    struct stat entry;
    if (!found.folder.isValid() || ::fstat(found.folder.get(), &found.folderStatus) != 0
        || !isRegularFileIn(found.folder.get(), found.name, entry))
        return std::nullopt;
    found.file = Descriptor(
        ::openat(found.folder.get(), found.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!found.file.isValid() || ::fstat(found.file.get(), &found.status) != 0 || !sameFile(found.status, entry))
        return std::nullopt;
    return found;
}

// The same name in the same folder, however the paths to them differ: a folder mounted in two places is one.
bool sameEntry(const StoreFile &a, const StoreFile &b)
{
    return sameFile(a.folderStatus, b.folderStatus) && a.name == b.name;
}

// Where a marker's source lies, when in a folder a move can reach: the path as the program names its files, below
// the document folder as it names that.
std::optional<Leftover> sourceInStore(const QByteArray &source, const QByteArray &documents)
{
    if (!source.startsWith(QByteArray(documents + '/')))
        return std::nullopt;
    FolderNames folder = source.mid(documents.size() + 1).split('/');
    const QByteArray name = folder.takeLast();
    if (!isListedName(name) || !isReachable(folder))
        return std::nullopt;
    return Leftover {folder, name};
}

// Reads up to length bytes from offset into data; fewer only at the end of the file.
qsizetype readInto(int descriptor, off_t offset, char *data, qsizetype length)
{
    qsizetype done = 0;
    while (done < length) {
        const ssize_t got = ::pread(descriptor, data + done, size_t(length - done), offset + done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

std::optional<MoveMarker> readMarker(int folder, const QByteArray &name)
{
    struct stat status;
    if (!isRegularFileIn(folder, name, status) || status.st_size > largestMarker)
        return std::nullopt;
    const Descriptor marker(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!marker.isValid())
        return std::nullopt;
    QByteArray bytes(largestMarker + 1, Qt::Uninitialized);
    bytes.truncate(readInto(marker.get(), 0, bytes.data(), bytes.size()));
    return MoveMarker::decoded(bytes);
}

// What this start has learnt of the files, so that however many markers name them, two files are read side by side at
// most once. Bytes compared are proof enough: a file is removed only while another holds every byte it holds, so the
// checksum a marker tells adds nothing, and reading a large photo for it would let a forged marker hold up the start.
class FileChecks
{
public:
    FileChecks() : m_part(chunk, Qt::Uninitialized), m_whole(chunk, Qt::Uninitialized) { }

    // Whether everything part holds is the start of whole. Read side by side, up to the first difference, so that a
    // file that only looks like a copy costs little.
    bool startsWith(const StoreFile &whole, const StoreFile &part)
    {
        const std::tuple key(whole.status.st_dev, whole.status.st_ino, part.status.st_dev, part.status.st_ino);
        if (const auto known = m_starts.find(key); known != m_starts.end())
            return known->second;
        return m_starts[key] = compare(whole, part);
    }

private:
    bool compare(const StoreFile &whole, const StoreFile &part)
    {
        if (part.status.st_size > whole.status.st_size)
            return false;
        for (off_t offset = 0; offset < part.status.st_size; offset += chunk) {
            const qsizetype got = readInto(part.file.get(), offset, m_part.data(), chunk);
            if (got == 0 || readInto(whole.file.get(), offset, m_whole.data(), got) != got
                || std::memcmp(m_part.constData(), m_whole.constData(), size_t(got)) != 0)
                return false;
        }
        return true;
    }

    QByteArray m_part;
    QByteArray m_whole;
    std::map<std::tuple<dev_t, ino_t, dev_t, ino_t>, bool> m_starts;
};

// Whether the name still names the file that was checked, so that it is never another file that goes.
bool stillNamesIt(const StoreFile &file)
{
    struct stat current;
    return isRegularFileIn(file.folder.get(), file.name, current) && sameFile(current, file.status);
}

// False while the marker is still needed: the name stayed, or its going may not outlast a power cut.
bool removeAndFlush(const StoreFile &file)
{
    return ::unlinkat(file.folder.get(), file.name.constData(), 0) == 0 && ::fsync(file.folder.get()) == 0;
}

// The photo is whole under both names: the move is finished where it can be, else undone.
bool keepOne(const StoreFile &source, const StoreFile &target)
{
    if (!stillNamesIt(source) || !stillNamesIt(target))
        return false;
    if (::unlinkat(source.folder.get(), source.name.constData(), 0) == 0)
        return ::fsync(source.folder.get()) == 0;
    return removeAndFlush(target);
}

// Makes each photo the marker concerns whole in exactly one place where that can be told; false while the marker
// is still needed, because a file that should go could not.
bool settle(const MoveMarker &marker, int documents, const Leftover &target, FileChecks &checks)
{
    const std::optional<Leftover> sourcePlace =
        sourceInStore(marker.source, QFile::encodeName(KeyStore::documentFolder()));
    if (!sourcePlace || !isListedName(target.second))
        return true;
    const std::optional<StoreFile> source = openStoreFile(documents, *sourcePlace);
    const std::optional<StoreFile> copy = openStoreFile(documents, target);
    if (!source || !copy || sameEntry(*source, *copy))
        return true;
    // Killed between the two names of a move that cannot rename: one file, so either name can go while the other
    // stays, which it does only while the file has both.
    if (sameFile(source->status, copy->status))
        return source->status.st_nlink < 2 || keepOne(*source, *copy);
    if (!marker.isCopy() || source->status.st_size != marker.size || !checks.startsWith(*source, *copy))
        return true;
    // Cut short: it holds nothing that is not in the photo.
    if (copy->status.st_size < marker.size)
        return stillNamesIt(*copy) && removeAndFlush(*copy);
    // Byte for byte the photo: the copy is whole.
    return keepOne(*source, *copy);
}

} // namespace

namespace MoveRecovery {

void finishInterruptedMoves()
{
    const Descriptor documents(
        ::open(QFile::encodeName(KeyStore::documentFolder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!documents.isValid())
        return;
    Leftovers found;
    collect(documents.get(), {}, found);
    FileChecks checks;
    for (const Leftover &marker : std::as_const(found.markers)) {
        const Descriptor folder = openStoreFolder(documents.get(), marker.first);
        if (!folder.isValid())
            continue;
        const std::optional<MoveMarker> read = readMarker(folder.get(), marker.second);
        if (!read || settle(*read, documents.get(), {marker.first, read->targetName}, checks))
            ::unlinkat(folder.get(), marker.second.constData(), 0);
    }
    // By construction only ever a copy, and never the only one.
    for (const auto &[folderNames, name] : std::as_const(found.temporaryCopies)) {
        const Descriptor folder = openStoreFolder(documents.get(), folderNames);
        struct stat status;
        if (folder.isValid() && isRegularFileIn(folder.get(), name, status))
            ::unlinkat(folder.get(), name.constData(), 0);
    }
}

} // namespace MoveRecovery
