// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "bluetoothdevices.h"

#include <QDateTime>
#include <QHash>
#include <QObject>

#include <optional>

class BeamNotices;
class Ir;
class QListWidget;

// The beams of the window's issued keys: starts each one, keeps the key's status line and tool tip following its
// beam, tells a failure in the notices and remembers how each device's last beam ended. The beaming objects are the
// window's children.
class KeyBeams : public QObject
{
    Q_OBJECT
public:
    KeyBeams(QWidget *window, QListWidget *givenList, BeamNotices *notices);

    void beam(const QString &sentPath, const std::optional<BluetoothDevice> &receiver);
    // The key was withdrawn: a beam of it that waits is dropped, one that runs is cancelled, and neither is told.
    void withdraw(const QString &sentPath);
    // The beams that wait or run.
    QList<Ir *> pending() const;
    // What the device choice says of each device whose last beam ended since the start, by address: "got a key at
    // 10:42", or "did not take a key at 10:42" for a failure of the last 10 minutes before now.
    QHash<QString, QString> deviceNotes(const QDateTime &now = QDateTime::currentDateTime()) const;
    // The short status under the key's path, and the long form in its tool tip, for the ways to a visitor other than a
    // beam too.
    void setState(const QString &sentPath, const QString &status, const QString &toolTip);

private:
    struct Outcome
    {
        bool took = false;
        QDateTime at;
    };

    void progressed(Ir *ir);
    void ended(Ir *ir);

    QWidget *m_window;
    QListWidget *m_givenList;
    BeamNotices *m_notices;
    QHash<QString, Outcome> m_lastOutcomes;
};
