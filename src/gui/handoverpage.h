// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QWidget>

class QGridLayout;
class QLabel;
class QPushButton;
class QrCodeSession;
class QrCodeView;

// Fills the window while a QR code session is open (a key handed over, keys given back), so that the visitor can scan
// it from the device's screen: a thumbnail and a title, what to do, the code that joins the device's hotspot where
// the session is served there, the code that opens its page, and Done. The page owns the session: Done closes it, and
// the page goes when the session has closed, by Done or at the end of its time.
class HandoverPage : public QWidget
{
    Q_OBJECT
public:
    struct Words
    {
        QImage thumbnail;
        QString title;
        QString instruction;
        // Under the Wi-Fi code's "1. Join the stand's Wi-Fi".
        QString openCaption;
    };

    // The session is open; the page takes it.
    HandoverPage(QrCodeSession *session, const Words &words, QWidget *window);

    // In place of the words' instruction, for what has come of the session.
    void setInstruction(const QString &text);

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
