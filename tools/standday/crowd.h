// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "turn.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

class QRandomGenerator;
class StandInBluetooth;

// The phones around the stand, on the stand-in BlueZ: visitors' phones that come and go, passers-by whose phones
// show up for a while, a tablet and a speaker known from before but out of range, and signals that change every few
// hundred milliseconds, as phones move in people's hands and pockets.
class Crowd : public QObject
{
    Q_OBJECT
public:
    Crowd(StandInBluetooth &bluetooth, QRandomGenerator &random, QObject *parent = nullptr);

    // A phone of a common model, at an address no other phone of the day has, whose last byte is suffix.
    Phone newPhone(int suffix);
    // The phone is in range now, at that signal strength (dBm); a phone already there moves to it.
    void arrive(const Phone &phone, int rssi);
    // BlueZ forgets the phone.
    void leave(const QString &address);
    bool isInRange(const QString &address) const { return m_rssi.contains(address); }
    // A passer-by's phone shows up for a while.
    void passBy();
    // From now on signals drift, and passers-by come and go, by themselves.
    void start();
    // What the stand-in BlueZ refused, if anything.
    QString error() const { return m_error; }

private:
    void drift();
    void passersByCome();
    void refused(const QString &what);

    StandInBluetooth &m_bluetooth;
    QRandomGenerator &m_random;
    // The phones in range, with their signal strength as BlueZ tells it and as their distance gives it.
    QHash<QString, int> m_rssi;
    QHash<QString, int> m_distance;
    QStringList m_passersBy;
    int m_serial = 0;
    QTimer m_drift;
    QTimer m_passers;
    QString m_error;
};
