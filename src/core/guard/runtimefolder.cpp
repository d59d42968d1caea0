// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "runtimefolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why folder is not one that only this user controls; empty when it is.
QString whyNotPrivate(const QString &folder)
{
    if (QDir::isRelativePath(folder))
        return QStringLiteral("is not an absolute path");
    struct stat status;
    if (::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return errno == ENOENT ? QStringLiteral("does not exist") : QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISLNK(status.st_mode))
        return QStringLiteral("is a symbolic link");
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("is not a folder");
    if (status.st_uid != ::geteuid())
        return QStringLiteral("belongs to user %1").arg(status.st_uid);
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("is open to other users (mode %1)").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
    return QString();
}

// Made here with no access for others, so that it is sound from the start; a folder already there is only checked.
QString makeOwnFolder(const QString &folder)
{
    QDir().mkpath(QDir::cleanPath(folder + QStringLiteral("/..")));
    if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST)
        return QStringLiteral("cannot be made (%1)").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return whyNotPrivate(folder);
}

QString &accountHomeOverride()
{
    static QString home;
    return home;
}

// The home the password database gives this user, which the environment does not change.
QString accountHome()
{
    if (!accountHomeOverride().isEmpty())
        return accountHomeOverride();
    const passwd *account = ::getpwuid(::geteuid());
    return account && account->pw_dir ? QFile::decodeName(account->pw_dir) : QString();
}

// The user's own folders, best first: in the cache folder the environment names, then in the home's.
QStringList ownFolders()
{
    const QString name = QStringLiteral("/zrk-server");
    QStringList folders {
        QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + name)};
    if (const QString home = accountHome(); !home.isEmpty()) {
        const QString inHome = QDir::cleanPath(home + QStringLiteral("/.cache") + name);
        if (!folders.contains(inHome))
            folders.append(inHome);
    }
    return folders;
}

const QString triedSeparator = QStringLiteral(", and ");

} // namespace

RuntimeFolder RuntimeFolder::ofThisUser()
{
    const QString runtimeFolder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QStringList passedOver;
    if (!runtimeFolder.isEmpty()) {
        const QString reason = whyNotPrivate(runtimeFolder);
        if (reason.isEmpty())
            return {runtimeFolder, QString(), QString()};
        passedOver.append(QStringLiteral("the runtime folder \"%1\" %2").arg(runtimeFolder, reason));
    }
    for (const QString &own : ownFolders()) {
        if (const QString reason = makeOwnFolder(own); !reason.isEmpty()) {
            passedOver.append(QStringLiteral("\"%1\" %2").arg(own, reason));
            continue;
        }
        if (passedOver.isEmpty())
            return {own, QString(), QString()};
        return {own, QString(),
            passedOver.join(triedSeparator)
                + QStringLiteral("; the lock and the socket are in \"%1\" instead").arg(own)};
    }
    return {QString(),
        QStringLiteral("no private folder for the lock and the socket: ") + passedOver.join(triedSeparator), QString()};
}

void RuntimeFolder::setAccountHomeForTesting(const QString &home)
{
    accountHomeOverride() = home;
}
