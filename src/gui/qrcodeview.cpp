// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "qrcodeview.h"

#include <QPainter>

#include <memory>
#include <qrencode.h>

namespace {

// The blank border that a reader needs around the code, in modules.
constexpr int quietZone = 4;
// Enough for a camera at arm's length, when nothing says how large to draw.
constexpr int hintPixelsPerModule = 4;

QImage modulesOf(const QByteArray &text)
{
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char *>(text.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return QImage();
    const int side = code->width + 2 * quietZone;
    QImage modules(side, side, QImage::Format_Mono);
    modules.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    modules.fill(0);
    for (int y = 0; y < code->width; ++y) {
        for (int x = 0; x < code->width; ++x) {
            // The lowest bit of each byte is the module's colour; the others tell libqrencode's own bookkeeping.
            if (code->data[y * code->width + x] & 1)
                modules.setPixel(quietZone + x, quietZone + y, 1);
        }
    }
    return modules;
}

} // namespace

QrCodeView::QrCodeView(const QString &text, QWidget *parent) : QWidget(parent), m_modules(modulesOf(text.toUtf8()))
{
    setToolTip(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize QrCodeView::sizeHint() const
{
    return m_modules.size() * hintPixelsPerModule;
}

void QrCodeView::paintEvent(QPaintEvent * /*event*/)
{
    const int side = qMin(width(), height());
    QPainter painter(this);
    // Scaled without smoothing, so that every edge between modules stays sharp for the camera.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect((width() - side) / 2, (height() - side) / 2, side, side), m_modules);
}
