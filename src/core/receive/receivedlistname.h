// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The name a key list that a phone sent gets in the document folder. The phone names the file itself, so the name
// is made harmless first: only its last path component, looking like what it is (see normalized()), no leading dot
// (which would hide it), at most maxBytes in UTF-8 (cut on a character boundary), and still a key list's name.
namespace ReceivedListName {

constexpr int maxBytes = 255;

// copy 1 gives the plain name; copy n > 1 adds " (n)" before its ".list", for when the names before are taken.
QString fileName(const QString &sentName, int copy = 1);

// The name as it shows: composed (Unicode NFC), without what shows as nothing or as anything the font likes (control
// and format characters such as zero-width spaces, joiners and bidi overrides, private-use and unassigned code
// points, lone surrogates) and without line breaks. Two names that look alike on a list are equal in this form.
QString normalized(const QString &name);

} // namespace ReceivedListName
