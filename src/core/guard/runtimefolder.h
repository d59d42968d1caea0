// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// The folder for the program's lock and socket: one that only this user controls, so that no other user can take the
// lock first or answer in the program's place. $XDG_RUNTIME_DIR when it is set and sound (this user's, not a link, no
// access for group or others); otherwise a folder of the user's own in their cache folder, made when missing and
// checked the same way; and when that is not sound either (the cache folder may be a shared one, where another user
// made it first), the same folder in the home that the password database gives the user. Nothing is ever taken from
// a shared folder such as /tmp, so another user can stop the start only by owning the user's home.
struct RuntimeFolder
{
    // Where the lock and the socket go; empty when there is no sound folder.
    QString path;
    // Why path is empty, naming every folder tried: one line for the operator.
    QString errorString;
    // When a folder was passed over: why, naming each and the folder taken instead, in one line.
    QString passedOver;

    static RuntimeFolder ofThisUser();

    // Stands in for the home the password database gives the user. Only tests call this.
    static void setAccountHomeForTesting(const QString &home);
};
