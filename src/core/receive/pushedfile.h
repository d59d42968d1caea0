// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

// What becomes of a file that a phone pushes, decided from what obexd says of it before a byte is written: the name
// the phone gave it and the size it announced. Every rule about what may come in is here.
namespace PushedFile {

enum class Kind {
    Refused,
    // Taken in, staged, and placed in the document folder under its harmless name (see ReceivedListName).
    KeyList,
    // A key photo given back: taken in, staged under a name that is no photo's, and handed to GivenBackKeys, which
    // tells which key it is and removes it. It never reaches the document folder.
    KeyPhoto,
};

struct Verdict
{
    Kind kind = Kind::Refused;
    // Why it is refused, for obexd's log; empty when it is taken.
    QString refusal;
};

// announcedSize: empty when the phone did not say.
Verdict judge(const QString &name, std::optional<quint64> announcedSize);

} // namespace PushedFile
