// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <time.h>

// A key list that the program writes itself into the document folder, one key name a line, and may write again with
// more keys. Each version is written whole into the hidden incoming folder and flushed to the disk before it takes
// the list's name, so a reader finds the list as it was or as it is, never cut short. A later version takes the
// place of the file written before, and of no other: where another file has taken that name meanwhile (the list was
// replaced, removed, edited or linked by hand), that file stays untouched and the new version becomes a list of its
// own. No link is followed.
namespace WrittenKeyList {

// A version as it was written: the list at path is that version only while the file there is still this one, with
// this size and modification time.
struct Placed
{
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};
};

struct Result
{
    // No path when nothing was written; error then says why.
    Placed placed;
    QString error;
};

// Writes keys as a list: the first time (before has no path) under name made harmless as a received list's name is
// (see ReceivedListName), numbered where that is taken; after that in place of before, where it is still the list.
Result write(const QStringList &keys, const QString &name, const Placed &before = {});

} // namespace WrittenKeyList
