// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "bluetoothdevices.h"

#include <QDialog>
#include <QHash>

class QDialogButtonBox;
class QImage;
class QLabel;
class QLayout;
class QListWidget;
class QListWidgetItem;

// Asks which Bluetooth device gets a key, named and pictured at the top. The rows hold still while the dialog is
// open, since the operator reads a name and then taps: they are sorted once, the devices in range nearest first and
// then the known ones out of range (greyed), devices found later come at the end, and a device that moves only
// changes its signal bars and which one is "near". Every row is two lines high: the name (with the end of the address
// where two devices share a name), then how near it is and what happened to it lately. Nothing is chosen until the
// operator picks a device, and OK then names it, wherever its row is scrolled: at a stand, the device of a moment
// ago belongs to the visitor who has just left. Under the devices, "Show a QR code" hands the key to any phone's camera
// instead; it is disabled, saying why, while no network could carry it to a phone.
class DeviceChoice : public QDialog
{
    Q_OBJECT
public:
    // What exec() returns when the operator chose the QR code.
    static constexpr int QrCodeChosen = QDialog::Accepted + 1;

    // picture: the photo of the key, drawn at its own device pixel ratio. notes: what each device's row says of
    // what happened to it lately, by address.
    DeviceChoice(const QString &keyName, const QImage &picture, const QHash<QString, QString> &notes, QWidget *parent);

    // The device chosen, once the dialog was accepted.
    BluetoothDevice chosen() const;

private:
    void addHeader(const QString &keyName, const QImage &picture);
    void addQrCodeButton(QLayout *layout);
    void leaveRoomForPhones();
    void add(const BluetoothDevice &device);
    void updateRssi(const QString &address, std::optional<int> rssi);
    // Writes every row again in its place: which device is the nearest, and which names need their address's end,
    // change with any row.
    void describeRows();
    void describe(QListWidgetItem *row, const BluetoothDevice &device, bool nearest, bool nameShared) const;
    int chosenRow() const;
    void pickedChanged();

    QListWidget *m_devices;
    QDialogButtonBox *m_buttons;
    // Shown once a phone is picked.
    QLabel *m_acceptHint;
    // In the rows' order.
    QList<BluetoothDevice> m_listed;
    QHash<QString, QString> m_notes;
    // Searches for devices for as long as the dialog lives.
    BluetoothDevices m_bluetooth;
};
