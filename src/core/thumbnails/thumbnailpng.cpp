// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "thumbnailpng.h"

#include <QIODevice>

#include <csetjmp>
#include <png.h>
#include <vector>

namespace {

// The largest standard thumbnail takes 8 MiB stored uncompressed at 16 bits a channel; a file twice as large is no
// thumbnail, and is not read through.
constexpr qint64 largestFileBytes = 16 * 1024 * 1024;

// Left to itself, libpng prints its errors on standard error. Here an error ends the read instead, by jumping back
// to where it began, and a warning (a damaged chunk that is only skipped) goes unsaid.
[[noreturn]] void endRead(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) { }

void readFromDevice(png_structp png, png_bytep data, size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->read(reinterpret_cast<char *>(data), qint64(length)) != qint64(length))
        png_error(png, "cut short");
}

// One read of one file. What it makes lives here rather than in the frame that an error jumps back to, where
// neither its value nor its destruction could be relied on.
struct Reading
{
    explicit Reading(QIODevice *device)
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, endRead, ignoreWarning))
        , info(png ? png_create_info_struct(png) : nullptr)
    {
        if (info)
            png_set_read_fn(png, device, readFromDevice);
    }
    ~Reading() { png_destroy_read_struct(&png, &info, nullptr); }
    Reading(const Reading &) = delete;
    Reading &operator=(const Reading &) = delete;

    png_structp png;
    png_infop info;
    ThumbnailPng::Header header;
    QImage picture;
    std::vector<png_bytep> rows;
};

QString textOf(const png_text &chunk)
{
    // International text is UTF-8; the other kinds are Latin-1.
    if (chunk.compression == PNG_ITXT_COMPRESSION_NONE || chunk.compression == PNG_ITXT_COMPRESSION_zTXt)
        return QString::fromUtf8(chunk.text, qsizetype(chunk.itxt_length));
    return QString::fromLatin1(chunk.text, qsizetype(chunk.text_length));
}

void readHeader(Reading &reading)
{
    // libpng refuses a side longer than 2^31 - 1 pixels, so either fits an int.
    reading.header.size = QSize(
        int(png_get_image_width(reading.png, reading.info)), int(png_get_image_height(reading.png, reading.info)));
    png_textp chunks = nullptr;
    const int count = png_get_text(reading.png, reading.info, &chunks, nullptr);
    for (int i = 0; i < count; ++i)
        reading.header.text.insert(QString::fromLatin1(chunks[i].key), textOf(chunks[i]));
}

bool isSmallEnough(const QSize &size)
{
    return size.width() <= ThumbnailPng::largestSide && size.height() <= ThumbnailPng::largestSide;
}

// Every kind of PNG is read as eight bits for each of blue, green, red and alpha in memory, which is QImage's ARGB32
// on this machine; opaque pictures get an alpha of 255, which RGB32 asks for.
void readAsArgb32(png_structp png)
{
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    png_set_bgr(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
#else
    png_set_swap_alpha(png);
    png_set_filler(png, 0xff, PNG_FILLER_BEFORE);
#endif
    png_set_interlace_handling(png);
}

QImage::Format formatOf(png_structp png, png_infop info)
{
    const bool alpha =
        (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    return alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32;
}

// All that calls libpng, behind the one place its errors jump back to; false when the file is refused or libpng
// stopped. Its own locals are all plain values, so that a jump skips no destructor.
bool decode(Reading *reading, const std::function<bool(const ThumbnailPng::Header &)> *wanted)
{
    if (setjmp(png_jmpbuf(reading->png)))
        return false;
    png_read_info(reading->png, reading->info);
    readHeader(*reading);
    if (!isSmallEnough(reading->header.size) || !(*wanted)(reading->header))
        return false;
    const QImage::Format format = formatOf(reading->png, reading->info);
    readAsArgb32(reading->png);
    png_read_update_info(reading->png, reading->info);
    reading->picture = QImage(reading->header.size, format);
    if (reading->picture.isNull()
        || png_get_rowbytes(reading->png, reading->info) != size_t(reading->picture.bytesPerLine()))
        return false;
    reading->rows.resize(size_t(reading->picture.height()));
    for (int y = 0; y < reading->picture.height(); ++y)
        reading->rows[size_t(y)] = reading->picture.scanLine(y);
    png_read_image(reading->png, reading->rows.data());
    // Up to its end: a file cut short after its pixels was not written whole either.
    png_read_end(reading->png, nullptr);
    return true;
}

} // namespace

namespace ThumbnailPng {

QImage read(QIODevice *device, const std::function<bool(const Header &)> &wanted)
{
    if (!device->isSequential() && device->size() > largestFileBytes)
        return {};
    Reading reading(device);
    if (!reading.info || !decode(&reading, &wanted))
        return {};
    return reading.picture;
}

} // namespace ThumbnailPng
