// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fileidentity.h"

#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>

// Walks a folder tree the way the lists show it.
class FolderScan
{
public:
    struct File
    {
        QString path;
        FileIdentity identity;
    };
    struct Result
    {
        // The regular files below the folder whose names contain the pattern (case-sensitively): depth first, each
        // folder's entries from the largest to the smallest (equal sizes by name), sub-folders at their place in that
        // order. Each path is folder + "/" + name, with folder exactly as given.
        QList<File> files;
        // Every folder walked, the given one first: where a file could arrive that the next scan lists.
        QStringList folders;
        // A path is a QString, which cannot hold a name that is not valid UTF-8: such files are left out. These are
        // their native paths, those of the files below such a folder included, by the same rules.
        QByteArrayList leftOut;
        // When the scan began, in nanoseconds since the epoch, as the file system stamps a change.
        qint64 beganNs = 0;
    };

    // Hidden entries and symbolic links are neither listed nor followed; a missing or unreadable folder contributes
    // nothing.
    static Result scan(const QString &folder, const QString &pattern);
    // The same for several patterns in one walk: a result for each, in the patterns' order.
    static QList<Result> scan(const QString &folder, const QStringList &patterns);
    // The paths of scan()'s files.
    static QStringList matchingFiles(const QString &folder, const QString &pattern);
};
