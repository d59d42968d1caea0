// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QImage>
#include <QWidget>

// A QR code of a text, made by libqrencode at error correction level M, drawn black on white with its quiet zone of
// four modules as the largest square that the widget holds. Its tool tip is the text it encodes.
class QrCodeView : public QWidget
{
    Q_OBJECT
public:
    explicit QrCodeView(const QString &text, QWidget *parent = nullptr);

    QString text() const { return toolTip(); }
    // Modules across, the quiet zone included; 0 when the text was too long for a code.
    int modules() const { return m_modules.width(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // One pixel a module.
    QImage m_modules;
};
