// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "cameraphoto.h"
#include "desktopthumbnails.h"
#include "testsupport.h"
#include "thumbnail.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QTest>
#include <QtEndian>

#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Compares two images pixel by pixel and returns the largest difference found in any one red,
// green or blue channel, so 0 means identical colours and 255 the most different. Alpha is not
// looked at. The loops run over a's size, so b must be at least as large.
int largestChannelDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// Encodes at quality 90 into a memory buffer, so no file is needed. If the image cannot be saved
// in that format, the result is simply empty.
QByteArray encoded(const QImage &image, const char *format = "JPEG")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

QImage filled(const QSize &size, const QColor &colour)
{
    // Format_RGB32 has no alpha channel, so the fill gives every pixel the same colour when saved
    // as either JPEG or PNG.
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A picture whose corners tell every turn and mirror apart: red, green, blue and yellow quarters, clockwise from
// the top left.
QImage quarters(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    // Halves round down and the remainder goes to the right and bottom quarters: 900 wide gives
    // 450 and 450, and 901 would give 450 and 451, so the whole image is always covered.
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, size.width() - w, h, Qt::green);
    painter.fillRect(0, h, w, size.height() - h, Qt::blue);
    painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::yellow);
    return image;
}

bool near(QRgb pixel, const QColor &colour)
{
    // Each channel must be within 39 of the colour. This tolerance absorbs JPEG and scaling
    // artefacts, yet is far tighter than the gap between any two of the four quarter colours.
    return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40
        && std::abs(qBlue(pixel) - colour.blue()) < 40;
}

// The colours of a thumbnail's four corners, clockwise from the top left.
QList<QColor> cornersOf(const QImage &thumbnail)
{
    // The candidates are the quarter colours in quarters()'s own order.
    const QList<QColor> colours {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    QList<QColor> corners;
    // These are the four corner pixels of a 33 x 22 thumbnail in clockwise order: top left, top
    // right, bottom right, bottom left.
    for (const QPoint &corner : {QPoint(0, 0), QPoint(32, 0), QPoint(32, 21), QPoint(0, 21)}) {
        const auto found = std::find_if(colours.cbegin(), colours.cend(),
            [&](const QColor &colour) { return near(thumbnail.pixel(corner), colour); });
        // An invalid QColor marks a corner near none of the four colours, so a comparison against
        // any expected list then fails.
        corners.append(found == colours.cend() ? QColor() : *found);
    }
    return corners;
}

int permissionsOf(const QString &path)
{
    struct stat status;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type. The result can be compared directly with 0600 or 0700, and is -1 when stat fails.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// A thumbnail as the desktop stores one, made for the file at path as it is now unless told otherwise.
QImage desktopThumbnail(const QSize &size, const QColor &colour, const QString &path)
{
    // Only the URI and modification time are set here. Callers add Thumb::Size or spoil a field
    // themselves.
    QImage thumbnail = filled(size, colour);
    const QFileInfo file(path);
    thumbnail.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(DesktopThumbnails::uriOf(path)));
    thumbnail.setText(QStringLiteral("Thumb::MTime"), QString::number(file.lastModified().toSecsSinceEpoch()));
    return thumbnail;
}

// The CRC that ends every PNG chunk, over its type and data.
quint32 pngCrc(const QByteArray &bytes)
{
    // This is a bitwise, reflected CRC-32: the register starts all ones, and the result is
    // inverted at the end.
    quint32 crc = 0xffffffff;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The PNG with the data of its pixel chunks replaced by bytes that are no compressed stream, every chunk's CRC
// still right: it passes any check of its structure and fails only in the decoder.
QByteArray withForgedPixels(QByteArray png)
{
    // PNG chunks start after the 8-byte signature. Each chunk is a 4-byte big-endian length, a
    // 4-byte type, its data and a 4-byte CRC, so at least 12 bytes must remain for a chunk to be
    // read.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        if (png.mid(at + 4, 4) == "IDAT") {
            // The replacement has the same length, so every later chunk offset stays valid.
            png.replace(at + 8, length, QByteArray(length, '\xff'));
            // The CRC covers type and data but not the length, and sits right after the data.
            qToBigEndian(pngCrc(png.mid(at + 4, 4 + length)), png.data() + at + 8 + length);
        }
        // 12 framing bytes plus the data length: a 13-byte IHDR at offset 8 leads to the next
        // chunk at 33.
        at += 12 + length;
    }
    return png;
}

// What work writes to standard error, which bypasses Qt's message handler and with it the tests' warning checks.
QByteArray standardErrorDuring(const std::function<void()> &work)
{
    // The capture goes to a temporary file rather than a pipe, so work cannot block on a full pipe
    // however much it writes.
    QTemporaryFile capture;
    if (!capture.open())
        return "cannot capture standard error";
    // Flushing before the switch sends anything already buffered to the real standard error
    // instead of the capture.
    std::fflush(stderr);
    // The original descriptor is kept so it can be put back after work.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    // work writes through descriptor 2, which now points at the temporary file.
    work();
    // This flush must come before the restore, or stdio output still buffered from work would go
    // to the real standard error and escape the check.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The file is read by name, so the position left by the writes does not matter.
    return readAll(capture.fileName());
}

} // namespace

// QTest runs each private slot as a test function. Each slot ending in _data supplies the rows for
// the slot of the same name, and init runs before every row.
class TestThumbnail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void thumbnails_data();
    void thumbnails();
    void thumbnailShowsTheWholeImage();
    void sharpAtTheScreensRatio_data();
    void sharpAtTheScreensRatio();
    void vanishedFileGivesNothingQuietly();
    void cameraPreviewUsedWhenItShowsThePhoto();
    void cameraPreviewRefused_data();
    void cameraPreviewRefused();
    void cameraPreviewAtTheScreensRatio_data();
    void cameraPreviewAtTheScreensRatio();
    void turnedUpright_data();
    void turnedUpright();
    void desktopThumbnailWritten_data();
    void desktopThumbnailWritten();
    void desktopThumbnailUsedOnlyWhenMadeForThePhoto_data();
    void desktopThumbnailUsedOnlyWhenMadeForThePhoto();
    void movedPhotoTakesItsDesktopThumbnail();
    void unwritableDesktopCacheChangesNothingButTime_data();
    void unwritableDesktopCacheChangesNothingButTime();
    void desktopCacheInTheHomeByDefault();
};

void TestThumbnail::init()
{
    // After this call, any warning not announced through QTest::ignoreMessage fails the current
    // row. This is why the decoder rows list their exact warnings.
    failOnUnexpectedWarnings();
}

void TestThumbnail::thumbnails_data()
{
    // Raw file contents to be written as photo.jpg; ignored when progressiveSize is valid.
    QTest::addColumn<QByteArray>("bytes");
    // When valid, a progressive JPEG of that size is written instead of the bytes.
    QTest::addColumn<QSize>("progressiveSize");
    // Whether Thumbnail::fromFile should return a non-null image.
    QTest::addColumn<bool>("hasPicture");
    QTest::addColumn<QStringList>("decoderWarnings");

    // Every row with a picture expects 33 x 22, whatever its size or shape, including a 3 x 2
    // photo that must be scaled up.
    QTest::newRow("small photo") << jpegBytes(QSize(40, 30)) << QSize() << true << QStringList();
    QTest::newRow("camera-sized photo") << jpegBytes(QSize(3000, 2000)) << QSize() << true << QStringList();
    QTest::newRow("progressive photo") << QByteArray() << QSize(640, 480) << true << QStringList();
    QTest::newRow("camera-sized progressive photo") << QByteArray() << QSize(3600, 2700) << true << QStringList();
    QTest::newRow("tiny photo scaled up") << jpegBytes(QSize(3, 2)) << QSize() << true << QStringList();
    // Text with a .jpg name, so the extension alone cannot make it a picture.
    QTest::newRow("not a picture") << QByteArray("zrk_1.key.jpg\n") << QSize() << false << QStringList();
    QTest::newRow("empty file") << QByteArray() << QSize() << false << QStringList();
    // Sixty bytes of a JPEG hold its header but no scan. The two decoder messages listed are
    // exactly the warnings this produces, and each must be ignored for the row to pass.
    QTest::newRow("truncated photo") << jpegBytes(QSize(200, 100)).left(60) << QSize() << false
                                     << QStringList {
                                            QStringLiteral("Corrupt JPEG data: 1 extraneous bytes before marker 0xd9"),
                                            QStringLiteral("JPEG datastream contains no image")};
}

void TestThumbnail::thumbnails()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, progressiveSize);
    QFETCH(bool, hasPicture);
    QFETCH(QStringList, decoderWarnings);
    // ignoreMessage must be called before the warning is emitted, so this happens ahead of the
    // decode.
    for (const QString &warning : decoderWarnings)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));

    KeyStoreFixture store;
    if (progressiveSize.isValid()) {
        QImage image(progressiveSize, QImage::Format_RGB32);
        QPainter painter(&image);
        // A gradient gives the encoder real content to spread over several progressive scans,
        // where a flat fill would compress to almost nothing.
        painter.fillRect(image.rect(), QLinearGradient(0, 0, progressiveSize.width(), 0));
        // The painter is ended before writing, so the image is no longer being painted on when it
        // is saved.
        painter.end();
        QImageWriter writer(store.documents() + QStringLiteral("/photo.jpg"));
        writer.setProgressiveScanWrite(true);
        QVERIFY(writer.write(image));
    } else {
        store.writeFile(QStringLiteral("photo.jpg"), bytes);
    }

    const QImage picture = Thumbnail::fromFile(store.documents() + QStringLiteral("/photo.jpg"));
    // A null image is the only sign of failure expected; nothing is thrown.
    QCOMPARE(!picture.isNull(), hasPicture);
    if (hasPicture)
        QCOMPARE(picture.size(), QSize(33, 22));
}

void TestThumbnail::thumbnailShowsTheWholeImage()
{
    // Four coloured quarters of a tall picture: all four corners must survive, squeezed to 33 x 22.
    KeyStoreFixture store;
    // The quarters are 900 x 1600, which is portrait, while the thumbnail is landscape. Keeping
    // all four colours in their corners shows the image is squeezed whole rather than cropped.
    const QString path = store.writeFile(QStringLiteral("quarters.jpg"), encoded(quarters(QSize(900, 1600))));
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"), QSize(1600, 1200), 3);

    const QImage squeezed = Thumbnail::fromFile(path);
    QCOMPARE(squeezed.size(), QSize(33, 22));
    // In clockwise order, quarters() places yellow bottom right and blue bottom left, hence this
    // order rather than the order the quarters are painted in.
    QCOMPARE(cornersOf(squeezed), (QList<QColor> {Qt::red, Qt::green, Qt::yellow, Qt::blue}));

    // Close to what a full decode and a smooth scale give.
    const QImage reference = QImage(photo)
                                 .scaled(33, 22, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_RGB32);
    // The same 1600 x 1200 photo goes through the thumbnail path, which may decode at reduced
    // size. Its result must stay within 23 per channel of the full smooth scale.
    const QImage thumbnail = Thumbnail::fromFile(photo);
    QVERIFY2(largestChannelDifference(thumbnail.convertToFormat(QImage::Format_RGB32), reference) < 24,
        "the thumbnail differs from the photo scaled whole");
}

void TestThumbnail::sharpAtTheScreensRatio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("pixels");

    // Each pixel size is 33 x 22 times the ratio. At 1.5, 49.5 becomes 50 and 22 times 1.5 is 33.
    QTest::newRow("ordinary screen") << 1.0 << QSize(33, 22);
    QTest::newRow("phone at scale 2") << 2.0 << QSize(66, 44);
    QTest::newRow("phone at scale 3") << 3.0 << QSize(99, 66);
    QTest::newRow("scale 1.5") << 1.5 << QSize(50, 33);
}

void TestThumbnail::sharpAtTheScreensRatio()
{
    QFETCH(qreal, ratio);
    QFETCH(QSize, pixels);

    KeyStoreFixture store;
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"), QSize(1600, 1200), 5);
    const QImage thumbnail = Thumbnail::fromFile(photo, ratio);
    QCOMPARE(thumbnail.size(), pixels);
    // The ratio is stored on the image so painting code draws it at 33 x 22 logical pixels.
    QCOMPARE(thumbnail.devicePixelRatio(), ratio);
    // For the 1.5 row, 50 / 1.5 = 33.33 and 33 / 1.5 = 22; toSize rounds to 33 x 22.
    QCOMPARE(thumbnail.deviceIndependentSize().toSize(), QSize(33, 22));
    // Made at its own size, not blown up from a smaller one.
    const QImage reference = QImage(photo)
                                 .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                 .convertToFormat(QImage::Format_RGB32);
    // Comparing against a full decode scaled straight to the larger size shows the thumbnail was
    // not made at 33 x 22 and then enlarged. An enlarged one would be blurred beyond 23 per
    // channel.
    QVERIFY2(largestChannelDifference(thumbnail.convertToFormat(QImage::Format_RGB32), reference) < 24,
        "the thumbnail differs from the photo scaled whole to its size");
}

void TestThumbnail::vanishedFileGivesNothingQuietly()
{
    KeyStoreFixture store;
    // No file was ever written at this path, and init makes any warning fail, so a missing file
    // must give a null image without complaint.
    QVERIFY(Thumbnail::fromFile(store.documents() + QStringLiteral("/gone.jpg")).isNull());
}

void TestThumbnail::cameraPreviewUsedWhenItShowsThePhoto()
{
    // A red photo whose preview is blue: the thumbnail's colour tells which of them made it.
    KeyStoreFixture store;
    // The preview is 160 x 120, the same 4:3 shape as the 1600 x 1200 photo.
    const QByteArray preview = encoded(filled(QSize(160, 120), Qt::blue));
    const QString photo = store.writeFile(
        QStringLiteral("camera.jpg"), CameraPhoto::withExif(encoded(filled(QSize(1600, 1200), Qt::red)), preview));

    const QImage thumbnail = Thumbnail::fromFile(photo);
    QCOMPARE(thumbnail.size(), QSize(33, 22));
    // Two opposite corners are checked, so a thumbnail that only partly came from the preview
    // would fail too.
    QVERIFY(near(thumbnail.pixel(0, 0), Qt::blue));
    QVERIFY(near(thumbnail.pixel(32, 21), Qt::blue));
}

void TestThumbnail::cameraPreviewRefused_data()
{
    QTest::addColumn<QSize>("photoSize");
    QTest::addColumn<QByteArray>("preview");

    const QByteArray blue = encoded(filled(QSize(160, 120), Qt::blue));
    // 1500 x 1000 is 3:2 while the preview is 4:3, so showing it would add bars or distort.
    QTest::newRow("letterboxed: a 4:3 preview of a 3:2 photo") << QSize(1500, 1000) << blue;
    // 1600 x 1180 is a ratio of about 1.356 against the preview's 1.333, so even a small mismatch
    // must be refused.
    QTest::newRow("of a slightly other shape") << QSize(1600, 1180) << blue;
    // Half of a JPEG loses its end and most of its scan.
    QTest::newRow("cut short") << QSize(1600, 1200) << blue.left(blue.size() / 2);
    QTest::newRow("not a JPEG") << QSize(1600, 1200) << encoded(filled(QSize(160, 120), Qt::blue), "PNG");
    QTest::newRow("random bytes") << QSize(1600, 1200) << QByteArray(3000, '\x5a');
    // These bytes are a start-of-image marker followed at once by an end-of-image marker, so the
    // file has no frame at all.
    QTest::newRow("a JPEG's first bytes only") << QSize(1600, 1200) << QByteArray("\xFF\xD8\xFF\xD9", 4);
    // 16 x 12 is below the 33 x 22 thumbnail, so using it would mean enlarging.
    QTest::newRow("too small to show anything") << QSize(1600, 1200) << encoded(filled(QSize(16, 12), Qt::blue));
}

void TestThumbnail::cameraPreviewRefused()
{
    QFETCH(QSize, photoSize);
    QFETCH(QByteArray, preview);

    KeyStoreFixture store;
    // The same encoded photo goes into both files, so the only difference between them is the EXIF
    // block.
    const QByteArray jpeg = jpegBytes(photoSize, 7);
    const QString plain = store.writeFile(QStringLiteral("plain.jpg"), jpeg);
    const QString withPreview = store.writeFile(QStringLiteral("camera.jpg"), CameraPhoto::withExif(jpeg, preview));

    // The photo is decoded instead, to the same picture as without the preview.
    const QImage thumbnail = Thumbnail::fromFile(withPreview);
    QCOMPARE(thumbnail.size(), QSize(33, 22));
    const QImage decoded = Thumbnail::fromFile(plain);
    // Both come through the same decode path, so a difference of 3 per channel leaves room only
    // for rounding, not for a preview being used.
    QVERIFY2(largestChannelDifference(
                 thumbnail.convertToFormat(QImage::Format_RGB32), decoded.convertToFormat(QImage::Format_RGB32))
            <= 3,
        "the thumbnail differs from the decoded photo's");
}

void TestThumbnail::cameraPreviewAtTheScreensRatio_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QSize>("previewSize");
    QTest::addColumn<bool>("fromPreview");

    // At scale 2 the thumbnail is 66 x 44 pixels, and at scale 4 it is 132 x 88; a 160 x 120
    // preview covers both.
    QTest::newRow("a camera's 160 x 120 at scale 2") << 2.0 << QSize(160, 120) << true;
    QTest::newRow("a camera's 160 x 120 at scale 4") << 4.0 << QSize(160, 120) << true;
    // 80 x 60 covers 66 x 44 but not 132 x 88. That matches the row below, where the same preview
    // is passed over and the photo decoded.
    QTest::newRow("80 x 60 at scale 2") << 2.0 << QSize(80, 60) << true;
    QTest::newRow("80 x 60 at scale 4: too small, decoded") << 4.0 << QSize(80, 60) << false;
}

void TestThumbnail::cameraPreviewAtTheScreensRatio()
{
    QFETCH(qreal, ratio);
    QFETCH(QSize, previewSize);
    QFETCH(bool, fromPreview);

    // A red photo whose preview is blue: the thumbnail's colour tells which of them made it.
    KeyStoreFixture store;
    const QString photo = store.writeFile(QStringLiteral("camera.jpg"),
        CameraPhoto::withExif(encoded(filled(QSize(1600, 1200), Qt::red)), encoded(filled(previewSize, Qt::blue))));

    const QImage thumbnail = Thumbnail::fromFile(photo, ratio);
    // Thumbnail::pixelSize gives the expected size for any ratio, so this row needs no figures of
    // its own.
    QCOMPARE(thumbnail.size(), Thumbnail::pixelSize(ratio));
    QCOMPARE(thumbnail.devicePixelRatio(), ratio);
    // Blue means the preview was used, red that the photo was decoded.
    QCOMPARE(near(thumbnail.pixel(0, 0), fromPreview ? Qt::blue : Qt::red), true);
}

void TestThumbnail::turnedUpright_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<bool>("withPreview");
    // The corners of the upright thumbnail, clockwise from the top left, of a photo stored as quarters().
    QTest::addColumn<QList<QColor>>("corners");

    // These are the eight EXIF orientation values with the upright corners each gives. 1 leaves
    // quarters() as stored, and 6 turns it a quarter clockwise so the blue bottom left comes to
    // the top left.
    const QList<std::pair<int, QList<QColor>>> turns {
        {1, {Qt::red, Qt::green, Qt::yellow, Qt::blue}},
        {2, {Qt::green, Qt::red, Qt::blue, Qt::yellow}},
        {3, {Qt::yellow, Qt::blue, Qt::red, Qt::green}},
        {4, {Qt::blue, Qt::yellow, Qt::green, Qt::red}},
        {5, {Qt::red, Qt::blue, Qt::yellow, Qt::green}},
        {6, {Qt::blue, Qt::red, Qt::green, Qt::yellow}},
        {7, {Qt::yellow, Qt::green, Qt::red, Qt::blue}},
        {8, {Qt::green, Qt::yellow, Qt::blue, Qt::red}},
    };
    // Each orientation is run both through a preview and through a decode, with the same expected
    // corners, so both paths must apply the same turn.
    for (const auto &[orientation, corners] : turns) {
        QTest::addRow("orientation %d, preview", orientation) << orientation << true << corners;
        QTest::addRow("orientation %d, decoded", orientation) << orientation << false << corners;
    }
}

void TestThumbnail::turnedUpright()
{
    QFETCH(int, orientation);
    QFETCH(bool, withPreview);
    QFETCH(QList<QColor>, corners);

    // Stored as a camera held on its side stores it, the turn to make in the EXIF block.
    KeyStoreFixture store;
    // An empty preview is passed in the decoded rows.
    const QByteArray preview = withPreview ? encoded(quarters(QSize(160, 120))) : QByteArray();
    const QString photo = store.writeFile(QStringLiteral("turned.jpg"),
        CameraPhoto::withExif(encoded(quarters(QSize(1600, 1200))), preview, orientation));

    const QImage thumbnail = Thumbnail::fromFile(photo);
    QCOMPARE(thumbnail.size(), QSize(33, 22));
    // A wrong turn or mirror moves at least one colour to another corner, because all four corners
    // differ.
    QCOMPARE(cornersOf(thumbnail), corners);
}

void TestThumbnail::desktopThumbnailWritten_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Invalid when nothing is to be written.
    QTest::addColumn<QSize>("writtenSize");
    QTest::addColumn<QStringList>("decoderWarnings");

    QTest::newRow("decoded photo") << jpegBytes(QSize(3000, 2000)) << QSize(128, 85) << QStringList();
    QTest::newRow("upright portrait") << CameraPhoto::withExif(encoded(quarters(QSize(1600, 1200))), {}, 6)
                                      << QSize(96, 128) << QStringList();
    QTest::newRow("small photo, kept at its size") << jpegBytes(QSize(100, 60)) << QSize(100, 60) << QStringList();
    // When the camera's preview makes the thumbnail, no full decode happens and so no desktop
    // thumbnail is written.
    QTest::newRow("camera preview, nothing decoded") << CameraPhoto::withExif(
        encoded(filled(QSize(1600, 1200), Qt::red)), encoded(filled(QSize(160, 120), Qt::blue)))
                                                     << QSize() << QStringList();
    QTest::newRow("not a picture") << QByteArray("zrk_1.key.jpg\n") << QSize() << QStringList();
    QTest::newRow("truncated photo") << jpegBytes(QSize(200, 100)).left(60) << QSize()
                                     << QStringList {
                                            QStringLiteral("Corrupt JPEG data: 1 extraneous bytes before marker 0xd9"),
                                            QStringLiteral("JPEG datastream contains no image")};
}

void TestThumbnail::desktopThumbnailWritten()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, writtenSize);
    QFETCH(QStringList, decoderWarnings);
    for (const QString &warning : decoderWarnings)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));

    KeyStoreFixture store;
    const QString photo = store.writeFile(QStringLiteral("my photo.jpg"), bytes);
    DesktopThumbnails desktop;
    Thumbnail::fromFileSharing(photo, desktop);
    // Writes finish in the background, so the files are only checked after this wait.
    desktop.waitForWrites();

    const QString written = DesktopThumbnails::thumbnailPath(QStringLiteral("normal"), photo);
    // The name is the MD5 of the URI, the space in it escaped.
    const QByteArray uri = "file://" + QFile::encodeName(photo).replace(" ", "%20");
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex());
    // The path is checked even in rows that write nothing.
    QCOMPARE(written, store.cacheHome() + QStringLiteral("/thumbnails/normal/") + md5 + QStringLiteral(".png"));
    if (!writtenSize.isValid()) {
        // Nothing at all may be created in those rows, not even the thumbnails folders.
        QCOMPARE(filesBelow(store.cacheHome()), QStringList());
        return;
    }
    // Nothing but the thumbnail, private to its user.
    QCOMPARE(filesBelow(store.cacheHome()), QStringList {written.mid(store.cacheHome().size() + 1)});
    // The file must be 0600 and both folders 0700, so other users cannot read the thumbnails.
    QCOMPARE(permissionsOf(written), 0600);
    QCOMPARE(permissionsOf(store.cacheHome() + QStringLiteral("/thumbnails")), 0700);
    QCOMPARE(permissionsOf(store.cacheHome() + QStringLiteral("/thumbnails/normal")), 0700);
    QImageReader reader(written, "png");
    const QImage thumbnail = reader.read();
    QCOMPARE(thumbnail.size(), writtenSize);
    const QFileInfo file(photo);
    QCOMPARE(thumbnail.text(QStringLiteral("Thumb::URI")), QString::fromLatin1(uri));
    // The stored modification time and size must match the photo as it is on disk, so a later
    // change to the photo makes the thumbnail stale.
    QCOMPARE(thumbnail.text(QStringLiteral("Thumb::MTime")), QString::number(file.lastModified().toSecsSinceEpoch()));
    QCOMPARE(thumbnail.text(QStringLiteral("Thumb::Size")), QString::number(file.size()));
}

void TestThumbnail::desktopThumbnailUsedOnlyWhenMadeForThePhoto_data()
{
    QTest::addColumn<QString>("sizeFolder");
    QTest::addColumn<QSize>("size");
    // What spoils the thumbnail, if anything.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("used");

    // Thumb::Size is written only into the normal rows, so the large row checks that a thumbnail
    // without that field is still accepted.
    QTest::newRow("ours") << QStringLiteral("normal") << QSize(128, 96) << QString() << true;
    QTest::newRow("the file manager's large one, without a size")
        << QStringLiteral("large") << QSize(256, 192) << QString() << true;
    QTest::newRow("another modification time")
        << QStringLiteral("normal") << QSize(128, 96) << QStringLiteral("mtime") << false;
    QTest::newRow("another file's URI") << QStringLiteral("normal") << QSize(128, 96) << QStringLiteral("uri") << false;
    QTest::newRow("another size") << QStringLiteral("normal") << QSize(128, 96) << QStringLiteral("size") << false;
    QTest::newRow("truncated PNG") << QStringLiteral("normal") << QSize(128, 96) << QStringLiteral("truncated")
                                   << false;
    QTest::newRow("not a PNG") << QStringLiteral("normal") << QSize(128, 96) << QStringLiteral("jpeg") << false;
    // 1x1 and 1025 x 768 bracket the accepted sizes, with 1024 x 768 accepted in xx-large.
    QTest::newRow("1x1") << QStringLiteral("normal") << QSize(1, 1) << QString() << false;
    QTest::newRow("the largest standard size") << QStringLiteral("xx-large") << QSize(1024, 768) << QString() << true;
    QTest::newRow("a pixel wider") << QStringLiteral("xx-large") << QSize(1025, 768) << QString() << false;
    // Planted: decoded, it would take 100 MB.
    QTest::newRow("5000x5000") << QStringLiteral("xx-large") << QSize(5000, 5000) << QString() << false;
    QTest::newRow("cut short before its end")
        << QStringLiteral("normal") << QSize(128, 96) << QStringLiteral("no end") << false;
    QTest::newRow("pixels that are no compressed stream")
        << QStringLiteral("normal") << QSize(128, 96) << QStringLiteral("forged pixels") << false;
}

void TestThumbnail::desktopThumbnailUsedOnlyWhenMadeForThePhoto()
{
    QFETCH(QString, sizeFolder);
    QFETCH(QSize, size);
    QFETCH(QString, fault);
    QFETCH(bool, used);

    // A red photo and a blue thumbnail: the colour tells which of them made the picture.
    KeyStoreFixture store;
    const QString photo = store.writeFile(QStringLiteral("photo.jpg"), encoded(filled(QSize(400, 300), Qt::red)));
    QImage thumbnail = desktopThumbnail(size, Qt::blue, photo);
    if (sizeFolder == QStringLiteral("normal"))
        thumbnail.setText(QStringLiteral("Thumb::Size"),
            QString::number(QFileInfo(photo).size() + (fault == QStringLiteral("size"))));
    if (fault == QStringLiteral("mtime"))
        thumbnail.setText(
            QStringLiteral("Thumb::MTime"), QString::number(QFileInfo(photo).lastModified().toSecsSinceEpoch() - 1));
    if (fault == QStringLiteral("uri"))
        thumbnail.setText(QStringLiteral("Thumb::URI"),
            QString::fromLatin1(DesktopThumbnails::uriOf(photo + QStringLiteral(".old"))));
    QByteArray bytes = encoded(thumbnail, fault == QStringLiteral("jpeg") ? "JPEG" : "PNG");
    if (fault == QStringLiteral("truncated"))
        bytes.truncate(bytes.size() / 2);
    if (fault == QStringLiteral("no end"))
        bytes.chop(12);
    if (fault == QStringLiteral("forged pixels"))
        bytes = withForgedPixels(bytes);
    // The thumbnail is planted directly where DesktopThumbnails looks for it, bypassing any writes
    // of its own.
    writeFileAt(DesktopThumbnails::thumbnailPath(sizeFolder, photo), bytes);

    DesktopThumbnails desktop;
    QImage picture;
    // Nothing said about a thumbnail that is not used: it is a cache, and anyone's program may write there.
    QCOMPARE(standardErrorDuring([&] { picture = Thumbnail::fromFileSharing(photo, desktop); }), QByteArray());
    // Every row must still give a picture: the planted thumbnail when it is accepted, and the
    // decoded photo when it is not.
    QCOMPARE(picture.size(), QSize(33, 22));
    // The centre pixel is used, and both colours are checked, so a picture of neither colour fails
    // too.
    QCOMPARE(near(picture.pixel(16, 11), Qt::blue), used);
    QCOMPARE(near(picture.pixel(16, 11), Qt::red), !used);
}

void TestThumbnail::movedPhotoTakesItsDesktopThumbnail()
{
    KeyStoreFixture store;
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"), QSize(400, 300));
    DesktopThumbnails desktop;
    Thumbnail::fromFileSharing(photo, desktop);
    desktop.waitForWrites();
    const QString oldThumbnail = DesktopThumbnails::thumbnailPath(QStringLiteral("normal"), photo);
    // This makes sure there is a thumbnail to move before the rename.
    QVERIFY(QFile::exists(oldThumbnail));

    // Issued as a key: renamed, never written.
    QVERIFY(QDir().mkpath(store.sentKeys()));
    const QString key = store.sentKeys() + QStringLiteral("/zrk_7.key.jpg");
    QVERIFY(QFile::rename(photo, key));
    // The photo is renamed, not rewritten, so its modification time and size are unchanged and the
    // old thumbnail's data stays valid under the new name.
    desktop.moved(photo, key);
    desktop.waitForWrites();

    const QString newThumbnail = DesktopThumbnails::thumbnailPath(QStringLiteral("normal"), key);
    QVERIFY(!QFile::exists(oldThumbnail));
    QCOMPARE(
        QImage(newThumbnail).text(QStringLiteral("Thumb::URI")), QString::fromLatin1(DesktopThumbnails::uriOf(key)));
    QCOMPARE(permissionsOf(newThumbnail), 0600);
    const QFileInfo file(key);
    // find with the key's current modification time and size must accept the moved thumbnail at 33
    // x 22.
    QVERIFY(
        !DesktopThumbnails::find(key, {file.lastModified().toSecsSinceEpoch(), file.size()}, QSize(33, 22)).isNull());
}

void TestThumbnail::unwritableDesktopCacheChangesNothingButTime_data()
{
    QTest::addColumn<QString>("cacheHome");

    // Neither the cache folder nor its parent exists.
    QTest::newRow("missing, and so is the folder above") << QStringLiteral("none/cache");
    // The cache home is a path that names a file.
    QTest::newRow("a file in the way") << QStringLiteral("Documents/photo.jpg");
    // A file named thumbnails is planted below home, so the cache home exists but the folder
    // inside it cannot be made.
    QTest::newRow("thumbnails a file") << QStringLiteral("home");
}

void TestThumbnail::unwritableDesktopCacheChangesNothingButTime()
{
    QFETCH(QString, cacheHome);

    KeyStoreFixture store;
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"), QSize(400, 300), 5);
    // This file is written in every row, before the listing, so it is part of the before state and
    // does not count as a change.
    writeFileAt(store.root() + QStringLiteral("/home/thumbnails"), "not a folder");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(store.root() + QLatin1Char('/') + cacheHome));
    // Everything below the store root is listed, so any file or folder created anywhere in it
    // shows up.
    const QStringList before = filesBelow(store.root());

    DesktopThumbnails desktop;
    const QImage picture = Thumbnail::fromFileSharing(photo, desktop);
    desktop.waitForWrites();

    // The unwritable cache must not change the picture, only the time spent trying to write it.
    QCOMPARE(picture, Thumbnail::fromFile(photo));
    QCOMPARE(filesBelow(store.root()), before);
}

void TestThumbnail::desktopCacheInTheHomeByDefault()
{
    KeyStoreFixture store;
    const QByteArray savedHome = qgetenv("HOME");
    // The guard puts HOME back and points XDG_CACHE_HOME at the store's cache again, even when a
    // QCOMPARE returns early, so later rows keep their environment.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(store.cacheHome()));
    });
    qputenv("HOME", QFile::encodeName(store.root()));
    qunsetenv("XDG_CACHE_HOME");
    // With XDG_CACHE_HOME unset, the folder falls back to .cache under HOME.
    QCOMPARE(DesktopThumbnails::folder(), store.root() + QStringLiteral("/.cache/thumbnails"));
    // A relative one is no base directory.
    qputenv("XDG_CACHE_HOME", "cache");
    QCOMPARE(DesktopThumbnails::folder(), store.root() + QStringLiteral("/.cache/thumbnails"));
}

QTEST_GUILESS_MAIN(TestThumbnail)
#include "tst_thumbnail.moc"
