// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keystore.h"
#include "testsupport.h"
#include "thumbnail.h"
#include "thumbnailcache.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QListWidget>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QTest>

namespace {

constexpr int photoCount = 60;

// Photos of noise, p00.jpg to p59.jpg, each a picture of its own.
void writePhotos(const KeyStoreFixture &store)
{
    for (int i = 0; i < photoCount; ++i)
        store.writePhoto(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), QSize(48, 32), i);
}

// The file names of the rows the list shows now, sorted.
QStringList namesInView(const QListWidget *list)
{
    QStringList names;
    for (int row = 0; row < list->count(); ++row) {
        if (list->visualItemRect(list->item(row)).intersects(list->viewport()->rect()))
            names.append(KeyStore::fileNameOf(list->item(row)->text()));
    }
    names.sort();
    return names;
}

QStringList sorted(QStringList names)
{
    names.sort();
    names.removeDuplicates();
    return names;
}

// Whether every row wholly in view shows a picture on the screen, as the window last drew itself: where a row waits for
// its picture, the place of the picture holds the list's background alone, where a photo of noise has many colours. At
// a scale, the offscreen platform hands over only the window's top left part, as many pixels as the window has
// logical ones: the rows there are looked at.
bool picturesShownInView(const ZRKServer &window, const QListWidget *list)
{
    const QImage screen = window.screen()->grabWindow(window.winId(), 0, 0, window.width(), window.height()).toImage();
    const qreal ratio = screen.devicePixelRatio();
    int rowsSeen = 0;
    for (int row = 0; row < list->count(); ++row) {
        const QRect rect = list->visualItemRect(list->item(row));
        const QPoint topLeft = list->viewport()->mapTo(&window, rect.topLeft());
        const QRect picture(QPointF(topLeft * ratio).toPoint(), (QSizeF(Thumbnail::size()) * ratio).toSize());
        if (!list->viewport()->rect().contains(rect) || !screen.rect().contains(picture))
            continue;
        QSet<QRgb> colours;
        for (int y = picture.top(); y < picture.bottom(); ++y) {
            for (int x = picture.left(); x < picture.right(); ++x)
                colours.insert(screen.pixel(x, y));
        }
        if (colours.size() < 20)
            return false;
        ++rowsSeen;
    }
    return rowsSeen > 0;
}

// The window sized so that its Send list shows a few of its rows.
void showWithFewRows(ZRKServer &window)
{
    window.resize(480, 360);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

// Scrolls the list to value and draws it there at once, as the next update would, so that the screen shows where it
// stands.
void scrollTo(QListWidget *list, int value)
{
    list->verticalScrollBar()->setValue(value);
    list->viewport()->repaint();
}

} // namespace

class TestEntryPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void rowsShownGetPicturesOffTheWindowsThread();
    void rowsFarAwayLetGoAndMadeAgain();
    void pictureAskedForIsMadeThen_data();
    void pictureAskedForIsMadeThen();
};

void TestEntryPictures::init()
{
    failOnUnexpectedWarnings();
}

void TestEntryPictures::rowsShownGetPicturesOffTheWindowsThread()
{
    KeyStoreFixture store;
    writePhotos(store);
    const int madeHere = ThumbnailCache::madeOnThisThread();
    OpenedFiles opened(store.documents());
    ZRKServer window;
    QCOMPARE(window.sendList->count(), photoCount);
    QCOMPARE(opened.names(), QStringList());

    showWithFewRows(window);
    const QStringList firstRows = namesInView(window.sendList);
    QVERIFY(firstRows.size() < photoCount / 3);
    QTRY_VERIFY(picturesShownInView(window, window.sendList));
    QCOMPARE(opened.names(), firstRows);

    scrollTo(window.sendList, window.sendList->verticalScrollBar()->maximum());
    const QStringList lastRows = namesInView(window.sendList);
    QTRY_VERIFY(picturesShownInView(window, window.sendList));
    // Only the rows shown: those scrolled past were never drawn.
    QCOMPARE(opened.names(), sorted(firstRows + lastRows));
    QCOMPARE(ThumbnailCache::madeOnThisThread(), madeHere);
}

void TestEntryPictures::rowsFarAwayLetGoAndMadeAgain()
{
    // Room for some three screens of rows.
    ThumbnailCache::setMaxBytesForTesting(24
        * (Thumbnail::pixelSize(qApp->devicePixelRatio()).width()
                * Thumbnail::pixelSize(qApp->devicePixelRatio()).height() * 4
            + 256));
    const auto restoreBound = qScopeGuard([] { ThumbnailCache::setMaxBytesForTesting(ThumbnailCache::maxBytes); });
    KeyStoreFixture store;
    writePhotos(store);
    const int madeHere = ThumbnailCache::madeOnThisThread();
    ZRKServer window;
    showWithFewRows(window);
    const QStringList firstRows = namesInView(window.sendList);
    QTRY_VERIFY(picturesShownInView(window, window.sendList));
    // Page by page to the end: the pictures of the rows far above give way to those drawn since.
    QScrollBar *scrollBar = window.sendList->verticalScrollBar();
    while (scrollBar->value() < scrollBar->maximum()) {
        scrollTo(window.sendList, scrollBar->value() + scrollBar->pageStep());
        QTRY_VERIFY(picturesShownInView(window, window.sendList));
    }
    OpenedFiles opened(store.documents());

    scrollTo(window.sendList, 0);

    QTRY_VERIFY(picturesShownInView(window, window.sendList));
    QCOMPARE(opened.names(), firstRows);
    QCOMPARE(ThumbnailCache::madeOnThisThread(), madeHere);
}

void TestEntryPictures::pictureAskedForIsMadeThen_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("picture");

    QTest::newRow("photo") << "beach.jpg" << jpegBytes(QSize(90, 60)) << true << true;
    QTest::newRow("not a picture") << "notes.jpg" << QByteArray("notes") << true << false;
    // A key list is never opened for a picture, wherever it is listed.
    QTest::newRow("key list named like a photo") << "visitor.list.jpg" << jpegBytes(QSize(90, 60)) << false << false;
}

void TestEntryPictures::pictureAskedForIsMadeThen()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, read);
    QFETCH(bool, picture);

    KeyStoreFixture store;
    store.writeFile(file, bytes);
    ZRKServer window;
    QCOMPARE(window.sendList->count(), 1);
    OpenedFiles opened(store.documents());

    // Never drawn: the window was never shown.
    const QVariant asked = window.sendList->item(0)->data(Qt::DecorationRole);

    QCOMPARE(opened.names(), read ? QStringList {file} : QStringList());
    QCOMPARE(asked.isValid(), picture);
    if (!picture)
        return;
    const QImage image = asked.value<QImage>();
    const qreal ratio = window.sendList->devicePixelRatioF();
    QCOMPARE(image.size(), Thumbnail::pixelSize(ratio));
    QCOMPARE(image.devicePixelRatio(), ratio);
    QCOMPARE(image.deviceIndependentSize(), QSizeF(33, 22));
}

QTEST_MAIN(TestEntryPictures)
#include "tst_entrypictures.moc"
