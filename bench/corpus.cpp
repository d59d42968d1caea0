// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "corpus.h"

#include "cameraphoto.h"
#include "desktopthumbnails.h"
#include "folderscan.h"
#include "keystore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QList>
#include <QtConcurrent/QtConcurrentMap>
#include <QtEndian>

#include <cmath>
#include <sys/stat.h>
#include <vector>
#include <zlib.h>

namespace {

// A photo to be written: its path, its size, whether its JPEG is progressive, and the seed its
// picture is made from.
struct PlannedPhoto
{
    QString path;
    QSize size;
    bool progressive = false;
    quint32 seed = 1;
    // Where the same photo goes with a camera's EXIF block and preview, when it does.
    QString previewPath = {};
};

// What a camera stores: 160 x 120 pixels, quality 75.
constexpr QSize previewSize(160, 120);

// Cheap and good enough for sensor noise.
quint32 xorshift(quint32 &state)
{
    // Updates the state in place and returns it, so each call gives the next value of the
    // sequence; a state of 0 would stay 0.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

enum class Noise { Sensor, None };

// Smooth light across the frame, some soft structure and per-pixel sensor noise: the entropy a camera photo gives
// the decoder, which flat colour would not.
QImage cameraLikeImage(const QSize &size, quint32 seed, Noise noise = Noise::Sensor)
{
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width();
    const int h = size.height();
    // The seed shifts the phase of the waves, so pictures with different seeds differ in
    // structure; seeds 1 and 98 both give a phase of 0.1.
    const double phase = (seed % 97) * 0.1;
    // The column term is worked out once per column instead of once per pixel, and each row adds
    // its own term.
    std::vector<int> structureX(w);
    for (int x = 0; x < w; ++x)
        structureX[x] = int(24 * std::sin(x * 0.013 + phase) + 10 * std::sin(x * 0.11 + 2 * phase));
    // The noise state comes from the seed alone, so the same seed gives the same pixels on every
    // run.
    quint32 state = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const int structureY = int(20 * std::sin(y * 0.017 + phase));
        // Green rises from top to bottom: with h = 3000, row 1500 starts at 40 + 75 = 115.
        const int green = 40 + 150 * y / h;
        for (int x = 0; x < w; ++x) {
            // Without noise, the fixed value gives a noise of 0 and a chroma offset of -2 on every
            // pixel, so only the smooth terms vary.
            const quint32 random = noise == Noise::Sensor ? xorshift(state) : 0x88;
            const int noise = int(random & 15) - 8;
            const int chromaNoise = int((random >> 8) & 3) - 2;
            const int light = structureX[x] + structureY + noise;
            // Red rises and blue falls across the width, and light can push any channel out of
            // range, so each one is clamped to 0..255.
            line[x] = qRgb(qBound(0, 30 + 190 * x / w + light, 255), qBound(0, green + light + chromaNoise, 255),
                qBound(0, 170 - 100 * x / w + light - chromaNoise, 255));
        }
    }
    return image;
}

QByteArray jpegOf(const QImage &image, int quality, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return bytes;
}

QByteArray previewOf(const QImage &image)
{
    // The preview ignores the frame's shape: a 4000 x 3000 frame is scaled to exactly 160 x 120,
    // and any other ratio would be stretched.
    return jpegOf(image.scaled(previewSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 75);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A missing or short file would skew every figure, so the run stops here.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("zrk-bench: cannot write the corpus");
}

void writePhoto(const PlannedPhoto &photo)
{
    // blockingMap calls this from several threads at once; each call touches only its own planned
    // photo and its own files.
    const QImage image = cameraLikeImage(photo.size, photo.seed);
    const QByteArray jpeg = jpegOf(image, 90, photo.progressive);
    writeFile(photo.path, jpeg);
    // The copy with a preview is built from the same picture and the same main JPEG, so both
    // folders hold the same photos.
    if (!photo.previewPath.isEmpty())
        writeFile(photo.previewPath, CameraPhoto::withExif(jpeg, previewOf(image)));
}

QString makeFolder(const QString &root, const QString &name)
{
    // Any missing parents are made too, and the path is returned whether or not that worked.
    QDir(root).mkpath(name);
    return root + QLatin1Char('/') + name;
}

// A PNG chunk: its length, type and data, and the CRC of type and data.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, Qt::Uninitialized);
    // The length counts the data alone, not the type: for "tEXt" with key "Thumb::Size" and value
    // "123" it is 15, and the whole chunk is 4 + 4 + 15 + 4 = 27 bytes.
    qToBigEndian(quint32(data.size()), chunk.data());
    chunk += type + data;
    // The CRC starts after the length field and covers the type and the data.
    const auto *crcd = reinterpret_cast<const Bytef *>(chunk.constData() + 4);
    QByteArray crc(4, Qt::Uninitialized);
    qToBigEndian(quint32(crc32(0, crcd, uInt(chunk.size() - 4))), crc.data());
    return chunk + crc;
}

QByteArray textChunk(const QByteArray &key, const QByteArray &value)
{
    return pngChunk("tEXt", key + '\0' + value);
}

// The desktop's normal thumbnail of image, without the text that names its file.
QByteArray normalThumbnailPng(const QImage &image)
{
    const int side = DesktopThumbnails::normalSize;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The picture is scaled to fit a square of that side and keeps its shape, so a 4:3 picture
    // takes the full side as its width and three quarters of it as its height.
    QImageWriter(&buffer, "png").write(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return png;
}

// The thumbnail as the desktop keeps it for the file at path: the pixels encoded once, and the file's URI,
// modification time and size told before them, right after the header chunk, where thumbnailers put them.
void writeDesktopThumbnail(const QString &path, const QByteArray &png)
{
    struct stat status;
    // The file is read back after it is written, so the time and size stamped into the thumbnail
    // are the file's own and not a link target's.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        qFatal("zrk-bench: cannot read back the corpus");
    const DesktopThumbnails::Stamp stamp = DesktopThumbnails::Stamp::of(status);
    // 33 bytes: the 8-byte PNG signature, then the IHDR chunk's length, type, 13 data bytes and
    // CRC. The PNG format requires IHDR to come first.
    constexpr int afterHeader = 8 + 4 + 4 + 13 + 4;
    // Only these chunks change from file to file; every file that shares a picture shares the
    // encoded pixels.
    const QByteArray text = textChunk("Thumb::URI", DesktopThumbnails::uriOf(path))
        + textChunk("Thumb::MTime", QByteArray::number(stamp.modifiedSeconds))
        + textChunk("Thumb::Size", QByteArray::number(stamp.size));
    writeFile(DesktopThumbnails::thumbnailPath(QStringLiteral("normal"), path),
        png.left(afterHeader) + text + png.mid(afterHeader));
}

} // namespace

namespace Corpus {

QList<PhotoSet> make(const QString &root, int photoCount)
{
    // These counts fix what goes into the mixed folder; photoCount sets only the two camera
    // folders.
    constexpr int progressiveCount = 5;
    constexpr int smallCount = 20;
    const QString cameraFolder = makeFolder(root, QStringLiteral("camera"));
    const QString previewFolder = makeFolder(root, QStringLiteral("camera-previews"));
    const QString mixedFolder = makeFolder(root, QStringLiteral("mixed"));
    QList<PlannedPhoto> planned;
    quint32 seed = 1;
    // Names are padded to four digits, from IMG_0000.jpg up, and the same name is used in the
    // preview folder.
    for (int i = 0; i < photoCount; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        planned.append({cameraFolder + QLatin1Char('/') + name, QSize(4000, 3000), false, seed++,
            previewFolder + QLatin1Char('/') + name});
    }
    for (int i = 0; i < progressiveCount; ++i)
        planned.append(
            {QStringLiteral("%1/progressive_%2.jpg").arg(mixedFolder).arg(i), QSize(4000, 3000), true, seed++});
    for (int i = 0; i < smallCount; ++i)
        planned.append({QStringLiteral("%1/small_%2.jpg").arg(mixedFolder).arg(i), QSize(1152, 864), false, seed++});
    // Writes on the global thread pool and returns only once every photo is on disk, so the scans
    // below see them all.
    QtConcurrent::blockingMap(planned, &writePhoto);

    PhotoSet camera = adopt(cameraFolder);
    camera.title = QStringLiteral("%1 photos 4000x3000, baseline, quality 90").arg(photoCount);
    PhotoSet previews = adopt(previewFolder);
    previews.previews = true;
    previews.title =
        QStringLiteral("the same %1 photos with a camera's EXIF block and 160x120 preview").arg(photoCount);
    PhotoSet mixed = adopt(mixedFolder);
    mixed.title = QStringLiteral("%1 progressive 4000x3000 and %2 baseline 1152x864, quality 90")
                      .arg(progressiveCount)
                      .arg(smallCount);
    return {camera, previews, mixed};
}

QString makePhotoStore(
    const QString &root, const QString &name, int photoCount, StorePhotos photos, const QString &cacheHome)
{
    constexpr int pictureCount = 4;
    // Camera pictures are 12 megapixels; tiny ones are 64 x 48.
    const QSize size = photos == StorePhotos::Camera ? QSize(4000, 3000) : QSize(64, 48);
    QList<QImage> images(pictureCount);
    QList<QByteArray> pictures(pictureCount);
    // Only four pictures are encoded, in parallel. Each task fills the slot of its own index in
    // both lists, so no two tasks write the same element.
    QtConcurrent::blockingMap(pictures, [&](QByteArray &picture) {
        // blockingMap passes each task a reference into pictures itself, so its distance from the
        // start of the list is its index.
        const qsizetype i = &picture - pictures.data();
        // Without noise the pictures carry less detail, which keeps their JPEGs small.
        images[i] = cameraLikeImage(size, quint32(i) + 1, Noise::None);
        picture = jpegOf(images.at(i), 90);
    });
    const QString documents = makeFolder(root, name + QStringLiteral("/Documents"));
    QStringList paths;
    for (int i = 0; i < photoCount; ++i) {
        // Names have five digits, from DSC_00000.jpg up. Photo i gets picture i % 4, so photos 0,
        // 4 and 8 have the same bytes.
        paths.append(QStringLiteral("%1/DSC_%2.jpg").arg(documents).arg(i, 5, 10, QLatin1Char('0')));
        // Every photo is written before any thumbnail, so the stamps below read each file's final
        // time and size.
        writeFile(paths.constLast(), pictures.at(i % pictureCount));
    }
    if (photos == StorePhotos::Camera) {
        QList<QByteArray> thumbnails;
        for (const QImage &image : std::as_const(images))
            thumbnails.append(normalThumbnailPng(image));
        // XDG_CACHE_HOME is pointed at cacheHome while the thumbnails are placed, then set back to
        // what it held.
        const QByteArray savedCacheHome = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome));
        QDir().mkpath(DesktopThumbnails::folder() + QStringLiteral("/normal"));
        for (qsizetype i = 0; i < paths.size(); ++i)
            writeDesktopThumbnail(paths.at(i), thumbnails.at(i % pictureCount));
        qputenv("XDG_CACHE_HOME", savedCacheHome);
    }
    return documents;
}

PhotoSet adopt(const QString &folder)
{
    const QStringList files = FolderScan::matchingFiles(folder, KeyStore::photoPattern());
    // The default title counts the listed files, and previews stays false.
    return {QStringLiteral("%1 photos in %2").arg(files.size()).arg(folder), folder, files};
}

} // namespace Corpus
