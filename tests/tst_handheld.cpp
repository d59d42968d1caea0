// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window on a phone's screen, 360 x 720 logical pixels at scale 2 (ZRK_TEST_SCREEN=phone, with the offscreen
// platform given such a screen), and on an ordinary desktop screen, where nothing may change.
#include "beamnotices.h"
#include "devicechoice.h"
#include "entrydelegate.h"
#include "qpeapplication.h"
#include "testsupport.h"
#include "thumbnail.h"
#include "touchstyle.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QBuffer>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointingDevice>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QScroller>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <cmath>

namespace {

// Only the exact value "phone" selects the phone branch in each test; an unset variable or any
// other value means the desktop expectations.
bool onPhone()
{
    return qEnvironmentVariable("ZRK_TEST_SCREEN") == QLatin1String("phone");
}

// Upright stripes and a gradient: blown up from half its size, the stripes' edges smear.
QByteArray stripedPhoto()
{
    // The gradient runs from top to bottom over the whole height, so rows differ from each other
    // while the stripes make sharp vertical edges.
    QImage image(1600, 1200, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(image.rect(), QLinearGradient(0, 0, 0, image.height()));
    // x runs 0, 100, …, 1500, giving 16 stripes 50 pixels wide, so half of every row is stripe.
    for (int x = 0; x < image.width(); x += 100)
        painter.fillRect(x, 0, 50, image.height(), QColor(200, 40, 40));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The JPEG bytes are what the fixture writes to disk, both as the deep photo and as the issued
    // key.
    image.save(&buffer, "JPEG", 95);
    return bytes;
}

// Root-mean-square difference of picture from the part of image at offset, in % of the full range.
double difference(const QImage &image, const QPoint &offset, const QImage &picture)
{
    // Squared differences of all three channels over every pixel are summed; dividing by 3·w·h
    // gives the mean square per channel, and its root (0–255) is scaled to percent. For example,
    // every channel off by 51 gives 20%. An empty picture makes this 0/0, which is NaN.
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = image.pixel(offset + QPoint(x, y));
            const QRgb q = picture.pixel(x, y);
            sum +=
                std::pow(qRed(p) - qRed(q), 2) + std::pow(qGreen(p) - qGreen(q), 2) + std::pow(qBlue(p) - qBlue(q), 2);
        }
    }
    return 100 * std::sqrt(sum / (3.0 * picture.width() * picture.height())) / 255;
}

// The place in area of image where picture matches best, and how well.
std::pair<QPoint, double> bestMatch(const QImage &image, const QRect &area, const QImage &picture)
{
    // 100 is the largest value difference can return, so the first place scoring below it replaces
    // the start. If the area is smaller than the picture, neither loop runs and a null point with
    // 100 comes back.
    std::pair<QPoint, double> best {QPoint(), 100};
    // QRect::bottom() is top + height − 1, hence the +1. For example, an area 44 high at top 0 and
    // a picture 40 high try y = 0..4. Every position is tried, so the cost is positions times
    // picture pixels.
    for (int y = area.top(); y + picture.height() <= area.bottom() + 1; ++y) {
        for (int x = area.left(); x + picture.width() <= area.right() + 1; ++x) {
            const double d = difference(image, QPoint(x, y), picture);
            // The strict comparison keeps the first of equal scores, which is the topmost one,
            // then the leftmost.
            if (d < best.second)
                best = {QPoint(x, y), d};
        }
    }
    return best;
}

QImage scaledTo(const QImage &image, const QSize &size)
{
    // The aspect ratio is ignored so the result has exactly the requested size. RGB32 matches the
    // format the grabbed viewport is converted to, so pixels compare channel for channel.
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestHandheld : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void windowFitsTheScreen();
    void manyNoticesLeaveTheControlsOnScreen();
    void deviceChoiceFitsTheScreen();
    void statusLineKeepsTheRowHeight();
    void fingerSizedTargets();
    void sharpThumbnails();
    void noListScrollsSideways();
    void dragScrollsTheList_data();
    void dragScrollsTheList();
    void verdictKeptOnOneLine();
    void elidedPath_data();
    void elidedPath();
    void elidedFileNameKeepsBothEnds();

private:
    QScreen *screen() const { return QGuiApplication::primaryScreen(); }
    // This is 2 on the phone screen and 1 on the desktop, as initTestCase insists.
    qreal ratio() const { return screen()->devicePixelRatio(); }
    // A key store of a photo in deep folders, a key list and an issued key, and the window over it, maximized.
    void showWindow();

    // The device choice's Bluetooth, and the window's agent, on buses of the test's own.
    std::unique_ptr<StandInBluetooth> m_bluetooth;
    // Made by showWindow or dragScrollsTheList and destroyed in cleanup, after the window.
    std::unique_ptr<KeyStoreFixture> m_store;
    std::unique_ptr<ZRKServer> m_window;
    // Made once: Qt keeps every touchscreen it is told of.
    std::unique_ptr<QPointingDevice> m_touchscreen;
    // This is the path writeFile returned; it is compared with list texts and loaded as the source
    // photo in sharpThumbnails.
    QString m_photo;
    QString m_key;
};

// This stops the run at once if the screen is not the one the run claims, so no test measures on
// the wrong geometry.
void TestHandheld::initTestCase()
{
    m_bluetooth = std::make_unique<StandInBluetooth>();
    QVERIFY2(m_bluetooth->error().isEmpty(), qPrintable(m_bluetooth->error()));
    if (onPhone()) {
        // A 360 × 720 logical screen at ratio 2 is 720 × 1440 device pixels.
        QCOMPARE(screen()->geometry().size(), QSize(360, 720));
        QCOMPARE(ratio(), 2.0);
    } else {
        QVERIFY(screen()->availableGeometry().width() > 600);
        QCOMPARE(ratio(), 1.0);
    }
}

void TestHandheld::init()
{
    // Any warning not announced as expected fails the test that prints it.
    failOnUnexpectedWarnings();
}

void TestHandheld::cleanup()
{
    // The window goes first, in the reverse of the order in which it was built over the store.
    m_window.reset();
    m_store.reset();
}

void TestHandheld::showWindow()
{
    // Each call makes a fresh store, so tests see no files from earlier tests.
    m_store = std::make_unique<KeyStoreFixture>();
    // The long, deep path is what the elision and no-sideways-scroll checks rely on.
    m_photo = m_store->writeFile(
        QStringLiteral("from the stand on saturday/camera roll/IMG_20260611_101500.jpg"), stripedPhoto());
    m_store->writeFile(QStringLiteral("visitors/anna.list"), QByteArrayLiteral("zrk_1650562712.key.jpg\n"));
    // This is the same file name that visitors/anna.list names, so the key list refers to an
    // issued key.
    m_key = writeFileAt(m_store->sentKeys() + QStringLiteral("/zrk_1650562712.key.jpg"), stripedPhoto());
    // The window is made only after all three files exist; the tests then expect one item in each
    // list.
    m_window = std::make_unique<ZRKServer>();
    m_window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestHandheld::windowFitsTheScreen()
{
    showWindow();
    const QRect available = screen()->availableGeometry();
    // The minimum size hint is the least the layout needs, so the window can fit without being
    // cut.
    QVERIFY2(m_window->minimumSizeHint().width() <= available.width(), "the window is wider than the screen");
    QVERIFY2(m_window->minimumSizeHint().height() <= available.height(), "the window is taller than the screen");
    // frameGeometry includes the title bar and borders, so the decorations must lie on the screen
    // too.
    QVERIFY(available.contains(m_window->frameGeometry()));
}

void TestHandheld::manyNoticesLeaveTheControlsOnScreen()
{
    showWindow();
    const QRect available = screen()->availableGeometry();
    const QRect tabsBefore = m_window->tabWidget->geometry();
    auto *notices = m_window->findChild<BeamNotices *>();
    // mapTo walks up the parent chain, so a widget nested at any depth is placed in the area's
    // coordinates before its whole rectangle is tested.
    const auto within = [](const QWidget *area, const QWidget *widget) {
        return area->rect().contains(QRect(widget->mapTo(area, QPoint(0, 0)), widget->size()));
    };
    // What is out of place, if anything: the tabs and every page's buttons stay on the screen, and the notice shown
    // keeps its buttons whole, however long its text.
    const auto misfit = [&]() -> QString {
        // Pending layout requests from add or tell are processed here, so the sizes measured are
        // the new ones.
        QCoreApplication::processEvents();
        if (m_window->minimumSizeHint().height() > available.height()
            || m_window->minimumSizeHint().width() > available.width())
            return QStringLiteral("the window needs more than the screen");
        if (!available.contains(m_window->frameGeometry()))
            return QStringLiteral("the window is off the screen");
        // The notices may take at most a quarter of the window. For example, a 680-high window
        // allows 170.
        if (notices->height() > m_window->height() / 4)
            return QStringLiteral("the notices take %1 of %2").arg(notices->height()).arg(m_window->height());
        if (!within(m_window.get(), m_window->tabWidget))
            return QStringLiteral("the tabs are off the window");
        const QList<QPushButton *> buttons = m_window->findChildren<QPushButton *>();
        for (const QPushButton *button : buttons) {
            // A button inside the tab widget counts as a page button; any other visible button is
            // taken to belong to the notices and must lie whole inside them.
            const bool onPage = m_window->tabWidget->isAncestorOf(button);
            if (onPage && !within(m_window->tabWidget, button))
                return button->objectName() + QStringLiteral(" is off its page");
            if (!onPage && button->isVisibleTo(m_window.get()) && !within(notices, button))
                return button->objectName() + QStringLiteral(" is cut");
        }
        return QString();
    };
    const QString failureText =
        QStringLiteral("Can't beam %1 to Visitor Phone (F0:99:B6:42:D3:E1).\nVisitor Phone answered but takes no files "
                       "over Bluetooth now: ask the visitor to allow receiving files, then beam again.");

    // The key names end in the digits 0–9, so each failure concerns a different file.
    for (int failure = 0; failure < 10; ++failure) {
        const QString key = QStringLiteral("zrk_18042893%1.key.jpg").arg(failure);
        notices->add(m_store->sentKeys() + QLatin1Char('/') + key, failureText.arg(key),
            QStringLiteral("org.bluez.obex.Error.Failed: Connection refused"));
        const QString wrong = misfit();
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("failure %1: ").arg(failure + 1) + wrong));
    }
    // Forty arrivals on top of ten failures make the 50 notices counted below.
    for (int arrival = 0; arrival < 40; ++arrival) {
        notices->tell(QStringLiteral("A key list arrived from Stranger %1.").arg(arrival),
            m_store->documents() + QStringLiteral("/stranger %1.list").arg(arrival));
        const QString wrong = misfit();
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("arrival %1: ").arg(arrival + 1) + wrong));
    }
    QCOMPARE(notices->count(), 50);
    qInfo("after 10 failures and 40 arrivals: window %d x %d (least %d high) on a screen %d x %d, notices %d high",
        m_window->width(), m_window->height(), m_window->minimumSizeHint().height(), available.width(),
        available.height(), notices->height());
    // However many notices arrive, the tabs' bottom edge stays where it was before any of them.
    QCOMPARE(m_window->tabWidget->geometry().bottom(), tabsBefore.bottom());

    // "49 more" lists them all; on a phone the list covers the window. Dismissing them all gives the tabs back
    // their room.
    QPushButton *more = visibleButton(*m_window, QStringLiteral("moreNotices"));
    QVERIFY(more);
    // One notice is shown, so 50 − 1 are left for the list.
    QCOMPARE(more->text(), QStringLiteral("49 more"));
    more->click();
    auto *list = m_window->findChild<QDialog *>(QStringLiteral("noticeList"));
    QVERIFY(list);
    QVERIFY(QTest::qWaitForWindowExposed(list));
    QCOMPARE(list->findChild<QListWidget *>()->count(), 50);
    if (onPhone())
        QCOMPARE(list->geometry(), m_window->geometry());
    QVERIFY(available.contains(list->frameGeometry()));
    list->findChild<QPushButton *>(QStringLiteral("dismissAllNotices"))->click();
    // The dialog goes away only once events are processed after the click, so QTRY polls until it
    // is gone.
    QTRY_VERIFY(!m_window->findChild<QDialog *>(QStringLiteral("noticeList")));
    QTRY_COMPARE(m_window->tabWidget->geometry(), tabsBefore);
    QVERIFY(!notices->isVisible());

    // In a window too short for the whole text, the text gives way to the buttons.
    m_window->resize(m_window->width(), 300);
    notices->add(m_photo, failureText.arg(QStringLiteral("zrk_1804289383.key.jpg")), QString());
    const QString wrong = misfit();
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("a short window: ") + wrong));
}

void TestHandheld::deviceChoiceFitsTheScreen()
{
    showWindow();
    QVERIFY(m_bluetooth->addAdapter());
    // The addresses end in 00 to 11, zero-padded to two digits. The last argument runs from −50
    // down to −61.
    for (int phone = 0; phone < 12; ++phone)
        QVERIFY(m_bluetooth->addDevice(QStringLiteral("F0:99:B6:42:D3:%1").arg(phone, 2, 10, QLatin1Char('0')),
            QStringLiteral("Galaxy A54 of a visitor with a long name"), false, -50 - phone));
    // The picture is twice the thumbnail's pixel size, with the screen's ratio set on it.
    QImage picture(Thumbnail::pixelSize(ratio()) * 2, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    picture.setDevicePixelRatio(ratio());
    DeviceChoice choice(QStringLiteral("zrk_1804289383.key.jpg"), picture, {}, m_window.get());
    choice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&choice));
    m_bluetooth->reset();

    const QRect available = screen()->availableGeometry();
    QVERIFY(available.contains(choice.frameGeometry()));
    QVERIFY(choice.minimumSizeHint().width() <= available.width());
    // On a phone it covers the window, the list of phones taking what the rest leaves; on a desktop the list shows a
    // crowd's phones without scrolling, as far as the screen has room.
    auto *devices = choice.findChild<QListWidget *>(QStringLiteral("devices"));
    if (onPhone())
        QCOMPARE(choice.geometry(), m_window->geometry());
    else
        QVERIFY(devices->verticalScrollBar()->maximum() == 0 || devices->height() >= available.height() / 2);
    devices->setCurrentRow(0);
    QCoreApplication::processEvents();
    const QList<QWidget *> widgets = choice.findChildren<QWidget *>();
    for (const QWidget *widget : widgets) {
        // Only direct children of the dialog are checked. Deeper widgets are placed by their own
        // layouts inside these.
        if (widget->isVisibleTo(&choice) && widget->parentWidget() == &choice)
            QVERIFY2(choice.rect().contains(widget->geometry()), qPrintable(widget->objectName()));
    }
    // The devices' long names must not widen the list past its viewport.
    QCOMPARE(devices->horizontalScrollBar()->maximum(), 0);
}

void TestHandheld::statusLineKeepsTheRowHeight()
{
    showWindow();
    // Page 2 holds givenList, whose single item is the issued key.
    m_window->tabWidget->setCurrentIndex(2);
    QListWidget *list = m_window->givenList;
    QListWidgetItem *key = list->item(0);
    QCoreApplication::processEvents();
    // This height is measured before any status is set, so it is the row's height without one.
    const int height = list->visualItemRect(key).height();
    const QImage without = list->viewport()->grab().toImage();

    key->setData(EntryDelegate::StatusRole, QStringLiteral("Not beamed to Visitor Phone: did not answer"));
    QCoreApplication::processEvents();

    QCOMPARE(list->visualItemRect(key).height(), height);
    QVERIFY2(height >= 2 * list->fontMetrics().lineSpacing(), "no room for the status under the path");
    // The grab must differ from the one taken before, which shows the status was drawn within the
    // same row height.
    QVERIFY(list->viewport()->grab().toImage() != without);
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
}

void TestHandheld::fingerSizedTargets()
{
    showWindow();
    QList<std::pair<QString, int>> heights;
    const QTabBar *tabs = m_window->tabWidget->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        // Tabs are measured by their tab rectangles, buttons by their widget height and lists by
        // their first row.
        heights.append({tabs->tabText(i), tabs->tabRect(i).height()});
        // Each page as the operator sees it, laid out.
        m_window->tabWidget->setCurrentIndex(i);
        QCoreApplication::processEvents();
        QWidget *page = m_window->tabWidget->widget(i);
        const QList<QPushButton *> buttons = page->findChildren<QPushButton *>();
        for (const QPushButton *button : buttons)
            heights.append({button->objectName(), button->height()});
        auto *list = page->findChild<QListWidget *>();
        QCOMPARE(list->count(), 1);
        heights.append({list->objectName(), list->visualItemRect(list->item(0)).height()});
        // A finger drags a list to scroll it; a mouse has its scroll bar.
        QCOMPARE(QScroller::hasScroller(list->viewport()), onPhone());
    }
    // The total is three tabs, seven buttons across the pages and three list rows.
    QCOMPARE(heights.size(), 3 + 7 + 3);
    // A standard message box checks that the touch sizing also reaches dialogs the window did not
    // build itself.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Message"), QStringLiteral("Can't move file."),
        QMessageBox::NoButton, m_window.get());
    box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    heights.append({QStringLiteral("a message's Ok"), box.buttons().constFirst()->height()});

    for (const auto &[target, height] : std::as_const(heights)) {
        const QString what = QStringLiteral("%1 is %2 high").arg(target).arg(height);
        // On the phone every target is at least a finger high; on the desktop every one is
        // strictly lower, so touch sizing never reaches the desktop.
        if (onPhone())
            QVERIFY2(height >= TouchStyle::fingerHeight, qPrintable(what));
        else
            QVERIFY2(height < TouchStyle::fingerHeight, qPrintable(what));
    }
}

void TestHandheld::sharpThumbnails()
{
    showWindow();
    // 33 × 22 logical pixels are 66 × 44 device pixels on the phone and 33 × 22 on the desktop.
    const QSize pixels = (QSizeF(33, 22) * ratio()).toSize();
    for (const QListWidget *list : {m_window->sendList, m_window->givenList}) {
        const QPixmap thumbnail = list->item(0)->data(Qt::DecorationRole).value<QPixmap>();
        QCOMPARE(thumbnail.size(), pixels);
        QCOMPARE(thumbnail.devicePixelRatio(), ratio());
    }
    // At ratio 1 the sharp and the blown-up pictures are the same scaling, so only the sizes are
    // worth checking.
    if (!onPhone())
        return;
    // As drawn, the thumbnail is the photo scaled straight to its pixels, not a smaller one blown up.
    const QImage photo(m_photo);
    const QImage sharp = scaledTo(photo, pixels);
    // This picture is scaled to the logical size first and then up to device pixels, which smears
    // the stripes' edges.
    const QImage blownUp = scaledTo(scaledTo(photo, QSize(33, 22)), pixels);
    const QImage drawn = m_window->sendList->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect row = m_window->sendList->visualItemRect(m_window->sendList->item(0));
    // The search area starts at the row's top-left in device pixels. It is twice the thumbnail's
    // width and the row's full height. For example, a row at the origin 30 high gives 132 × 60 on
    // the phone, which is 67 × 17 positions.
    const QRect rowPixels(row.topLeft() * ratio(), QSize(pixels.width() * 2, row.height() * ratio()));
    const auto [at, fromSharp] = bestMatch(drawn, rowPixels, sharp);
    // The blown-up picture is measured at the place where the sharp one matched best.
    const double fromBlownUp = difference(drawn, at, blownUp);
    // The drawn thumbnail must be less than a third as far from the sharp picture as from the
    // blown-up one.
    QVERIFY2(fromSharp < fromBlownUp / 3,
        qPrintable(
            QStringLiteral("%1% from the sharp picture, %2% from the blown-up one").arg(fromSharp).arg(fromBlownUp)));
}

void TestHandheld::noListScrollsSideways()
{
    showWindow();
    // Items keep their full paths as text even though drawing elides them.
    const QStringList expected[] = {{m_photo}, {m_store->documents() + QStringLiteral("/visitors/anna.list")}, {m_key}};
    const QListWidget *lists[] = {m_window->sendList, m_window->checkList, m_window->givenList};
    // Tabs 0, 1 and 2 show sendList, checkList and givenList in that order.
    for (int i = 0; i < 3; ++i) {
        m_window->tabWidget->setCurrentIndex(i);
        QCoreApplication::processEvents();
        QCOMPARE(lists[i]->horizontalScrollBar()->maximum(), 0);
        // Only the drawing is shortened.
        QCOMPARE(textsOf(lists[i]), expected[i]);
    }
}

void TestHandheld::dragScrollsTheList_data()
{
    // This column chooses whether touch events or mouse events are sent.
    QTest::addColumn<bool>("touch");
    // How far the finger or the mouse moves up while pressed, in logical pixels; 0 for the platform's drag distance
    // less one.
    QTest::addColumn<int>("distance");

    QTest::newRow("mouse drag") << false << 100;
    QTest::newRow("touch drag") << true << 100;
    QTest::newRow("mouse tap that moves a little") << false << 0;
    QTest::newRow("touch tap that moves a little") << true << 0;
}

void TestHandheld::dragScrollsTheList()
{
    QFETCH(bool, touch);
    QFETCH(int, distance);
    // Rows given 0 move exactly one pixel short of a drag.
    if (distance == 0)
        distance = QApplication::startDragDistance() - 1;

    // Sixty files, of 1000 to 1059 bytes, make the list long enough to scroll. The window is built
    // here instead of by showWindow.
    m_store = std::make_unique<KeyStoreFixture>();
    for (int i = 0; i < 60; ++i)
        m_store->writeFile(QStringLiteral("IMG_%1.jpg").arg(i), QByteArray(1000 + i, 'x'));
    m_window = std::make_unique<ZRKServer>();
    m_window->showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QListWidget *list = m_window->sendList;
    QWidget *viewport = list->viewport();
    // The press lands in the middle of the viewport, and the item found there is the one expected
    // to be selected.
    const QPoint start(viewport->width() / 2, viewport->height() / 2);
    QListWidgetItem *pressed = list->itemAt(start);
    const int scrolled = list->verticalScrollBar()->value();
    if (!m_touchscreen)
        m_touchscreen.reset(QTest::createTouchDevice());
    QPointingDevice *touchscreen = m_touchscreen.get();

    const auto press = [&] {
        if (touch)
            QTest::touchEvent(viewport, touchscreen).press(0, start, viewport);
        else
            QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    };
    const auto moveBy = [&](int moved) {
        const QPoint to = start - QPoint(0, moved);
        if (touch)
            QTest::touchEvent(viewport, touchscreen).move(0, to, viewport);
        else
            QTest::mouseMove(viewport, to);
    };
    press();
    // A press selects at once, on a phone as with a mouse.
    QCOMPARE(list->currentItem(), pressed);
    // The pointer moves in 5-pixel steps and then lands on the distance itself. For example, 100
    // gives moves at 5, 10, …, 95 and then 100.
    for (int moved = 5; moved < distance; moved += 5)
        moveBy(moved);
    moveBy(distance);
    // This is true only at or beyond the platform's drag distance, so the 0 rows are never drags.
    const bool drag = distance >= QApplication::startDragDistance();
    // Dragged by the pixel, and the selection is what it was before the drag.
    if (onPhone() && drag) {
        // The list follows the finger pixel for pixel. QTRY allows the scroller time to catch up.
        QTRY_COMPARE(list->verticalScrollBar()->value() - scrolled, distance);
        QCOMPARE(list->currentItem(), nullptr);
    } else {
        // The short wait gives any late scrolling a chance to show up before the unchanged value
        // is checked.
        QTest::qWait(50);
        QCOMPARE(list->verticalScrollBar()->value(), scrolled);
    }
    const QPoint end = start - QPoint(0, distance);
    if (touch)
        QTest::touchEvent(viewport, touchscreen).release(0, end, viewport);
    else
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
    // On a phone a tap is a tap, however it wavers; on a desktop the mouse takes the selection along, as it does in
    // the desktop's other programs.
    if (!onPhone())
        QCOMPARE(list->currentItem(), list->itemAt(end));
    else if (!drag)
        QCOMPARE(list->currentItem(), pressed);
}

void TestHandheld::verdictKeptOnOneLine()
{
    showWindow();
    m_window->tabWidget->setCurrentIndex(1);
    m_window->checkList->setCurrentRow(0);
    QStringList texts;
    int lines = 0;
    // The timer fires inside whatever event loop is running, so it can read and close a modal box
    // that opens while click() has not yet returned.
    QTimer poller;
    poller.setInterval(5);
    connect(&poller, &QTimer::timeout, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        texts.append(box->text());
        // The integer division counts whole lines. For example, a label 20 high with a line
        // spacing of 17 counts as 1.
        lines = label->height() / label->fontMetrics().lineSpacing();
        // Clicking the first button closes the box, which lets checkButton's click return.
        box->buttons().constFirst()->click();
    });
    poller.start();
    m_window->checkButton->click();
    // Exactly one box must have appeared, and its text must be Message::prize.
    QCOMPARE(texts, QStringList {Message::prize});
    QCOMPARE(lines, 1);
}

void TestHandheld::elidedPath_data()
{
    // The expected text also sets the width: elidedPath is given exactly the width of the expected
    // text.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    const QString key = QStringLiteral("/home/root/Documents/.sentKeys/zrk_16505627.key.jpg");
    // Given the full path's own width, nothing is cut.
    QTest::newRow("fits whole") << key << key;
    QTest::newRow("the folders nearest the name give way")
        << key << QStringLiteral("/home/root/Documents/\u2026/zrk_16505627.key.jpg");
    QTest::newRow("down to the first folders") << key << QStringLiteral("/home/root/\u2026/zrk_16505627.key.jpg");
    QTest::newRow("down to the root") << key << QStringLiteral("/\u2026/zrk_16505627.key.jpg");
    QTest::newRow("a photo in a sub-folder") << QStringLiteral("/home/root/Documents/camera/IMG_0001.jpg")
                                             << QStringLiteral("/home/root/\u2026/IMG_0001.jpg");
}

void TestHandheld::elidedPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);

    const QFontMetrics metrics(QApplication::font());
    // The result must equal the expected text exactly, not just fit the width.
    QCOMPARE(EntryDelegate::elidedPath(path, metrics, metrics.horizontalAdvance(expected)), expected);
}

// The width is narrower than the bare file name, so even the name itself must be shortened,
// keeping both its start and its extension around an ellipsis.
void TestHandheld::elidedFileNameKeepsBothEnds()
{
    const QFontMetrics metrics(QApplication::font());
    const QString name = QStringLiteral("zrk_16505627.key.jpg");
    for (const QString &path : QStringList {QStringLiteral("/home/root/Documents/.sentKeys/") + name, name}) {
        // For example, a name 150 pixels wide gives a width of 100.
        const int width = metrics.horizontalAdvance(name) * 2 / 3;
        const QString elided = EntryDelegate::elidedPath(path, metrics, width);
        QVERIFY2(elided.startsWith(QStringLiteral("zrk_1")) && elided.endsWith(QStringLiteral(".jpg"))
                && elided.contains(QChar(0x2026)),
            qPrintable(elided));
        // The elided text must also fit within the width it was given.
        QVERIFY(metrics.horizontalAdvance(elided) <= width);
    }
}

// The application object that the program has, which draws for a finger on a handheld.
int main(int argc, char **argv)
{
    // The application object exists before the test object, since the tests create widgets.
    QPEApplication app(argc, argv, QPEApplication::GuiClient);
    TestHandheld test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handheld.moc"
