// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>

#include <optional>

// The Wi-Fi access point that the device itself runs, as NetworkManager runs it (its "hotspot"): phones that join it
// reach the device even where the venue's Wi-Fi keeps its guests apart.
struct Hotspot
{
    QString interface;
    QString ssid;
    // Whether joining takes a pre-shared key, and that key; it stays empty where NetworkManager would not tell it.
    bool secured = false;
    QString key;

    // NetworkManager's active Wi-Fi connection in access-point mode, with its key, read on the system bus; none when
    // no such connection runs or NetworkManager does not answer.
    static std::optional<Hotspot> running();

    // The text of a QR code that joins it, as phone cameras read it: WIFI:T:WPA;S:<ssid>;P:<key>;; and empty when the
    // key is not known.
    QString joinCode() const;
};
