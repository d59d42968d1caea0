// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// Where a key list that a phone sends is written while it arrives: a hidden folder in the document folder, which no
// list shows and only this user may enter (mode 0700). A list reaches the document folder only once it is whole and
// checked, by a move that never replaces a file.
namespace IncomingFolder {

QString path();

// Why no list can be written into the folder, in the operator's words ("Key lists cannot arrive: … belongs to another
// user."); empty when one can. A missing folder is made, and this user's own folder is closed to others where it was
// not; another user's folder, a file or a link in its place is left as it is.
QString prepare();

// A fresh, empty file of its own in the folder (see prepare()), named as a key list, for one list to be written
// into. Empty when there is none: then whyNot, where given, says what prepare() said, and is empty where there is no
// document folder to receive into at all.
QString reserveFile(QString *whyNot = nullptr);

// Moves a whole list from the folder into the document folder, under sentName made safe (see ReceivedListName),
// numbered where that name, or one that looks the same, is taken. Returns the list's new path; empty when it could
// not move, and then the file is gone.
QString moveIntoDocuments(const QString &stagedPath, const QString &sentName);

// Removes what a list cut short by a crash left: every file in the folder, where it is this user's own, which is
// closed to others again where it was not. Returns why no list can arrive, as prepare() says, where something else
// has taken its place; a missing folder is left missing.
QString clear();

} // namespace IncomingFolder
