// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

// A phone at the stand: the name its owner gave it, and its Bluetooth address, whose last byte tells the stand-in
// obexd how the phone answers a key.
struct Phone
{
    QString address;
    QString name;

    // What the device choice adds to the name where two phones share it: "D3:6A".
    QString addressEnd() const { return address.right(5); }
};

// One visitor's turn at the stand: a photo that becomes a key for the visitor's phone, or a key the visitor gives
// back from the phone.
struct Turn
{
    enum class Kind { Key, Return };

    Kind kind = Kind::Key;
    // The visitors are numbered from 1 in the order they first come.
    int visitor = 0;
    Phone phone;
    // Key: where the camera wrote the visitor's photo.
    QString photoPath;
    // Return: the name of the file the phone shares.
    QString pushedName;
};
