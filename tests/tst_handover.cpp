// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "connectionguard.h"
#include "givenbackkeys.h"
#include "hotspot.h"
#include "incomingfolder.h"
#include "keyhandover.h"
#include "keystore.h"
#include "phonenetwork.h"
#include "qrcodegiveback.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <memory>

// A key handed over to a phone's browser, and keys given back from it: the network the device serves them on, the
// hotspot as NetworkManager tells it, and the server as curl and Debian's chromium talk to it, on the loopback address
// standing in for the network.
namespace {

// The issued key's number; pageAndDownload checks that the token never carries it, and refusals
// checks that asking for it in place of the token is answered 404.
const QString keyNumber = QStringLiteral("1804289383");
// The name the key photo has in the sent-keys folder. The page shows it, the download is saved
// under it, and the refusals rows build paths from it.
const QString keyName = QStringLiteral("zrk_1804289383.key.jpg");

// Replaces the addresses and default route that PhoneNetwork works from, for every handover opened
// afterwards in this process. init puts the loopback network back before each test, so a test that
// calls this changes only itself.
void serveOn(const QList<InterfaceAddress> &addresses, const QString &defaultRoute)
{
    PhoneNetwork::setForTesting(PhoneNetwork::TestNetwork {addresses, defaultRoute});
}

void serveOnLoopback()
{
    serveOn({{QStringLiteral("eth0"), QHostAddress(QHostAddress::LocalHost)}}, QStringLiteral("eth0"));
}

// "eth0=192.168.1.20" for the tables.
InterfaceAddress interfaceAddress(const QString &text)
{
    // A text without '=' leaves the address empty. The empty text of the "none" row in
    // addressChoice gives an empty interface name and a null QHostAddress, because value() returns
    // an empty string for a missing part.
    const QStringList parts = text.split(QLatin1Char('='));
    return {parts.value(0), QHostAddress(parts.value(1))};
}

// Everything the server sends for a request line, read until it closes the connection.
QByteArray rawAnswer(const QUrl &server, const QByteArray &requestLine)
{
    // A bare socket rather than curl, so the check sees exactly the bytes on the wire, including
    // whether anything follows the head of a HEAD answer.
    QTcpSocket client;
    client.connectToHost(server.host(), quint16(server.port()));
    // Only a Host header and the blank line that ends the request. No "Connection: close" is sent,
    // so the wait below ends only if the server closes by itself.
    client.write(requestLine + " HTTP/1.1\r\nHost: " + server.authority().toLatin1() + "\r\n\r\n");
    QByteArray answer;
    // Reads on each poll, for up to 10 s, because the answer may arrive in pieces. The wait ends
    // as soon as the socket reports the connection closed.
    const bool closed = QTest::qWaitFor(
        [&] {
            answer += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        10000);
    // A last readAll picks up bytes that came in with the close. On a timeout, a fixed text is
    // returned instead; it starts with no status line, so the caller's startsWith check fails and
    // prints it.
    return closed ? answer + client.readAll() : QByteArray("the server did not close the connection");
}

// The path on the server of url, in place of url's own.
QUrl onServerOf(const QUrl &url, const QString &path)
{
    // Keeps the scheme, host and port and drops the path.
    QUrl server = url;
    server.setPath(QString());
    // The path is joined as text and parsed with the rest of the URL, so a '?' in it starts a
    // query. The over-long request line row of refusals relies on this.
    return QUrl(server.toString() + path);
}

// Larger than what the server hands a connection at a time; made once.
QByteArray cameraPhoto()
{
    // Built on the first call and then reused. Each IssuedKey writes these same bytes and compares
    // the downloads against them.
    static const QByteArray photo = jpegBytes(QSize(2400, 1800), 7);
    return photo;
}

// An issued key with its handover, not yet open.
struct IssuedKey
{
    // Members are built in declaration order: the store first, then the path inside its sent-keys
    // folder, then the photo, then the handover with that path.
    KeyStoreFixture store;
    QString sentPath = store.sentKeys() + QLatin1Char('/') + keyName;
    QByteArray photo = cameraPhoto();
    KeyHandover handover {sentPath};

    // The photo is written only after the handover is constructed. The handover therefore exists
    // before its file does, and linkInPlaceOfThePhoto swaps the file between construction and
    // open().
    IssuedKey() { writeFileAt(sentPath, photo); }
    // Appends below to the handover URL as text. For example, "/preview.jpg" gives the token path
    // followed by /preview.jpg.
    QUrl url(const QString &below = QString()) const { return QUrl(handover.url().toString() + below); }
};

// The tests rely on equal arguments giving equal bytes: the stand writes keyPhoto(5) and
// keyPhoto(17) as sent keys, and sending keyPhoto(5) again is expected to be recognised as zrk_5.
// Arguments such as 40 or 100 upward are expected to match no sent key.
QByteArray keyPhoto(int key)
{
    return jpegBytes(QSize(64, 48), key);
}

// A stand that issued zrk_5 and zrk_17, with a give-back page for it, not yet open.
struct GiveBackStand
{
    // Declaration order matters here: keys must exist before giveBack is started from it.
    KeyStoreFixture store;
    GivenBackKeys keys;
    // The label "QR code" reappears at the start of the list file's name, which giveBackFiles
    // checks.
    QrCodeGiveBack giveBack {keys.startGiveBack(QStringLiteral("QR code"))};
    // Holds the file that curl reads each request body from.
    QTemporaryDir bodies;

    GiveBackStand()
    {
        // The sent keys are written after the give-back page exists but before any test opens it.
        store.writeFile(QStringLiteral(".sentKeys/zrk_5.key.jpg"), keyPhoto(5));
        store.writeFile(QStringLiteral(".sentKeys/zrk_17.key.jpg"), keyPhoto(17));
    }
    QUrl url(const QString &below = QString()) const { return QUrl(giveBack.url().toString() + below); }
    // curl sends bytes to url, as the body of a request of that method.
    HttpReply send(const QString &method, const QUrl &url, const QByteArray &bytes,
        const QStringList &arguments = QStringList()) const
    {
        // Every send overwrites the same file. With --data-binary and '@', curl sends the file's
        // bytes unchanged, and the extra arguments come last.
        const QString body = writeFileAt(bodies.filePath(QStringLiteral("body")), bytes);
        return curl(url,
            QStringList {QStringLiteral("-X"), method, QStringLiteral("--data-binary"), QLatin1Char('@') + body}
                + arguments);
    }
    HttpReply put(const QString &name, const QByteArray &bytes) const
    {
        // The name is placed straight after the page path. Refusal rows whose names need
        // percent-encoding build their URL themselves and call send instead.
        return send(QStringLiteral("PUT"), url(QLatin1Char('/') + name), bytes);
    }
    // The key lists in the document folder.
    QStringList lists() const
    {
        // Hidden is included so that a list whose name starts with a dot is counted too. Only
        // files ending in .list are counted.
        return QDir(store.documents()).entryList({QStringLiteral("*.list")}, QDir::Files | QDir::Hidden);
    }
};

// An answer as the give-back page shows it: its status, then its text.
QString told(const HttpReply &reply)
{
    // The body is trimmed: a 201 whose body is "zrk_5.key.jpg taken back." plus a newline gives
    // "201 zrk_5.key.jpg taken back.".
    return QString::number(reply.status) + QLatin1Char(' ') + QString::fromUtf8(reply.body).trimmed();
}

} // namespace

// QTest runs initTestCase once, then each private slot in declared order with init before it and
// cleanup after it. Each slot ending in _data supplies the rows for the slot of the same name, and
// that slot runs once per row.
class TestHandover : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void reachableAddress_data();
    void reachableAddress();
    void addressChoice_data();
    void addressChoice();
    void defaultRoute_data();
    void defaultRoute();
    void withoutNetwork();
    void wifiJoinCode_data();
    void wifiJoinCode();
    void hotspot_data();
    void hotspot();
    void pageAndDownload();
    void refusals_data();
    void refusals();
    void linkInPlaceOfThePhoto();
    void connectionLimit();
    void silentClientLetGo();
    void nothingListensOnceClosed_data();
    void nothingListensOnceClosed();
    void browserDownload();
    void giveBackPage();
    void giveBackFiles_data();
    void giveBackFiles();
    void giveBackRefusals_data();
    void giveBackRefusals();
    void twentyFilesAPage();
    void bodiesReadOneAtATime();

private:
    // Held by pointer so that both are created in initTestCase and live for the whole run. Members
    // are destroyed in reverse order, so the NetworkManager one goes before the buses it runs on.
    std::unique_ptr<StandInBluetooth> m_buses;
    std::unique_ptr<StandInNetworkManager> m_networkManager;
};

void TestHandover::initTestCase()
{
    // The buses that NetworkManager's stand-in runs on; Qt keeps its first connection to them.
    m_buses = std::make_unique<StandInBluetooth>();
    // An empty error text means the bus came up; otherwise the text becomes the failure message.
    QVERIFY2(m_buses->error().isEmpty(), qPrintable(m_buses->error()));
    m_networkManager = std::make_unique<StandInNetworkManager>();
    QVERIFY2(m_networkManager->error().isEmpty(), qPrintable(m_networkManager->error()));
}

void TestHandover::init()
{
    failOnUnexpectedWarnings();
    // The "no connection" row of hotspot expects no running hotspot. That holds only if this reset
    // undoes the Wi-Fi connections added by the rows before it.
    QVERIFY(m_networkManager->reset());
    // withoutNetwork and hotspot replace the network with serveOn, so each test starts again from
    // loopback.
    serveOnLoopback();
}

void TestHandover::cleanup()
{
    // Puts back the idle limit that silentClientLetGo shortens to 500 ms, and the lifetime that
    // nothingListensOnceClosed sets: 10 * 60 * 1000 ms is ten minutes. QTest calls cleanup after a
    // failed test function as well.
    ConnectionGuard::setIdleLimitForTesting(10000);
    KeyHandover::setLifetimeForTesting(10 * 60 * 1000);
}

// Of IPv4, only unicast addresses outside loopback and link-local are expected to be reachable,
// the public one included. Unspecified, multicast and broadcast are not. No IPv6 address counts,
// not even a global one.
void TestHandover::reachableAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("private network") << QStringLiteral("192.168.1.20") << true;
    QTest::newRow("NetworkManager's hotspot") << QStringLiteral("10.42.0.1") << true;
    QTest::newRow("public") << QStringLiteral("203.0.113.7") << true;
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << false;
    QTest::newRow("elsewhere in loopback") << QStringLiteral("127.1.2.3") << false;
    QTest::newRow("link-local, no DHCP") << QStringLiteral("169.254.10.20") << false;
    QTest::newRow("unspecified") << QStringLiteral("0.0.0.0") << false;
    QTest::newRow("multicast") << QStringLiteral("224.0.0.1") << false;
    QTest::newRow("broadcast") << QStringLiteral("255.255.255.255") << false;
    QTest::newRow("IPv6 global") << QStringLiteral("2001:db8::1") << false;
    QTest::newRow("IPv6 link-local") << QStringLiteral("fe80::1") << false;
}

void TestHandover::reachableAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, reachable);
    // A static check on the address alone, with no network set up for it.
    QCOMPARE(PhoneNetwork::isReachable(QHostAddress(address)), reachable);
}

// The rows give the order of choice: the hotspot's interface, then the default route's, then the
// first address in the list. With no address at all, nothing is chosen.
void TestHandover::addressChoice_data()
{
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("hotspot");
    QTest::addColumn<QString>("defaultRoute");
    QTest::addColumn<QString>("chosen");

    const QStringList venueAndHotspot {QStringLiteral("eth0=192.168.1.20"), QStringLiteral("wlan0=10.42.0.1")};
    QTest::newRow("the hotspot's before the default route's")
        << venueAndHotspot << QStringLiteral("wlan0") << QStringLiteral("eth0") << QStringLiteral("wlan0=10.42.0.1");
    QTest::newRow("the default route's without a hotspot")
        << venueAndHotspot << QString() << QStringLiteral("eth0") << QStringLiteral("eth0=192.168.1.20");
    // The hotspot is named, but no address in the list belongs to wlan0, so the choice falls back
    // to eth0.
    QTest::newRow("the default route's while the hotspot has no address")
        << QStringList {QStringLiteral("eth0=192.168.1.20")} << QStringLiteral("wlan0") << QStringLiteral("eth0")
        << QStringLiteral("eth0=192.168.1.20");
    // With neither a hotspot nor a default route, list order alone decides: usb0 comes first, so
    // eth0 is passed over.
    QTest::newRow("the first without a default route")
        << QStringList {QStringLiteral("usb0=192.168.7.2"), QStringLiteral("eth0=10.0.0.3")} << QString() << QString()
        << QStringLiteral("usb0=192.168.7.2");
    // An empty list is expected to give an empty interface and a null address, which is what
    // interfaceAddress makes of the empty expected text.
    QTest::newRow("none") << QStringList() << QStringLiteral("wlan0") << QStringLiteral("eth0") << QString();
}

void TestHandover::addressChoice()
{
    QFETCH(QStringList, addresses);
    QFETCH(QString, hotspot);
    QFETCH(QString, defaultRoute);
    QFETCH(QString, chosen);

    QList<InterfaceAddress> reachable;
    for (const QString &address : std::as_const(addresses))
        reachable.append(interfaceAddress(address));
    // Both the address and the interface name of the choice must match.
    const InterfaceAddress choice = PhoneNetwork::choose(reachable, hotspot, defaultRoute);
    QCOMPARE(choice.address, interfaceAddress(chosen).address);
    QCOMPARE(choice.interface, interfaceAddress(chosen).interface);
}

void TestHandover::defaultRoute_data()
{
    // The routes are given in the text form of /proc/net/route: a header line, then one
    // tab-separated row per route. The rows with Destination and Mask 00000000 are default routes.
    QTest::addColumn<QByteArray>("routes");
    QTest::addColumn<QString>("interface");

    // The header's spacing, with an extra space after Gateway and a double tab after Mask, is kept
    // as the file has it. The rows follow in the same column order.
    const QByteArray header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const QByteArray venueSubnet = "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
    const QByteArray venueDefault = "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    const QByteArray wifiDefault = "wlan0\t00000000\t012AA8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n";
    QTest::newRow("one default route") << header + venueSubnet + venueDefault << QStringLiteral("eth0");
    // The route with metric 600 comes first and the one with metric 100 second, and eth0 is
    // expected: the lower metric decides, not the order in the file.
    QTest::newRow("the lowest metric") << header + wifiDefault + venueDefault << QStringLiteral("eth0");
    QTest::newRow("no default route") << header + venueSubnet << QString();
    // The same row as venueDefault except that its Flags read 0002 where the others read 0003. No
    // interface is expected from it.
    QTest::newRow("a default route that is down")
        << header + "eth0\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"
        << QString();
    // A header with no rows under it gives no interface.
    QTest::newRow("no routes") << header << QString();
}

void TestHandover::defaultRoute()
{
    QFETCH(QByteArray, routes);
    QFETCH(QString, interface);
    // Parses the given text; no routes from the running system are read here.
    QCOMPARE(PhoneNetwork::defaultRouteInterface(routes), interface);
}

void TestHandover::withoutNetwork()
{
    // No address at all, although eth0 is still named as the default route.
    serveOn({}, QStringLiteral("eth0"));
    QVERIFY(!KeyHandover::phoneCanReach());
    IssuedKey key;
    // open() fails, and the reason is kept for failure() to report.
    QVERIFY(!key.handover.open());
    QCOMPARE(key.handover.failure(), QStringLiteral("No network that a phone can reach"));
    QVERIFY(!key.handover.isOpen());

    serveOnLoopback();
    // The check reads whatever network is current at the time, so it turns true again once an
    // address exists.
    QVERIFY(KeyHandover::phoneCanReach());
}

void TestHandover::wifiJoinCode_data()
{
    QTest::addColumn<QString>("ssid");
    QTest::addColumn<bool>("secured");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("code");

    // The code format is WIFI:, then T: for the security, S: for the name and P: for the key, each
    // part ended by ';', with one more ';' at the end.
    QTest::newRow("plain") << QStringLiteral("ZRK Stand") << true << QStringLiteral("stand1234")
                           << QStringLiteral("WIFI:T:WPA;S:ZRK Stand;P:stand1234;;");
    QTest::newRow("every special character")
        << QStringLiteral("a;b,c\"d:e\\f") << true << QStringLiteral("k;e,y\"s:\\")
        << QStringLiteral("WIFI:T:WPA;S:a\\;b\\,c\\\"d\\:e\\\\f;P:k\\;e\\,y\\\"s\\:\\\\;;");
    // Letters beyond ASCII pass through unescaped.
    QTest::newRow("beyond ASCII") << QStringLiteral("Café Stand") << true << QStringLiteral("clé")
                                  << QStringLiteral("WIFI:T:WPA;S:Café Stand;P:clé;;");
    // An open network gives T:nopass and no P part.
    QTest::newRow("open") << QStringLiteral("ZRK Stand") << false << QString()
                          << QStringLiteral("WIFI:T:nopass;S:ZRK Stand;;");
    // A secured network whose key is unknown gives no code at all, rather than a code without a
    // key.
    QTest::newRow("key not told") << QStringLiteral("ZRK Stand") << true << QString() << QString();
}

void TestHandover::wifiJoinCode()
{
    QFETCH(QString, ssid);
    QFETCH(bool, secured);
    QFETCH(QString, key);
    QFETCH(QString, code);
    // Fields are filled in the order interface, name, secured, key. The extra parentheses keep the
    // commas inside the braces from splitting the QCOMPARE macro's arguments.
    QCOMPARE((Hotspot {QStringLiteral("wlan0"), ssid, secured, key}.joinCode()), code);
}

void TestHandover::hotspot_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("joinCode");

    // Only mode "ap" counts as a hotspot. A joined network in infrastructure mode does not, even
    // with a key, and an empty mode adds no connection at all. An empty expected join code means
    // no hotspot is expected.
    QTest::newRow("access point with a key") << QStringLiteral("ap") << QStringLiteral("stand1234")
                                             << QStringLiteral("WIFI:T:WPA;S:ZRK Stand;P:stand1234;;");
    QTest::newRow("open access point") << QStringLiteral("ap") << QString()
                                       << QStringLiteral("WIFI:T:nopass;S:ZRK Stand;;");
    QTest::newRow("a joined network is no hotspot")
        << QStringLiteral("infrastructure") << QStringLiteral("venue-key") << QString();
    QTest::newRow("no connection") << QString() << QString() << QString();
}

void TestHandover::hotspot()
{
    QFETCH(QString, mode);
    QFETCH(QString, key);
    QFETCH(QString, joinCode);

    if (!mode.isEmpty())
        QVERIFY(m_networkManager->addWifiConnection(QStringLiteral("wlan0"), mode, QStringLiteral("ZRK Stand"), key));
    const std::optional<Hotspot> hotspot = Hotspot::running();
    // A hotspot is found exactly in the rows that expect a join code.
    QCOMPARE(hotspot.has_value(), !joinCode.isEmpty());
    if (hotspot) {
        QCOMPARE(hotspot->interface, QStringLiteral("wlan0"));
        QCOMPARE(hotspot->joinCode(), joinCode);
    }

    // The Wi-Fi code shows where the key is served on the hotspot, which comes before the default route's network.
    const QHostAddress loopback(QHostAddress::LocalHost);
    // Both interfaces are put on loopback so the server stays reachable. Where a hotspot runs on
    // wlan0, its address is chosen over the default route's eth0; in the other rows the handover
    // has no join code.
    serveOn({{QStringLiteral("eth0"), loopback}, {QStringLiteral("wlan0"), loopback}}, QStringLiteral("eth0"));
    IssuedKey issued;
    QVERIFY(issued.handover.open());
    QCOMPARE(issued.handover.wifiJoinCode(), joinCode);
}

void TestHandover::pageAndDownload()
{
    IssuedKey key;
    QVERIFY(key.handover.open());
    // The spy is made after open(), so it counts fetches only.
    const QSignalSpy fetched(&key.handover, &KeyHandover::fetched);

    // A random token of 128 bits, never the key's number.
    const QUrl url = key.handover.url();
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    // The port is not fixed; only a real one is required.
    QVERIFY(url.port() > 0);
    const QRegularExpressionMatch token =
        QRegularExpression(QStringLiteral("^/k/([A-Za-z0-9_-]{22})$")).match(url.path());
    QVERIFY2(token.hasMatch(), qPrintable(url.path()));
    QVERIFY(!token.captured(1).contains(keyNumber));
    // Twenty-two base64url characters carry 132 bits, and decoding them must give exactly 16
    // bytes, that is 128 bits.
    QCOMPARE(QByteArray::fromBase64(token.captured(1).toLatin1(), QByteArray::Base64UrlEncoding).size(), 16);

    // The page: the photo, the name and the link, nothing from elsewhere, no cookie. Reading it uses nothing up.
    for (int visit = 0; visit < 2; ++visit) {
        const HttpReply page = curl(key.url());
        QCOMPARE(page.status, 200);
        QCOMPARE(page.header("content-type"), QByteArray("text/html; charset=utf-8"));
        // This policy lets the page load no script and no content from anywhere else, images only
        // from its own origin, and inline styles.
        QCOMPARE(page.header("content-security-policy"),
            QByteArray("default-src 'none'; img-src 'self'; style-src 'unsafe-inline'"));
        QCOMPARE(page.header("set-cookie"), QByteArray());
        const QString html = QString::fromUtf8(page.body);
        QVERIFY(html.contains(QStringLiteral("<p>") + keyName + QStringLiteral("</p>")));
        // %2 appears twice, so the download attribute names the file exactly as the link's last
        // part does.
        QVERIFY(html.contains(
            QStringLiteral("<a href=\"%1/%2\" download=\"%2\">Save the key</a>").arg(url.path(), keyName)));
        QVERIFY(html.contains(QStringLiteral("<img src=\"%1/preview.jpg\"").arg(url.path())));
        // No "//" anywhere, so the page holds neither an absolute nor a scheme-relative link.
        QVERIFY2(!html.contains(QStringLiteral("//")), "the page names another site");
    }
    const HttpReply preview = curl(key.url(QStringLiteral("/preview.jpg")));
    QCOMPARE(preview.status, 200);
    QCOMPARE(preview.header("content-type"), QByteArray("image/jpeg"));
    const QImage previewImage = QImage::fromData(preview.body, "JPEG");
    // 800x600 is a third of the photo's 2400x1800 in each direction, keeping the 4:3 shape.
    QCOMPARE(previewImage.size(), QSize(800, 600));

    // Asking after the photo's size uses nothing up either; its bytes, whole, do.
    const QByteArray head = rawAnswer(url, "HEAD " + url.path().toLatin1() + '/' + keyName.toLatin1());
    QVERIFY2(head.startsWith("HTTP/1.1 200 OK\r\n"), head.constData());
    QVERIFY(head.contains(QByteArray("\r\nContent-Length: " + QByteArray::number(key.photo.size()) + "\r\n")));
    QVERIFY2(head.endsWith("\r\n\r\n"), "a body follows the head");
    // The HEAD request must not count as a fetch.
    QCOMPARE(fetched.count(), 0);
    const HttpReply photo = curl(key.url(QLatin1Char('/') + keyName));
    QCOMPARE(photo.status, 200);
    QCOMPARE(photo.header("content-type"), QByteArray("image/jpeg"));
    QCOMPARE(photo.header("content-disposition"), QByteArray("attachment; filename=\"") + keyName.toLatin1() + '"');
    QCOMPARE(photo.header("content-length"), QByteArray::number(key.photo.size()));
    QCOMPARE(photo.body, key.photo);
    // Polled, because the signal may come on a later turn of the event loop than the one that
    // finished sending.
    QTRY_COMPARE(fetched.count(), 1);
    // The signal's first argument is the fetch time, and it must equal fetchedAt().
    QCOMPARE(fetched.constFirst().constFirst().toDateTime(), key.handover.fetchedAt());
    QVERIFY(key.handover.fetchedAt().secsTo(QDateTime::currentDateTime()) < 60);

    // Used up: the page, the preview and the photo are gone, without a word of why.
    for (const QString &below : {QString(), QStringLiteral("/preview.jpg"), QString(QLatin1Char('/') + keyName)}) {
        const HttpReply gone = curl(key.url(below));
        QCOMPARE(gone.status, 404);
        QVERIFY(gone.body.isEmpty());
    }
    // The 404 answers above must not emit fetched a second time.
    QCOMPARE(fetched.count(), 1);
}

void TestHandover::refusals_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    // Whether closing the connection without an answer will do as well.
    QTest::addColumn<bool>("orClosed");

    const QString photo = QLatin1Char('/') + keyName;
    // Builds the curl arguments that set the request method.
    const auto method = [](const char *name) { return QStringList {QStringLiteral("-X"), QString::fromLatin1(name)}; };
    // A token of the right length that was never issued is refused in the same way as any unknown
    // path.
    QTest::newRow("another token") << QStringLiteral("/k/AAAAAAAAAAAAAAAAAAAAAA") << QStringList() << 404 << false;
    QTest::newRow("the key's number") << QStringLiteral("/k/") + keyNumber << QStringList() << 404 << false;
    QTest::newRow("the root") << QStringLiteral("/") << QStringList() << 404 << false;
    QTest::newRow("the browser's icon") << QStringLiteral("/favicon.ico") << QStringList() << 404 << false;
    // Under the right token, only the page, the preview and the photo's own name exist; another
    // key's name and a trailing slash are both 404.
    QTest::newRow("another key of this token")
        << QStringLiteral("{key}/zrk_1.key.jpg") << QStringList() << 404 << false;
    QTest::newRow("the page as a folder") << QStringLiteral("{key}/") << QStringList() << 404 << false;
    // --path-as-is keeps curl from removing "x/.." itself, so the server receives the dot segments
    // and must not resolve them to the photo.
    QTest::newRow("a way round to the photo")
        << QStringLiteral("{key}/x/..") + photo << QStringList {QStringLiteral("--path-as-is")} << 404 << false;
    QTest::newRow("POST") << QStringLiteral("{key}") << method("POST") << 405 << false;
    QTest::newRow("PUT") << QStringLiteral("{key}") + photo << method("PUT") << 405 << false;
    QTest::newRow("DELETE") << QStringLiteral("{key}") + photo << method("DELETE") << 405 << false;
    QTest::newRow("OPTIONS") << QStringLiteral("{key}") << method("OPTIONS") << 405 << false;
    QTest::newRow("a made-up method") << QStringLiteral("{key}") << method("BREW") << 405 << false;
    // A GET that carries a body is answered 413, and one whose body length is not given is
    // answered 411.
    QTest::newRow("a body where none goes")
        << QStringLiteral("{key}")
        << method("GET") + QStringList {QStringLiteral("--data-binary"), QStringLiteral("0123456789")} << 413 << false;
    QTest::newRow("a body of unknown length") << QStringLiteral("{key}")
                                              << method("GET")
            + QStringList {QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked"),
                QStringLiteral("--data-binary"), QStringLiteral("0123456789")}
                                              << 411 << false;
    QTest::newRow("a WebSocket") << QStringLiteral("{key}")
                                 << QStringList {QStringLiteral("-H"), QStringLiteral("Connection: Upgrade"),
                                        QStringLiteral("-H"), QStringLiteral("Upgrade: websocket"),
                                        QStringLiteral("-H"), QStringLiteral("Sec-WebSocket-Version: 13"),
                                        QStringLiteral("-H"),
                                        QStringLiteral("Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==")}
                                 << 400 << false;
    // 9000 characters, against the 8 KiB (8192 bytes) the row names, in a single header and then
    // in the request line. For these two rows, closing without an answer is accepted as well.
    QTest::newRow("headers over 8 KiB") << QStringLiteral(
        "{key}") << QStringList {QStringLiteral("-H"), QStringLiteral("X-Filler: ") + QString(9000, QLatin1Char('x'))}
                                        << 431 << true;
    QTest::newRow("a request line over 8 KiB")
        << QStringLiteral("{key}?") + QString(9000, QLatin1Char('x')) << QStringList() << 431 << true;
}

void TestHandover::refusals()
{
    QFETCH(QString, path);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(bool, orClosed);

    IssuedKey key;
    QVERIFY(key.handover.open());
    const HttpReply reply =
        curl(onServerOf(key.handover.url(), QString(path).replace(QStringLiteral("{key}"), key.handover.url().path())),
            arguments);
    // When the row allows it and no answer came, the status and body checks are skipped.
    if (!orClosed || reply.answered) {
        QCOMPARE(reply.status, status);
        QVERIFY(reply.body.isEmpty());
    }
    // Nothing was used up, and the server answers the next one.
    QVERIFY(key.handover.fetchedAt().isNull());
    QCOMPARE(curl(key.url()).status, 200);
}

void TestHandover::linkInPlaceOfThePhoto()
{
    IssuedKey key;
    // A file outside the sent-keys folder, reachable only through the link made below.
    const QString elsewhere = key.store.root() + QStringLiteral("/secret.jpg");
    writeFileAt(elsewhere, "not for the visitor");
    // The photo must go first, because QFile::link does not overwrite an existing file.
    QVERIFY(QFile::remove(key.sentPath));
    QVERIFY(QFile::link(elsewhere, key.sentPath));
    // The link is in place before the handover opens.
    QVERIFY(key.handover.open());

    const HttpReply photo = curl(key.url(QLatin1Char('/') + keyName));
    // Neither the photo nor the preview is served through the link, and nothing counts as fetched.
    QCOMPARE(photo.status, 404);
    QVERIFY(photo.body.isEmpty());
    QCOMPARE(curl(key.url(QStringLiteral("/preview.jpg"))).status, 404);
    QVERIFY(key.handover.fetchedAt().isNull());
}

void TestHandover::connectionLimit()
{
    IssuedKey key;
    QVERIFY(key.handover.open());
    const QUrl url = key.handover.url();

    // Eight clients that connect and say nothing hold every place.
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    // Each socket must be connected before the next one starts, so every one of the places is held
    // at the same time.
    for (int i = 0; i < ConnectionGuard::maxConnections; ++i) {
        silent.push_back(std::make_unique<QTcpSocket>());
        silent.back()->connectToHost(url.host(), quint16(url.port()));
        QTRY_COMPARE(silent.back()->state(), QAbstractSocket::ConnectedState);
    }
    // --max-time bounds the wait at 2 s; getting no answer at all is what shows the limit.
    QVERIFY(!curl(url, {QStringLiteral("--max-time"), QStringLiteral("2")}).answered);

    // One leaves, and the next is answered.
    silent.front()->abort();
    // No time limit here: once a place is free, the request must be served.
    QCOMPARE(curl(url).status, 200);
}

void TestHandover::silentClientLetGo()
{
    // The idle limit is shortened to 500 ms so the silent client below is let go quickly; cleanup
    // restores it.
    ConnectionGuard::setIdleLimitForTesting(500);
    IssuedKey key;
    QVERIFY(key.handover.open());
    const QUrl url = key.handover.url();

    QTcpSocket slow;
    slow.connectToHost(url.host(), quint16(url.port()));
    QTRY_COMPARE(slow.state(), QAbstractSocket::ConnectedState);
    // A request line broken off inside its headers, never finished.
    slow.write("GET " + url.path().toLatin1() + " HTTP/1.1\r\nHost: ");
    // The others are answered while it says nothing more, and then it is let go.
    QCOMPARE(curl(url).status, 200);
    // The silent client must be disconnected within 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(slow.state(), QAbstractSocket::UnconnectedState, 10000);
    // It was sent nothing at all, not even an error status, before being let go.
    QVERIFY(slow.readAll().isEmpty());
}

void TestHandover::nothingListensOnceClosed_data()
{
    QTest::addColumn<bool>("timeRunsOut");
    QTest::newRow("closed") << false;
    QTest::newRow("its time runs out") << true;
}

void TestHandover::nothingListensOnceClosed()
{
    QFETCH(bool, timeRunsOut);

    // The "closed" row uses 60 s, so the lifetime cannot run out while the test is still running.
    KeyHandover::setLifetimeForTesting(timeRunsOut ? 1500 : 60000);
    IssuedKey key;
    // The spy exists before open(), so every emission of closed is counted.
    const QSignalSpy closed(&key.handover, &KeyHandover::closed);
    QVERIFY(key.handover.open());
    const QUrl url = key.handover.url();
    // Only on the address that the code names, never on every address.
    QCOMPARE(addressesListeningOn(quint16(url.port())), QStringList {QStringLiteral("127.0.0.1")});

    // A client in the middle of its request is let go with it.
    QTcpSocket client;
    client.connectToHost(url.host(), quint16(url.port()));
    QTRY_COMPARE(client.state(), QAbstractSocket::ConnectedState);
    // In the other row, nothing is called and the 1.5 s lifetime must close the handover by
    // itself.
    if (!timeRunsOut)
        key.handover.close();
    // Closed exactly once, within 10 s, whichever way it came.
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, 10000);
    QVERIFY(!key.handover.isOpen());
    QCOMPARE(addressesListeningOn(quint16(url.port())), QStringList());
    QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
    // Once closed, the port neither listens nor answers, and the key was never fetched.
    QVERIFY(!curl(url).answered);
    QVERIFY(key.handover.fetchedAt().isNull());
    // A second close() must not emit closed again.
    key.handover.close();
    QCOMPARE(closed.count(), 1);
}

void TestHandover::browserDownload()
{
    IssuedKey key;
    QVERIFY(key.handover.open());
    // A temporary home, so the browser's profile and downloads stay out of the real home folder.
    QTemporaryDir browserHome;
    QVERIFY(browserHome.isValid());
    const QString downloads = browserHome.filePath(QStringLiteral("Downloads"));
    const QString profile = browserHome.filePath(QStringLiteral("profile"));
    QVERIFY(QDir().mkpath(downloads));

    QProcess browser;
    browser.setProcessEnvironment(environmentWithHome(browserHome.path()));
    // The browser's error output is passed through to the test log, while standard output is kept
    // for the JSON read below.
    browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    browser.start(QStringLiteral("/usr/bin/python3"),
        {testScript(QStringLiteral("phone-browser.py")), QStringLiteral("download"), key.handover.url().toString(),
            profile, downloads});
    QVERIFY2(browser.waitForStarted(), qPrintable(browser.errorString()));
    // Waits by polling instead of with waitForFinished: QTRY keeps the event loop turning, and the
    // handover's server in this process needs it to answer the browser. The limit is 90 s.
    QTRY_COMPARE_WITH_TIMEOUT(browser.state(), QProcess::NotRunning, 90000);
    QCOMPARE(browser.exitCode(), 0);
    const QByteArray output = browser.readAllStandardOutput();
    qInfo("chromium: %s", output.trimmed().constData());
    // The script reports on standard output, as one JSON object, what the browser saw and how the
    // download ended.
    const QJsonObject seen = QJsonDocument::fromJson(output).object();
    QCOMPARE(seen.value(QStringLiteral("title")).toString(), keyName);
    QCOMPARE(seen.value(QStringLiteral("link")).toString(), QStringLiteral("Save the key"));
    QCOMPARE(seen.value(QStringLiteral("suggestedFilename")).toString(), keyName);
    QCOMPARE(seen.value(QStringLiteral("state")).toString(), QStringLiteral("completed"));

    // Saved under its key name, byte for byte, and the handover knows the phone has it.
    QCOMPARE(QDir(downloads).entryList(QDir::Files), QStringList {keyName});
    QCOMPARE(readAll(downloads + QLatin1Char('/') + keyName), key.photo);
    // Polled, since the fetch time may be recorded after the browser has already exited.
    QTRY_VERIFY(!key.handover.fetchedAt().isNull());
}

void TestHandover::giveBackPage()
{
    GiveBackStand stand;
    QVERIFY(stand.giveBack.open());
    const QUrl url = stand.giveBack.url();
    QCOMPARE(url.host(), QStringLiteral("127.0.0.1"));
    // The give-back page lives under /r/ with a token of the same 22-character form as a key's.
    QVERIFY2(QRegularExpression(QStringLiteral("^/r/[A-Za-z0-9_-]{22}$")).match(url.path()).hasMatch(),
        qPrintable(url.path()));

    // The page: the picker and the button, and the page's own script from the device, nothing else, no cookie.
    const HttpReply page = curl(url);
    QCOMPARE(page.status, 200);
    QCOMPARE(page.header("content-type"), QByteArray("text/html; charset=utf-8"));
    // Unlike the key page, this policy allows a script and requests back to the page's own origin,
    // and nothing from elsewhere.
    QCOMPARE(page.header("content-security-policy"),
        QByteArray("default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'unsafe-inline'"));
    QCOMPARE(page.header("set-cookie"), QByteArray());
    const QString html = QString::fromUtf8(page.body);
    QVERIFY(html.contains(
        QStringLiteral(R"(<input id="files" type="file" multiple accept="image/jpeg,.jpg,.list,.txt,text/plain">)")));
    QVERIFY(html.contains(QStringLiteral(R"(<button id="giveBack" type="button">Give back</button>)")));
    QVERIFY(html.contains(QStringLiteral(R"(<script src="%1/give-back.js" defer></script>)").arg(url.path())));
    QVERIFY2(!html.contains(QStringLiteral("//")), "the page names another site");
    const HttpReply script = curl(stand.url(QStringLiteral("/give-back.js")));
    QCOMPARE(script.status, 200);
    QCOMPARE(script.header("content-type"), QByteArray("text/javascript; charset=utf-8"));
    // The script uploads the files with PUT, which is the method giveBackFiles uses.
    QVERIFY(script.body.contains("method: 'PUT'"));
    // Showing the page and its script writes no list.
    QVERIFY(stand.lists().isEmpty());
}

void TestHandover::giveBackFiles_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("contents");
    // Each answer as told(), in the order the files were sent.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QByteArray>("list");

    // Each row sends the files in order and gives each answer as told() prints it; the last column
    // is the list file's expected content, empty when no list should be written.
    QTest::newRow("a key photo under its own name")
        << QStringList {QStringLiteral("zrk_5.key.jpg")} << QByteArrayList {keyPhoto(5)}
        << QStringList {QStringLiteral("201 zrk_5.key.jpg taken back.")} << QByteArray("zrk_5.key.jpg\n");
    // A renamed copy is read back under its key's own name, and a photo under an unrelated gallery
    // name is still recognised as zrk_17 by its bytes.
    QTest::newRow("Android's name, and a key's bytes under the gallery's")
        << QStringList {QStringLiteral("zrk_5.key_031512.jpg"), QStringLiteral("IMG_20261211_130500.jpg")}
        << QByteArrayList {keyPhoto(5), keyPhoto(17)}
        << QStringList {QStringLiteral("201 zrk_5.key.jpg taken back."),
               QStringLiteral("201 zrk_17.key.jpg taken back.")}
        << QByteArray("zrk_5.key.jpg\nzrk_17.key.jpg\n");
    // A photo that matches no sent key is still answered 201, but nothing is listed.
    QTest::newRow("a photo that is no key")
        << QStringList {QStringLiteral("holiday.jpg")} << QByteArrayList {keyPhoto(40)}
        << QStringList {QStringLiteral("201 holiday.jpg: not a key given here.")} << QByteArray();
    // Every line that names a key as the check reads it, each key once; what names none is no key.
    QTest::newRow("a key list")
        << QStringList {QStringLiteral("keys.list.txt")}
        << QByteArrayList {"zrk_5.key.jpg\r\n  zrk_17.key_101010.jpg \nhello\n\nzrk_5.key (1).jpg\nzrk_99.key.txt\n"
                           "ZRK_6.KEY.JPG\n"}
        << QStringList {QStringLiteral("201 keys.list.txt: 3 keys taken back.")}
        << QByteArray("zrk_5.key.jpg\nzrk_17.key.jpg\nzrk_99.key.jpg\n");
    // "zrk_.key.jpg" has no number, so it names no key.
    QTest::newRow("a key list that names no key")
        << QStringList {QStringLiteral("notes.list")} << QByteArrayList {"hello\nzrk_.key.jpg\n"}
        << QStringList {QStringLiteral("201 notes.list: no key in it.")} << QByteArray();
    // zrk_17 arrives both as a photo and in a list, and appears once in the written list. The
    // list's answer still reports its one key.
    QTest::newRow("one key as a photo and in a list")
        << QStringList {QStringLiteral("zrk_17.key.jpg"), QStringLiteral("Schl\u00fcssel.list")}
        << QByteArrayList {keyPhoto(17), "zrk_17.key(2).jpg\n"}
        << QStringList {QStringLiteral("201 zrk_17.key.jpg taken back."),
               QStringLiteral("201 Schl\u00fcssel.list: 1 key taken back.")}
        << QByteArray("zrk_17.key.jpg\n");
}

void TestHandover::giveBackFiles()
{
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, contents);
    QFETCH(QStringList, answers);
    QFETCH(QByteArray, list);

    GiveBackStand stand;
    // A snapshot of the documents taken before the page opens, to compare against at the end.
    const QStringList documentsBefore = filesBelow(stand.store.documents());
    QVERIFY(stand.giveBack.open());
    QStringList answered;
    QByteArray keysTold;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const HttpReply reply = stand.put(names.at(i), contents.at(i));
        QCOMPARE(reply.header("content-type"), QByteArray("text/plain; charset=utf-8"));
        answered.append(told(reply));
        // Only the last reply's header is kept; it tells the total written for the whole page.
        keysTold = reply.header("keys-taken-back");
    }
    QCOMPARE(answered, answers);
    // Told once the keys are written: all files of the page in one list, and nothing else left behind.
    QCOMPARE(keysTold, QByteArray::number(list.count('\n')));
    const QStringList lists = stand.lists();
    QCOMPARE(lists.size(), list.isEmpty() ? 0 : 1);
    if (!list.isEmpty()) {
        // The list is named after the label the give-back was started with, followed by a date and
        // a time in hours and minutes.
        QVERIFY2(QRegularExpression(QStringLiteral("^QR code [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}\\.list$"))
                     .match(lists.constFirst())
                     .hasMatch(),
            qPrintable(lists.constFirst()));
        QCOMPARE(readAll(stand.store.documents() + QLatin1Char('/') + lists.constFirst()), list);
    }
    // Taking the new list out of the files found now must leave exactly the files from before.
    QStringList documentsAfter = filesBelow(stand.store.documents());
    for (const QString &written : lists)
        documentsAfter.removeOne(written);
    QCOMPARE(documentsAfter, documentsBefore);
}

void TestHandover::giveBackRefusals_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    // No body when negative.
    QTest::addColumn<qint64>("bodyBytes");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");

    const QString put = QStringLiteral("PUT");
    const QString get = QStringLiteral("GET");
    const qint64 small = 1000;
    const QString wrongToken = QStringLiteral("/r/AAAAAAAAAAAAAAAAAAAAAA");
    const QStringList asIs {QStringLiteral("--path-as-is")};
    // 1LL makes each size a qint64, the column's type. The photo row is 32 * 1024 * 1024 + 1 =
    // 33554433 bytes, one over its limit; the list row is likewise one byte over 1 MiB.
    QTest::newRow("a photo over 32 MiB") << put << QStringLiteral("{page}/big.jpg") << 32 * 1024 * 1024 + 1LL
                                         << QStringList() << 413;
    QTest::newRow("a key list over 1 MiB")
        << put << QStringLiteral("{page}/keys.list") << 1024 * 1024 + 1LL << QStringList() << 413;
    // Names that are neither a photo nor a list get 415. That includes a name ending in .list that
    // otherwise reads like a key photo.
    QTest::newRow("neither a photo nor a key list")
        << put << QStringLiteral("{page}/notes.pdf") << small << QStringList() << 415;
    QTest::newRow("a list named like a photo")
        << put << QStringLiteral("{page}/zrk_5.key.jpg.list") << small << QStringList() << 415;
    // An encoded slash, an encoded "..", kept by --path-as-is, and an encoded line break in the
    // name each get 400.
    QTest::newRow("a name with a folder")
        << put << QStringLiteral("{page}/x%2Fzrk_5.key.jpg") << small << QStringList() << 400;
    QTest::newRow("the parent folder's name") << put << QStringLiteral("{page}/%2E%2E") << small << asIs << 400;
    QTest::newRow("a line break in the name")
        << put << QStringLiteral("{page}/zrk_5.key%0A.jpg") << small << QStringList() << 400;
    QTest::newRow("another token") << put << wrongToken + QStringLiteral("/zrk_5.key.jpg") << small << QStringList()
                                   << 404;
    QTest::newRow("another token's page") << get << wrongToken << -1LL << QStringList() << 404;
    // The give-back token placed under the key handover's /k/ prefix.
    QTest::newRow("the token as a key's") << get << QStringLiteral("/k/{token}") << -1LL << QStringList() << 404;
    // Nothing can be fetched back from the give-back page.
    QTest::newRow("a file to fetch") << get << QStringLiteral("{page}/zrk_5.key.jpg") << -1LL << QStringList() << 404;
    // A folder level below the page, an empty name, and the page itself all get 404 for a PUT.
    QTest::newRow("a folder below the page")
        << put << QStringLiteral("{page}/x/zrk_5.key.jpg") << small << QStringList() << 404;
    QTest::newRow("no name") << put << QStringLiteral("{page}/") << small << QStringList() << 404;
    QTest::newRow("the page itself") << put << QStringLiteral("{page}") << small << QStringList() << 404;
    QTest::newRow("POST") << QStringLiteral("POST") << QStringLiteral("{page}/zrk_5.key.jpg") << small << QStringList()
                          << 405;
    QTest::newRow("DELETE") << QStringLiteral("DELETE") << QStringLiteral("{page}/zrk_5.key.jpg") << -1LL
                            << QStringList() << 405;
    // Qt's server never answers it: were it not answered here, curl would wait for longer than it may take.
    QTest::newRow("asking to continue") << put << QStringLiteral("{page}/holiday.jpg") << 2 * 1024 * 1024LL
                                        << QStringList {QStringLiteral("-H"), QStringLiteral("Expect: 100-continue"),
                                               QStringLiteral("--expect100-timeout"), QStringLiteral("50"),
                                               QStringLiteral("--max-time"), QStringLiteral("20")}
                                        << 201;
}

void TestHandover::giveBackRefusals()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(qint64, bodyBytes);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);

    GiveBackStand stand;
    QVERIFY(stand.giveBack.open());
    const QString page = stand.giveBack.url().path();
    const QUrl url = onServerOf(stand.giveBack.url(),
        QString(path)
            .replace(QStringLiteral("{page}"), page)
            .replace(QStringLiteral("{token}"), KeyStore::fileNameOf(page)));
    // A negative size sends a bare request with only the method; otherwise a body of that many 'x'
    // bytes is sent.
    const HttpReply reply = bodyBytes < 0 ? curl(url, QStringList {QStringLiteral("-X"), method} + arguments)
                                          : stand.send(method, url, QByteArray(bodyBytes, 'x'), arguments);
    QCOMPARE(reply.status, status);
    // Nothing was taken from a refused request, and the page answers the next one.
    QTRY_VERIFY(QDir(IncomingFolder::path()).isEmpty());
    QVERIFY(stand.lists().isEmpty());
    // The page stays open after a refusal.
    QCOMPARE(curl(stand.giveBack.url()).status, 200);
}

void TestHandover::twentyFilesAPage()
{
    GiveBackStand stand;
    QVERIFY(stand.giveBack.open());
    // Photo arguments from 101 upward match neither sent key, so each file is answered as no key.
    // The page is still counted as having taken every one.
    for (int file = 1; file <= QrCodeGiveBack::maxFiles; ++file) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(file);
        QCOMPARE(
            told(stand.put(name, keyPhoto(100 + file))), QStringLiteral("201 %1: not a key given here.").arg(name));
    }
    // The next is refused before its body is read, key or not.
    const HttpReply refused = stand.put(QStringLiteral("zrk_5.key.jpg"), keyPhoto(5));
    // A real key photo, refused with 403 and an empty body once the page has taken its maximum
    // number of files.
    QCOMPARE(refused.status, 403);
    QVERIFY(refused.body.isEmpty());
    QVERIFY(stand.lists().isEmpty());
    // Its body never reached the incoming folder.
    QVERIFY(QDir(IncomingFolder::path()).isEmpty());
}

void TestHandover::bodiesReadOneAtATime()
{
    GiveBackStand stand;
    QVERIFY(stand.giveBack.open());
    const QUrl url = stand.giveBack.url();

    // A photo of the largest size is on its way.
    const QByteArray large(ConnectionGuard::maxBodyBytesAtOnce, 'x');
    QTcpSocket first;
    first.connectToHost(url.host(), quint16(url.port()));
    QTRY_COMPARE(first.state(), QAbstractSocket::ConnectedState);
    first.write("PUT " + url.path().toLatin1() + "/big.jpg HTTP/1.1\r\nHost: " + url.authority().toLatin1()
        + "\r\nContent-Length: " + QByteArray::number(large.size()) + "\r\n\r\n");
    // Only the head and the first MiB are sent for now, so this upload stays unfinished.
    first.write(large.left(1024 * 1024));

    // Another waits for it, unread, and then has its turn.
    QTcpSocket second;
    second.connectToHost(url.host(), quint16(url.port()));
    QTRY_COMPARE(second.state(), QAbstractSocket::ConnectedState);
    const QByteArray photo = keyPhoto(5);
    // A complete upload of a key photo, sent while the first one is still under way.
    second.write("PUT " + url.path().toLatin1() + "/zrk_5.key.jpg HTTP/1.1\r\nHost: " + url.authority().toLatin1()
        + "\r\nContent-Length: " + QByteArray::number(photo.size()) + "\r\n\r\n" + photo);
    // Half a second with the event loop running, to give the server time to answer the second
    // upload if it were going to.
    QTest::qWait(500);
    // No answer and no list yet: the second body waits until the first is done.
    QCOMPARE(second.bytesAvailable(), 0);
    QVERIFY(stand.lists().isEmpty());

    // The rest of the first body, after which both uploads are answered.
    first.write(large.mid(1024 * 1024));
    QByteArray firstAnswer;
    // Up to 20 s for each answer, collecting what arrives on each poll.
    QTRY_VERIFY_WITH_TIMEOUT((firstAnswer += first.readAll()).contains("big.jpg: not a key given here."), 20000);
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += second.readAll()).contains("zrk_5.key.jpg taken back."), 20000);
    QVERIFY2(answer.startsWith("HTTP/1.1 201 Created\r\n"), answer.constData());
    // The key from the second upload is now written in the single list.
    QCOMPARE(stand.lists().size(), 1);
}

QTEST_GUILESS_MAIN(TestHandover)
#include "tst_handover.moc"
