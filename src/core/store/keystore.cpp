// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keystore.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <sys/stat.h>

namespace {

// Function-local static, so tests can set it before the first call; empty means the fixed default
// folder.
QString &documentFolderOverride()
{
    static QString folder;
    return folder;
}

QString folderPartOf(const QString &path)
{
    // Everything before the last "/": "/d/p.jpg" gives "/d".
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

} // namespace

namespace KeyStore {

QString documentFolder()
{
    const QString &folder = documentFolderOverride();
    return folder.isEmpty() ? QStringLiteral("/home/root/Documents") : folder;
}

QString sentKeysFolder()
{
    return documentFolder() + QStringLiteral("/.sentKeys");
}

QString makeSentKeysFolder()
{
    const QString folder = sentKeysFolder();
    // mkdir() makes no folder above it.
    if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0 || errno == EEXIST)
        return {};
    return folder + QStringLiteral(": ") + qt_error_string(errno);
}

QString photoPattern()
{
    return QStringLiteral(".jpg");
}

QString keyListPattern()
{
    return QStringLiteral(".list");
}

QString keyName(long number)
{
    // keyName(7) gives "zrk_7.key.jpg".
    return QStringLiteral("zrk_%1.key").arg(number) + photoPattern();
}

QString keyPath(const QString &photoPath, long number)
{
    // keyPath("/d/p.jpg", 7) gives "/d/zrk_7.key.jpg".
    return folderPartOf(photoPath) + QLatin1Char('/') + keyName(number);
}

QString keyNameOf(const QString &fileName)
{
    // The key's own name, or what was inserted before an ending, of letters and digits, that may differ.
    static const QRegularExpression keyAsNamed(QRegularExpression::anchoredPattern(
        QStringLiteral("(zrk_[0-9]+\\.key)(?:\\.jpg|(?:_[0-9]{6}| ?\\([0-9]+\\))\\.[A-Za-z0-9]+)")));
    const QRegularExpressionMatch match = keyAsNamed.match(fileName);
    // Whatever ending matched, the result ends in ".jpg": "zrk_12.key (1).png" gives
    // "zrk_12.key.jpg", while "zrk_12.key.png" matches neither branch and gives empty.
    return match.hasMatch() ? match.captured(1) + photoPattern() : QString();
}

QString sentPath(const QString &keyName)
{
    return sentKeysFolder() + QLatin1Char('/') + keyName;
}

QString returnPath(const QString &keyPhotoPath)
{
    return documentFolder() + QLatin1Char('/') + fileNameOf(keyPhotoPath);
}

QString fileNameOf(const QString &path)
{
    // With no "/", lastIndexOf gives -1, so mid(0) returns the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

void setDocumentFolderForTesting(const QString &folder)
{
    documentFolderOverride() = folder;
}

} // namespace KeyStore
