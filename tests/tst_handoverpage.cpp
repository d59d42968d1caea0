// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Handing a key to any phone from the window, and taking keys back the same way: the way to the QR code whatever the
// device's links, the page with the codes as a phone's camera reads them from the screen (ZXing reads them from the
// window's picture), what the key's entry tells afterwards, and the keys given back through Debian's chromium. On an
// ordinary screen and on a phone's (ZRK_TEST_SCREEN=phone).
#include "devicechoice.h"
#include "keyhandover.h"
#include "keystore.h"
#include "phonenetwork.h"
#include "qpeapplication.h"
#include "testsupport.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cmath>
#include <memory>

namespace {

const QString visitorPhone = QStringLiteral("00:11:22:33:44:55");
const QString wifiJoinCode = QStringLiteral("WIFI:T:WPA;S:ZRK Stand;P:stand\\;1234;;");

// Phone mode is chosen only by the environment variable being exactly "phone"; any other value, or
// none, gives the ordinary screen.
bool onPhone()
{
    return qEnvironmentVariable("ZRK_TEST_SCREEN") == QLatin1String("phone");
}

// The device's hotspot and the venue's network both stand on the loopback address.
void networkReachable(bool reachable)
{
    const QHostAddress loopback(QHostAddress::LocalHost);
    PhoneNetwork::setForTesting(PhoneNetwork::TestNetwork {reachable
            ? QList<InterfaceAddress> {{QStringLiteral("eth0"), loopback}, {QStringLiteral("wlan0"), loopback}}
            : QList<InterfaceAddress>(),
        QStringLiteral("eth0")});
}

// Returns nullptr when no handover page is open, which tests use to check both that a page
// appeared and that Done or the timeout removed it.
QWidget *pageOf(const ZRKServer &window)
{
    return window.findChild<QWidget *>(QStringLiteral("handoverPage"));
}

QPushButton *qrCodeButton(const QWidget *dialog)
{
    return dialog->findChild<QPushButton *>(QStringLiteral("showQrCodeButton"));
}

// The window's picture as the screen shows it.
QImage picture(ZRKServer &window)
{
    // Pending events are handled first so that the grab shows the page as last laid out and
    // painted.
    QCoreApplication::processEvents();
    return window.grab().toImage();
}

quint16 portOf(const QUrl &url)
{
    // QUrl::port() gives -1 for a URL without a port, which this cast turns into 65535; the
    // handover URLs checked here always carry one.
    return quint16(url.port());
}

// Collects every label text under the page, including labels nested in layouts, so a check can
// look for one phrase among them.
QStringList wordsOn(const QWidget *page)
{
    QStringList words;
    for (const QLabel *label : page->findChildren<QLabel *>())
        words.append(label->text());
    return words;
}

// What Debian's chromium, as the visitor's phone, shows once it gave the files back through the page at url.
QJsonObject givenBackInBrowser(const QString &url, const QStringList &files)
{
    // The temporary directory is both HOME and the browser profile, so each run starts from an
    // empty profile and is deleted on return.
    QTemporaryDir browserHome;
    QProcess browser;
    browser.setProcessEnvironment(environmentWithHome(browserHome.path()));
    // Errors pass through to the test's own output, so only the script's standard output, the JSON
    // answer, is read back.
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Arguments are the mode "give-back", the page's URL, the profile directory, then each file to
    // pick, in order.
    browser.start(QStringLiteral("/usr/bin/python3"),
        QStringList {testScript(QStringLiteral("phone-browser.py")), QStringLiteral("give-back"), url,
            browserHome.filePath(QStringLiteral("profile"))}
            + files);
    // The window's event loop runs meanwhile: it serves the page.
    if (!browserHome.isValid() || !browser.waitForStarted()
        || !QTest::qWaitFor([&browser] { return browser.state() == QProcess::NotRunning; }, 90000)
        || browser.exitCode() != 0)
        return QJsonObject();
    // Reached only after a zero exit code. A failure on any of the earlier conditions returns an
    // empty object, so the callers' QCOMPAREs fail on missing values rather than hanging.
    const QByteArray output = browser.readAllStandardOutput();
    qInfo("chromium: %s", output.trimmed().constData());
    // Output that is not a JSON object gives a null document, whose object() is empty.
    return QJsonDocument::fromJson(output).object();
}

} // namespace

// Qt Test runs each private slot as a test, calling init before and cleanup after each one, and
// runs a test once per row of its _data slot.
class TestHandoverPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void deviceChoiceOffersQrCode_data();
    void deviceChoiceOffersQrCode();
    void withoutDeviceChoice_data();
    void withoutDeviceChoice();
    void handoverPage_data();
    void handoverPage();
    void closedBeforeFetched_data();
    void closedBeforeFetched();
    void beamAgainOffersQrCode();
    void giveBackQrButtonNeedsNetwork();
    void giveBackByQrCode();

private:
    // A key store with one photo.
    void makeStore();
    // The window over it, as the operator has it: maximized on a phone, else of that size.
    void showWindow(const QSize &size = QSize(800, 600));
    // Taps Send New Key for the photo, and in the device choice "Show a QR code".
    void sendByQrCode();
    // The KeyHandover under the open page, or nullptr if no page is open.
    KeyHandover *shownHandover() const;

    // The Bluetooth and network-manager objects live for the whole run and are only reset between
    // tests, while the store and window are rebuilt for each test.
    std::unique_ptr<StandInBluetooth> m_bluetooth;
    std::unique_ptr<StandInNetworkManager> m_networkManager;
    std::unique_ptr<KeyStoreFixture> m_store;
    std::unique_ptr<ZRKServer> m_window;
    // Path of the photo written by makeStore, expected to remain in the send list when nothing was
    // handed over.
    QString m_photo;
};

void TestHandoverPage::initTestCase()
{
    m_bluetooth = std::make_unique<StandInBluetooth>();
    // A failure here stops the whole run, since every test needs both services.
    QVERIFY2(m_bluetooth->error().isEmpty(), qPrintable(m_bluetooth->error()));
    m_networkManager = std::make_unique<StandInNetworkManager>();
    QVERIFY2(m_networkManager->error().isEmpty(), qPrintable(m_networkManager->error()));
}

void TestHandoverPage::init()
{
    failOnUnexpectedWarnings();
    m_bluetooth->reset();
    QVERIFY(m_networkManager->reset());
    // Each test starts with a reachable network; tests that need none call networkReachable(false)
    // again after this.
    networkReachable(true);
}

void TestHandoverPage::cleanup()
{
    // The window is destroyed before the store it was shown over.
    m_window.reset();
    m_store.reset();
    // Puts the lifetime back to 600000 ms, ten minutes, after closedBeforeFetched shortened it to
    // 1 or 60 seconds, so later tests start with the same lifetime.
    KeyHandover::setLifetimeForTesting(10 * 60 * 1000);
}

void TestHandoverPage::makeStore()
{
    m_store = std::make_unique<KeyStoreFixture>();
    m_photo = m_store->writePhoto(QStringLiteral("photo.jpg"), QSize(640, 480));
}

void TestHandoverPage::showWindow(const QSize &size)
{
    m_window = std::make_unique<ZRKServer>();
    // On a phone the requested size is ignored, which is why handoverPage_data gives an empty
    // QSize in phone mode.
    if (onPhone()) {
        m_window->showMaximized();
    } else {
        m_window->resize(size);
        m_window->show();
    }
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Row 0 is the photo from makeStore, so Send New Key acts on it.
    m_window->sendList->setCurrentRow(0);
}

void TestHandoverPage::sendByQrCode()
{
    // The first action opens the device choice, and the second presses its QR code button inside
    // it.
    handlingDeviceChoice(
        [this] { m_window->sendNewKeyButton->click(); }, [](DeviceChoice *choice) { qrCodeButton(choice)->click(); });
}

KeyHandover *TestHandoverPage::shownHandover() const
{
    const QWidget *page = pageOf(*m_window);
    // Callers that dereference the result must know a page is open; withoutDeviceChoice does so
    // only in rows where handedOver is true.
    return page ? page->findChild<KeyHandover *>() : nullptr;
}

void TestHandoverPage::deviceChoiceOffersQrCode_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::newRow("a network") << true;
    QTest::newRow("no network") << false;
}

void TestHandoverPage::deviceChoiceOffersQrCode()
{
    QFETCH(bool, reachable);

    networkReachable(reachable);
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(visitorPhone, QStringLiteral("Visitor Phone"), false));
    makeStore();
    showWindow();
    // The listing taken before the click shows at the end that cancelling the choice wrote and
    // moved nothing.
    const QStringList filesBefore = filesBelow(m_store->root());

    bool seen = false;
    handlingDeviceChoice([this] { m_window->sendNewKeyButton->click(); },
        [&](DeviceChoice *choice) {
            // Under the phones, whatever they are, and saying why when it cannot be used.
            const QPushButton *button = qrCodeButton(choice);
            QVERIFY(button);
            QCOMPARE(button->text(), QStringLiteral("Show a QR code"));
            // The button is always shown but is enabled exactly when a network is reachable, and
            // the explaining label exists only when it is not.
            QCOMPARE(button->isEnabled(), reachable);
            const auto *why = choice->findChild<QLabel *>(QStringLiteral("qrCodeUnreachable"));
            QCOMPARE(why != nullptr, !reachable);
            if (why)
                QCOMPARE(why->text(), QStringLiteral("No network that a phone can reach"));
            seen = true;
            // Rejecting closes the choice without choosing, so no page may open and no file may
            // move.
            choice->reject();
        });
    // QVERIFY inside the lambda only returns from the lambda, so this flag proves the checks
    // actually ran.
    QVERIFY(seen);
    QCOMPARE(filesBelow(m_store->root()), filesBefore);
    QVERIFY(!pageOf(*m_window));
}

void TestHandoverPage::withoutDeviceChoice_data()
{
    QTest::addColumn<bool>("bluetoothOff");
    QTest::addColumn<bool>("infrared");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("answer");
    // The boxes shown, each as its text, its informative text and its buttons, one line.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("handedOver");

    const QString qrCode = QStringLiteral("Show a QR code");
    // Each box is joined as text|informative|buttons; an empty informative text leaves "||", as in
    // "Bluetooth is off.||Turn Bluetooth On|Cancel|Show a QR code".
    const QString bluetoothOff = QStringLiteral("Bluetooth is off.||Turn Bluetooth On|Cancel|Show a QR code");
    QTest::newRow("Bluetooth off") << true << false << true << qrCode << QStringList {bluetoothOff} << true;
    // The QR button is still offered, but with no network the answer is Cancel and the informative
    // text names the reason, so nothing is handed over.
    QTest::newRow("Bluetooth off and no network")
        << true << false << false << QStringLiteral("Cancel")
        << QStringList {QStringLiteral(
               "Bluetooth is off.|No network that a phone can reach|Turn Bluetooth On|Cancel|Show a QR code")}
        << false;
    QTest::newRow("infrared") << false << true << true << qrCode
                              << QStringList {QStringLiteral(
                                     "Beam the key over infrared, or show a QR code for the phone's camera?||Beam "
                                     "over Infrared|Cancel|Show a QR code")}
                              << true;
    // With neither Bluetooth nor infrared but a network, no box is shown at all and the QR page
    // opens directly.
    QTest::newRow("a network alone") << false << false << true << QString() << QStringList() << true;
    // With no link and no network, a single box with only Ok explains both, and no page opens.
    QTest::newRow("nothing at all") << false << false << false << QString()
                                    << QStringList {Message::noLink
                                           + QStringLiteral("|Nor a network that a phone can reach for a QR code: "
                                                            "join a Wi-Fi network or start the device's hotspot.|Ok")}
                                    << false;
}

void TestHandoverPage::withoutDeviceChoice()
{
    QFETCH(bool, bluetoothOff);
    QFETCH(bool, infrared);
    QFETCH(bool, reachable);
    QFETCH(QString, answer);
    QFETCH(QStringList, shown);
    QFETCH(bool, handedOver);

    networkReachable(reachable);
    if (bluetoothOff)
        QVERIFY(m_bluetooth->addAdapter(false));
    FakeInfrared fakeInfrared;
    // The infrared device lives only for this test; its beams are checked at the end.
    fakeInfrared.setAvailable(infrared);
    makeStore();
    showWindow();
    const QStringList filesBefore = filesBelow(m_store->root());

    // answer is the button pressed in the box that appears; the collected messages are flattened
    // the same way as the expected rows.
    const QList<ShownMessage> messages = messagesDuring([this] { m_window->sendNewKeyButton->click(); }, answer);
    QStringList seen;
    for (const ShownMessage &message : messages)
        seen.append(QStringList {message.text, message.informativeText, message.buttons.join(QLatin1Char('|'))}.join(
            QLatin1Char('|')));
    QCOMPARE(seen, shown);
    QCOMPARE(pageOf(*m_window) != nullptr, handedOver);
    if (handedOver) {
        QCOMPARE(m_window->givenList->count(), 1);
        // The page's key is the one the given list now shows.
        QCOMPARE(shownHandover()->sentPath(), m_window->givenList->item(0)->text());
    } else {
        QCOMPARE(filesBelow(m_store->root()), filesBefore);
        // A cancelled send leaves the photo where it was.
        QCOMPARE(textsOf(m_window->sendList), QStringList {m_photo});
    }
    // Even in the infrared row nothing is beamed, because the QR code is chosen instead.
    QVERIFY(fakeInfrared.beams().isEmpty());
}

void TestHandoverPage::handoverPage_data()
{
    QTest::addColumn<bool>("hotspot");
    QTest::addColumn<QSize>("windowSize");

    if (onPhone()) {
        QTest::newRow("hotspot") << true << QSize();
        QTest::newRow("venue's network") << false << QSize();
        return;
    }
    // The sizes test the layout in every shape: a wide 780 x 360, a landscape 800 x 600, a tall
    // 480 x 800 and a square 600 x 600.
    QTest::newRow("hotspot, wide window") << true << QSize(780, 360);
    QTest::newRow("hotspot, landscape window") << true << QSize(800, 600);
    QTest::newRow("hotspot, tall window") << true << QSize(480, 800);
    QTest::newRow("hotspot, square window") << true << QSize(600, 600);
    QTest::newRow("venue's network") << false << QSize(800, 600);
}

void TestHandoverPage::handoverPage()
{
    QFETCH(bool, hotspot);
    QFETCH(QSize, windowSize);

    // The SSID and password given here are what the Wi-Fi code must encode, with the password's
    // ';' written as '\;' in wifiJoinCode.
    if (hotspot)
        QVERIFY(m_networkManager->addWifiConnection(
            QStringLiteral("wlan0"), QStringLiteral("ap"), QStringLiteral("ZRK Stand"), QStringLiteral("stand;1234")));
    QVERIFY(m_bluetooth->addAdapter());
    makeStore();
    showWindow(windowSize);
    sendByQrCode();

    // Issued as for a phone, and the page fills the window.
    QWidget *page = pageOf(*m_window);
    QVERIFY(page);
    QVERIFY(page->isVisible());
    QCOMPARE(page->geometry(), m_window->rect());
    // Issuing moves the photo out of the send list into the given list, and its file under
    // .sentKeys is the only file below the documents.
    QCOMPARE(m_window->sendList->count(), 0);
    QCOMPARE(m_window->givenList->count(), 1);
    const QString sentPath = m_window->givenList->item(0)->text();
    QCOMPARE(
        filesBelow(m_store->documents()), QStringList {QStringLiteral(".sentKeys/") + KeyStore::fileNameOf(sentPath)});
    const KeyHandover *handover = shownHandover();
    QCOMPARE(handover->sentPath(), sentPath);
    const QUrl url = handover->url();

    // The codes as a camera reads them from the screen, each at error correction M; the key's as large as asked.
    const auto *keyCode = page->findChild<QWidget *>(QStringLiteral("keyQrCode"));
    const auto *wifiCode = page->findChild<QWidget *>(QStringLiteral("wifiQrCode"));
    QVERIFY(keyCode);
    QCOMPARE(keyCode->toolTip(), url.toString());
    // The Wi-Fi code appears only when the device runs its hotspot; on the venue's network the
    // phone is expected to be on it already.
    QCOMPARE(wifiCode != nullptr, hotspot);
    QStringList expected {url.toString()};
    if (wifiCode) {
        QCOMPARE(wifiCode->toolTip(), wifiJoinCode);
        // Both lists are sorted before comparing, so the order in which the codes are read from
        // the picture does not matter.
        expected.prepend(wifiJoinCode);
    }
    QStringList read;
    for (const ReadQrCode &code : qrCodesIn(picture(*m_window))) {
        read.append(code.text);
        QCOMPARE(code.errorCorrection, QStringLiteral("M"));
        qInfo("read from the window: %s", qPrintable(code.text));
    }
    read.sort();
    expected.sort();
    QCOMPARE(read, expected);
    const QSize window = m_window->size();
    const int keySide = qMin(keyCode->width(), keyCode->height());
    // The key's code must have at least 60% of the window's shorter side: for 780 x 360 that is
    // ceil(0.6 * 360) = 216 pixels, and for 480 x 800 it is 288.
    QVERIFY2(keySide >= std::ceil(0.6 * qMin(window.width(), window.height())),
        qPrintable(QStringLiteral("a code of %1 in a window of %2 x %3")
                       .arg(keySide)
                       .arg(window.width())
                       .arg(window.height())));
    const QRect keyArea(keyCode->mapTo(page, QPoint()), keyCode->size());
    QVERIFY(page->rect().contains(keyArea));
    if (wifiCode) {
        const QRect wifiArea(wifiCode->mapTo(page, QPoint()), wifiCode->size());
        QVERIFY(page->rect().contains(wifiArea));
        // Both codes lie wholly on the page and do not overlap, so a camera can read each one
        // separately.
        QVERIFY(!wifiArea.intersects(keyArea));
    }
    QStringList words;
    for (const QLabel *label : page->findChildren<QLabel *>())
        words.append(label->text());
    QVERIFY(words.contains(QStringLiteral("Scan with the phone's camera, then tap Save")));
    QVERIFY(words.contains(KeyStore::fileNameOf(sentPath)));
    // The numbered steps appear only together with the Wi-Fi code.
    QCOMPARE(words.contains(QStringLiteral("1. Join the stand's Wi-Fi")), hotspot);
    QCOMPARE(words.contains(QStringLiteral("2. Open the key")), hotspot);

    // The phone saves the key: its entry and the page say so.
    const HttpReply photo = curl(QUrl(url.toString() + QLatin1Char('/') + KeyStore::fileNameOf(sentPath)));
    QCOMPARE(photo.status, 200);
    QCOMPARE(photo.body, readAll(sentPath));
    // QTRY waits because the window's event loop has to process the fetch before it records the
    // time.
    QTRY_VERIFY(!handover->fetchedAt().isNull());
    const QString handedOver = QStringLiteral("Handed over by QR code at ")
        + QLocale::c().toString(handover->fetchedAt(), QStringLiteral("hh:mm"));
    QCOMPARE(m_window->givenList->item(0)->toolTip(), handedOver);
    words.clear();
    for (const QLabel *label : page->findChildren<QLabel *>())
        words.append(label->text());
    QVERIFY(words.contains(handedOver));

    // Done: the window is back, and nothing listens any more.
    QVERIFY(!m_window->tabWidget->isEnabled());
    page->findChild<QPushButton *>(QStringLiteral("handoverDoneButton"))->click();
    QTRY_VERIFY(!pageOf(*m_window));
    QVERIFY(m_window->tabWidget->isEnabled());
    // An empty list means no address is listening on the page's port any more.
    QCOMPARE(addressesListeningOn(portOf(url)), QStringList());
    QCOMPARE(m_window->givenList->item(0)->toolTip(), handedOver);
}

void TestHandoverPage::closedBeforeFetched_data()
{
    QTest::addColumn<bool>("timeRunsOut");
    QTest::newRow("Done") << false;
    QTest::newRow("its time runs out") << true;
}

void TestHandoverPage::closedBeforeFetched()
{
    QFETCH(bool, timeRunsOut);

    // A 1000 ms lifetime expires well within the 10000 ms wait below, while the 60000 ms row has
    // to be closed with Done.
    KeyHandover::setLifetimeForTesting(timeRunsOut ? 1000 : 60000);
    QVERIFY(m_bluetooth->addAdapter());
    makeStore();
    showWindow();
    sendByQrCode();
    QWidget *page = pageOf(*m_window);
    QVERIFY(page);
    const QUrl url = shownHandover()->url();
    // Only the loopback address listens, since networkReachable(true) puts both interfaces there.
    QCOMPARE(addressesListeningOn(portOf(url)), QStringList {QStringLiteral("127.0.0.1")});
    // The page is fetched, as a link previewer would; the key is not.
    QCOMPARE(curl(url).status, 200);

    if (!timeRunsOut)
        page->findChild<QPushButton *>(QStringLiteral("handoverDoneButton"))->click();
    QTRY_VERIFY_WITH_TIMEOUT(!pageOf(*m_window), 10000);
    QCOMPARE(addressesListeningOn(portOf(url)), QStringList());
    // After closing, a request to the URL gets no answer at all, not merely an error status.
    QVERIFY(!curl(url).answered);
    QCOMPARE(
        m_window->givenList->item(0)->toolTip(), QStringLiteral("QR code closed before the phone fetched the key"));
}

void TestHandoverPage::beamAgainOffersQrCode()
{
    QVERIFY(m_bluetooth->addAdapter());
    makeStore();
    // A key that was already handed over; beaming it again must reuse this file.
    const QString sentPath =
        writeFileAt(m_store->sentKeys() + QStringLiteral("/zrk_42.key.jpg"), jpegBytes(QSize(64, 48)));
    showWindow();
    const QStringList filesBefore = filesBelow(m_store->root());

    // Tab 2 shows the given list, whose only row is that key.
    m_window->tabWidget->setCurrentIndex(2);
    m_window->givenList->setCurrentRow(0);
    handlingDeviceChoice(
        [this] { m_window->beamAgainButton->click(); }, [](DeviceChoice *choice) { qrCodeButton(choice)->click(); });

    // The same key, no other: nothing was issued or moved.
    QVERIFY(pageOf(*m_window));
    QCOMPARE(shownHandover()->sentPath(), sentPath);
    // Showing the QR code for a given key neither issues a new key nor moves any file.
    QCOMPARE(filesBelow(m_store->root()), filesBefore);
    const HttpReply page = curl(shownHandover()->url());
    QCOMPARE(page.status, 200);
    // The served page names the key's file.
    QVERIFY(page.body.contains("zrk_42.key.jpg"));
}

void TestHandoverPage::giveBackQrButtonNeedsNetwork()
{
    networkReachable(false);
    makeStore();
    showWindow();
    // Tab 1 holds the give-back button.
    m_window->tabWidget->setCurrentIndex(1);
    const auto *why = m_window->findChild<QLabel *>(QStringLiteral("giveBackQrUnreachable"));
    QVERIFY(why);
    QCOMPARE(m_window->giveBackQrButton->text(), QStringLiteral("Give Keys Back by QR Code"));
    QVERIFY(!m_window->giveBackQrButton->isEnabled());
    QVERIFY(why->isVisible());
    QCOMPARE(why->text(), QStringLiteral("No network that a phone can reach"));

    // A network comes while the tab shows.
    networkReachable(true);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->giveBackQrButton->isEnabled(), 10000);
    QVERIFY(!why->isVisible());
}

void TestHandoverPage::giveBackByQrCode()
{
    makeStore();
    const QByteArray keyPhoto = jpegBytes(QSize(64, 48), 3);
    writeFileAt(m_store->sentKeys() + QStringLiteral("/zrk_1804289383.key.jpg"), keyPhoto);
    showWindow();
    m_window->tabWidget->setCurrentIndex(1);
    m_window->giveBackQrButton->click();

    // The page fills the window, with the code as a camera reads it.
    QWidget *page = pageOf(*m_window);
    QVERIFY(page);
    QCOMPARE(page->geometry(), m_window->rect());
    QVERIFY(wordsOn(page).contains(QStringLiteral("Scan with the phone's camera, then choose the key photos")));
    const QString url = page->findChild<QWidget *>(QStringLiteral("keyQrCode"))->toolTip();
    // The code must be a loopback URL with a port, then /r/ followed by exactly 22 characters from
    // A-Z, a-z, 0-9, '_' and '-'.
    QVERIFY2(
        QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:[0-9]+/r/[A-Za-z0-9_-]{22}$")).match(url).hasMatch(),
        qPrintable(url));
    const QList<ReadQrCode> codes = qrCodesIn(picture(*m_window));
    QCOMPARE(codes.size(), 1);
    QCOMPARE(codes.constFirst().text, url);
    qInfo("read from the window: %s", qPrintable(url));

    // The visitor picks the key as Android saved it, and taps Give back.
    QTemporaryDir phone;
    // The phone's copy has the same bytes but a longer file name than the sent key; the answer at
    // 511 must still name zrk_1804289383.key.jpg.
    const QString saved = writeFileAt(phone.filePath(QStringLiteral("zrk_1804289383.key_031512.jpg")), keyPhoto);
    const QJsonObject shown = givenBackInBrowser(url, {saved});
    QCOMPARE(shown.value(QStringLiteral("title")).toString(), QStringLiteral("Give keys back"));
    // The page's file input accepts JPEG photos and .list or .txt text files.
    QCOMPARE(shown.value(QStringLiteral("accept")).toString(), QStringLiteral("image/jpeg,.jpg,.list,.txt,text/plain"));
    QCOMPARE(shown.value(QStringLiteral("button")).toString(), QStringLiteral("Give back"));
    QCOMPARE(shown.value(QStringLiteral("answers")).toArray().toVariantList(),
        QVariantList {QStringLiteral("zrk_1804289383.key.jpg taken back.")});
    QCOMPARE(shown.value(QStringLiteral("result")).toString(), QStringLiteral("1 key taken back."));

    // The window has its list at once, under the page, which tells the count.
    QTRY_VERIFY(wordsOn(page).contains(QStringLiteral("1 key taken back")));
    // The key taken back appears at once as a new .list file in the check list, named after the QR
    // code and a time of the form YYYY-MM-DD HH-MM.
    QTRY_COMPARE(m_window->checkList->count(), 1);
    const QListWidgetItem *entry = m_window->checkList->item(0);
    QVERIFY2(QRegularExpression(QStringLiteral("/QR code [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}\\.list$"))
                 .match(entry->text())
                 .hasMatch(),
        qPrintable(entry->text()));
    // The list holds one line per key taken back, each with the key's own file name.
    QCOMPARE(readAll(entry->text()), QByteArray("zrk_1804289383.key.jpg\n"));
    QVERIFY(statusTimePattern(QStringLiteral("from QR code at ")).match(statusOf(entry)).hasMatch());

    // Done: nothing listens any more, and the notice checks the list.
    page->findChild<QPushButton *>(QStringLiteral("handoverDoneButton"))->click();
    QTRY_VERIFY(!pageOf(*m_window));
    QCOMPARE(addressesListeningOn(portOf(QUrl(url))), QStringList());
    QVERIFY(!curl(QUrl(url)).answered);
    // Closing the page leaves one notice with the count, and checking it shows the prize message.
    QCOMPARE(noticesOf(*m_window), QStringList {QStringLiteral("QR code gave back 1 key.")});
    const QList<ShownMessage> verdict =
        messagesDuring([this] { visibleButton(*m_window, QStringLiteral("noticeCheck"))->click(); });
    QCOMPARE(verdict.size(), 1);
    QCOMPARE(verdict.constFirst().text, Message::prize);
}

// The application object that the program has, which draws for a finger on a handheld.
int main(int argc, char **argv)
{
    // The test object runs under the program's own application class, and qExec receives argc and
    // argv so Qt Test's command-line options, such as choosing a single test function, still
    // apply.
    QPEApplication app(argc, argv, QPEApplication::GuiClient);
    TestHandoverPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_handoverpage.moc"
