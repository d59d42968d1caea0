// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QWidget>

class KeyHandover;
class QGridLayout;
class QLabel;
class QPushButton;
class QrCodeView;

// Fills the window while a key is handed over by QR code, so that the visitor can scan it from the device's screen:
// the key's thumbnail and name, the code that joins the device's hotspot where the key is served there, the code
// that opens the key's page, and Done. The page owns the handover: Done closes it, and the page goes when the
// handover has closed, by Done or at the end of its time.
class HandoverPage : public QWidget
{
    Q_OBJECT
public:
    // The handover is open; the page takes it.
    HandoverPage(KeyHandover *handover, const QImage &thumbnail, QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fillWindow();
    // The codes beside the words on a wide window, under them on others.
    void arrange();
    // The codes as large as their room lets them be, the key's code at least 60 % of the window's shorter side.
    void placeCodes();

    QGridLayout *m_layout;
    QWidget *m_words;
    QWidget *m_codes;
    QPushButton *m_done;
    QLabel *m_instruction;
    QrCodeView *m_keyCode;
    QrCodeView *m_wifiCode = nullptr;
    QLabel *m_wifiCaption = nullptr;
    QLabel *m_keyCaption = nullptr;
};
