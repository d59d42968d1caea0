// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "incomingfolder.h"

#include "descriptor.h"
#include "filemove.h"
#include "keystore.h"
#include "receivedlistname.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// More copies of one name than a stand sees in a day; past them, something else is wrong.
constexpr int maxCopies = 1000;

// A link counts as taken too: a move onto it would fail.
bool isTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString cannotArrive(const QString &why)
{
    return QStringLiteral("Key lists cannot arrive: %1 %2.").arg(IncomingFolder::path(), why);
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What has taken the folder's place, seen without following a link.
QString whatIsThere(const QByteArray &folder)
{
    struct stat status;
    if (::lstat(folder.constData(), &status) != 0)
        return QStringLiteral("cannot be examined: %1").arg(errnoText());
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("is a link, not a folder");
    if (S_ISREG(status.st_mode))
        return QStringLiteral("is a file, not a folder");
    return QStringLiteral("is not a folder");
}

// Why the open folder is not this user's own and closed to others, where it cannot be closed; empty when it is.
QString whyUnfit(int folder)
{
    struct stat status;
    if (::fstat(folder, &status) != 0)
        return cannotArrive(QStringLiteral("cannot be examined: %1").arg(errnoText()));
    if (status.st_uid != ::geteuid())
        return cannotArrive(QStringLiteral("belongs to another user"));
    if ((status.st_mode & 07777) != S_IRWXU && ::fchmod(folder, S_IRWXU) != 0)
        return cannotArrive(QStringLiteral("cannot be closed to other users: %1").arg(errnoText()));
    return QString();
}

enum class Missing { Make, Leave };

// Why the folder cannot be opened as one, errno saying what the system answered; empty where it is missing and left so.
QString whyNotOpened(const QByteArray &folder, Missing missing)
{
    switch (errno) {
    case ELOOP:
    case ENOTDIR:
        return cannotArrive(whatIsThere(folder));
    case ENOENT:
        return missing == Missing::Make ? cannotArrive(QStringLiteral("cannot be made: %1").arg(errnoText()))
                                        : QString();
    default:
        return cannotArrive(QStringLiteral("cannot be opened: %1").arg(errnoText()));
    }
}

// The folder, opened without following a link, this user's own and closed to others; invalid where it is not, and
// then why says so. Checked and changed through its descriptor, so that nothing put in its place meanwhile is changed
// instead.
int openFitFolder(Missing missing, QString *why)
{
    const QByteArray folder = QFile::encodeName(IncomingFolder::path());
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int descriptor = ::open(folder.constData(), flags);
    if (descriptor < 0 && errno == ENOENT && missing == Missing::Make) {
        // Made closed to others from the start; whoever made it meanwhile is found out below.
        if (::mkdir(folder.constData(), S_IRWXU) == 0 || errno == EEXIST)
            descriptor = ::open(folder.constData(), flags);
    }
    *why = descriptor < 0 ? whyNotOpened(folder, missing) : whyUnfit(descriptor);
    if (descriptor >= 0 && !why->isEmpty()) {
        ::close(descriptor);
        descriptor = -1;
    }
    return descriptor;
}

// Sub-folders are none of the program's making, and stay.
void removeFilesIn(int folder)
{
    DIR *entries = ::fdopendir(::dup(folder));
    if (!entries)
        return;
    while (const dirent *entry = ::readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ::unlinkat(folder, entry->d_name, 0);
    }
    ::closedir(entries);
}

// The names in the document folder as they look (see ReceivedListName::normalized()).
QSet<QString> normalizedNamesInDocuments()
{
    QSet<QString> names;
    const QStringList entries = QDir(KeyStore::documentFolder())
                                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        names.insert(ReceivedListName::normalized(entry));
    return names;
}

} // namespace

namespace IncomingFolder {

QString path()
{
    return KeyStore::documentFolder() + QStringLiteral("/.incoming");
}

QString prepare()
{
    QString why;
    const Descriptor opened(openFitFolder(Missing::Make, &why));
    return why;
}

QString reserveFile(QString *whyNot)
{
    if (whyNot)
        whyNot->clear();
    // The lists' own texts tell that the document folder is missing.
    if (!QFileInfo(KeyStore::documentFolder()).isDir())
        return QString();
    const QString problem = prepare();
    if (whyNot)
        *whyNot = problem;
    if (!problem.isEmpty())
        return QString();
    QTemporaryFile file(path() + QStringLiteral("/XXXXXX") + KeyStore::keyListPattern());
    file.setAutoRemove(false);
    return file.open() ? file.fileName() : QString();
}

QString moveIntoDocuments(const QString &stagedPath, const QString &sentName)
{
    const QSet<QString> lookAlikes = normalizedNamesInDocuments();
    for (int copy = 1; copy <= maxCopies; ++copy) {
        const QString name = ReceivedListName::fileName(sentName, copy);
        const QString target = KeyStore::documentFolder() + QLatin1Char('/') + name;
        if (lookAlikes.contains(ReceivedListName::normalized(name)) || isTaken(target))
            continue;
        if (FileMove::move(stagedPath, target).moved)
            return target;
        // Taken meanwhile, it may be had under the next number; anything else fails the same way there.
        if (!isTaken(target))
            break;
    }
    QFile::remove(stagedPath);
    return QString();
}

QString clear()
{
    QString why;
    const Descriptor opened(openFitFolder(Missing::Leave, &why));
    if (opened.isValid())
        removeFilesIn(opened.get());
    return why;
}

} // namespace IncomingFolder
