// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "crowd.h"

#include "testsupport.h"

#include <QRandomGenerator>

#include <algorithm>
#include <iterator>

namespace {

// The models people carry; with a handful of visitors in range, two of one model are common.
const char *const models[] = {"Galaxy A54", "Galaxy A14", "Galaxy S23", "Pixel 7a", "Pixel 8", "Redmi Note 12",
    "moto g54", "OnePlus Nord CE 3", "Xperia 10 V", "Nokia G22"};
// passersByCome adds a passer-by only while fewer than this many are listed; each one's own timer
// takes it off again.
constexpr int maxPassersBy = 2;
constexpr int weakestRssi = -95;
constexpr int strongestRssi = -38;

// Masks to the low eight bits and pads to two upper-case hex digits: 10 gives "0A", 300 gives
// "2C".
QString hexByte(int byte)
{
    return QStringLiteral("%1").arg(byte & 0xff, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

Crowd::Crowd(StandInBluetooth &bluetooth, QRandomGenerator &random, QObject *parent)
    : QObject(parent), m_bluetooth(bluetooth), m_random(random)
{
    // Each slot restarts its own timer with a fresh random delay, so the intervals vary from one
    // time to the next.
    m_drift.setSingleShot(true);
    connect(&m_drift, &QTimer::timeout, this, &Crowd::drift);
    m_passers.setSingleShot(true);
    connect(&m_passers, &QTimer::timeout, this, &Crowd::passersByCome);
    // Known from an earlier day, paired, and not around now: listed last, greyed.
    if (!m_bluetooth.addDeviceOutOfRange(QStringLiteral("A4:C1:38:0B:7E:19"), QStringLiteral("Stand tablet"))
        || !m_bluetooth.addDeviceOutOfRange(QStringLiteral("00:1A:7D:DA:71:13"), QStringLiteral("JBL Flip 5")))
        refused(QStringLiteral("the devices out of range"));
}

Phone Crowd::newPhone(int suffix)
{
    ++m_serial;
    // The first byte, 0x02 plus a multiple of 4, has two low bits that mark a locally administered
    // unicast address; the fifth byte is the running count, cut to eight bits.
    const QStringList bytes {hexByte(0x02 + 4 * int(m_random.bounded(60))), hexByte(int(m_random.bounded(256))),
        hexByte(int(m_random.bounded(256))), hexByte(int(m_random.bounded(256))), hexByte(m_serial), hexByte(suffix)};
    return {bytes.join(QLatin1Char(':')), QString::fromLatin1(models[m_random.bounded(int(std::size(models)))])};
}

void Crowd::arrive(const Phone &phone, int rssi)
{
    // Read before the insert below, which would make every phone look known.
    const bool known = isInRange(phone.address);
    m_rssi.insert(phone.address, rssi);
    // The distance moves too, so later drifts wander around the new strength.
    m_distance.insert(phone.address, rssi);
    const bool told = known ? m_bluetooth.setRssi(phone.address, rssi)
                            : m_bluetooth.addDevice(phone.address, phone.name, false, rssi);
    if (!told)
        refused(phone.address);
}

void Crowd::leave(const QString &address)
{
    // An address not in range is ignored, so a passer-by's timer firing after the phone already
    // left does nothing.
    if (!m_rssi.remove(address))
        return;
    m_distance.remove(address);
    m_passersBy.removeOne(address);
    if (!m_bluetooth.removeDevice(address))
        refused(address);
}

void Crowd::passBy()
{
    // The suffix stays below 0xC0, the strength between -92 and -73 dBm, and the stay lasts 5 to
    // 20 seconds.
    const Phone phone = newPhone(int(m_random.bounded(0xc0)));
    m_passersBy.append(phone.address);
    arrive(phone, -92 + int(m_random.bounded(20)));
    QTimer::singleShot(5000 + int(m_random.bounded(15000)), this, [this, address = phone.address] { leave(address); });
}

void Crowd::start()
{
    drift();
    passersByCome();
}

void Crowd::drift()
{
    // One to three phones, the one a visitor holds at the counter too, are heard a little stronger or weaker than
    // their distance gives, as hands, bodies and pockets come between.
    const QStringList inRange = m_rssi.keys();
    const int moving = inRange.isEmpty() ? 0 : 1 + int(m_random.bounded(3));
    for (int i = 0; i < moving; ++i) {
        // Picked with replacement: a phone can move twice in one round, and the later strength
        // wins.
        const QString &address = inRange.at(m_random.bounded(int(inRange.size())));
        const int rssi =
            std::clamp(m_distance.value(address) + int(m_random.bounded(17)) - 8, weakestRssi, strongestRssi);
        m_rssi.insert(address, rssi);
        if (!m_bluetooth.setRssi(address, rssi))
            refused(address);
    }
    m_drift.start(150 + int(m_random.bounded(250)));
}

void Crowd::passersByCome()
{
    if (m_passersBy.size() < maxPassersBy)
        passBy();
    // Checks again after 3 to 8 seconds, whether or not anyone came.
    m_passers.start(3000 + int(m_random.bounded(5000)));
}

void Crowd::refused(const QString &what)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("the stand-in BlueZ refused a change of %1").arg(what);
}
