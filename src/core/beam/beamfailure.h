// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

class QDBusError;

// Why a beam did not arrive: in the operator's words, naming the device and saying what can be done, and in the
// system's own words for whoever supports them, and in a few words for a status line ("did not answer"). An empty
// reason means the file arrived.
struct BeamFailure
{
    QString reason;
    QString detail;
    QString brief;

    bool failed() const { return !reason.isEmpty(); }

    // obexd could not open a session with the device (BlueZ's errors come as the message of Error.Failed, which is
    // empty when obexd does not know why).
    static BeamFailure sessionNotOpened(const QString &device, const QDBusError &error);
    static BeamFailure fileNotSent(const QString &device, const QDBusError &error);
    // obexd gives a declined transfer and a broken one the same status, without a reason: one that ends before a
    // byte arrived was not accepted (a phone asks its owner, and refuses when nobody accepts in time), one that ends
    // later was not taken whole.
    static BeamFailure notAccepted(const QString &device);
    static BeamFailure notTaken(const QString &device);
    static BeamFailure stalled(const QString &device, int milliseconds);
    // obexd left the bus while the beam waited or ran: nothing of it goes on.
    static BeamFailure obexdEnded();
    // obexftp, for a beam over infrared: tool says how it ended.
    static BeamFailure infraredFailed(const QString &tool);
    static BeamFailure infraredCannotStart(const QString &tool);
};
