// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QDBusMessage;
class QDBusPendingCallWatcher;

// While an object of this class lives, every powered Bluetooth adapter can be found by phones that search for devices
// (BlueZ's Discoverable, without a timeout), so that a visitor's phone lists the stand when it shares a key back; an
// adapter switched on meanwhile is made so too. When the object goes, each adapter is put back as it was. Nothing
// waits for BlueZ: every call is asynchronous.
class DiscoverableAdapters : public QObject
{
    Q_OBJECT
public:
    explicit DiscoverableAdapters(QObject *parent = nullptr);
    ~DiscoverableAdapters() override;

Q_SIGNALS:
    // BlueZ would not make the adapter (its name, such as "hci0") discoverable; reason is its answer. One line on
    // standard error says so too.
    void refused(const QString &adapter, const QString &reason);

private Q_SLOTS:
    void adapterChanged(const QDBusMessage &message);
    void interfacesAdded(const QDBusMessage &message);

private:
    // An adapter's visibility before the first change.
    struct Before
    {
        bool discoverable = false;
        uint timeout = 0;
    };

    void adaptersListed(QDBusPendingCallWatcher *call);
    void adapterRead(const QString &adapter, QDBusPendingCallWatcher *call);
    void makeDiscoverable(const QString &adapter, const QVariantMap &properties);
    void setDiscoverable(const QString &adapter);
    // Sets a property of the adapter, then calls done, when given, once BlueZ agreed; a refusal is told.
    void set(const QString &adapter, const QString &property, const QVariant &value,
        void (DiscoverableAdapters::*done)(const QString &));
    void refuse(const QString &adapter, const QString &reason);

    QHash<QString, Before> m_before;
};
