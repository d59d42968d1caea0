// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QHash>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

class QIODevice;

// A thumbnail the desktop keeps: a PNG file that any program of the user's may have written, read within bounds. Its
// header comes first, and its pixels are decoded only when they are few and wanted, so that a planted picture
// costs at most the decode of the largest standard thumbnail. Whatever the file holds, cut short, damaged or forged,
// reading it prints nothing: libpng's errors and warnings end or go on with the read in silence.
namespace ThumbnailPng {

// The largest standard thumbnails, xx-large, are 1024 pixels on their longer side.
constexpr int largestSide = 1024;

// What the file tells before its pixels.
struct Header
{
    QSize size;
    // Its text (such as Thumb::URI) that comes before the pixels, where thumbnailers write it.
    QHash<QString, QString> text;
};

// The picture in the PNG that device holds, when the header tells at most largestSide pixels each way and wanted
// accepts it; a null image when not, and for anything that is not a whole PNG.
QImage read(QIODevice *device, const std::function<bool(const Header &)> &wanted);

} // namespace ThumbnailPng
