// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Draws the pictures of the README: the window over a demo key store, one PNG per tab, and, over stand-in Bluetooth
// devices, the choice of the device that gets a key, a failed beam's notice and the question when Bluetooth is off;
// then, with the device running a stand-in hotspot, the page that hands a key to a phone by QR code.
// With --phone, on a phone's screen (a small one, which the caller gives the platform): the window fills the
// screen, and the pictures' names begin with "phone-".
#include "beamnotices.h"
#include "demokeystore.h"
#include "devicechoice.h"
#include "ir.h"
#include "keybeams.h"
#include "keyhandover.h"
#include "keystore.h"
#include "phonenetwork.h"
#include "qpeapplication.h"
#include "testsupport.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QDir>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// The demo store lies in a temporary folder; the entries show the paths the operator sees on the device. Their
// pictures are made first, from the files where they are.
void showDevicePaths(QListWidget *list, const QString &demoFolder)
{
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        item->data(Qt::DecorationRole);
        if (item->text().startsWith(demoFolder))
            item->setText(QStringLiteral("/home/root/Documents") + item->text().mid(demoFolder.size()));
    }
}

bool save(QWidget &widget, const QString &path)
{
    QApplication::processEvents();
    const bool saved = widget.grab().save(path);
    if (!saved)
        qCritical("cannot write %s", qPrintable(path));
    return saved;
}

bool saveTab(ZRKServer &window, int index, const QString &path)
{
    window.tabWidget->setCurrentIndex(index);
    return save(window, path);
}

const QString annasPhone = QStringLiteral("5C:F3:70:8A:21:04");
const QString galaxy = QStringLiteral("F0:99:B6:42:D3:6A");
// Its owner has Bluetooth off: BlueZ's "Host is down".
const QString goneAway = QStringLiteral("F0:99:B6:42:D3:E1");
// Its owner has not tapped Accept yet.
const QString waiting = QStringLiteral("3C:28:6D:A0:19:DD");

// Phones in range at different distances, two of one model, and one known device out of range, on a stand-in BlueZ.
bool addDemoDevices(StandInBluetooth &bluetooth)
{
    return bluetooth.error().isEmpty() && bluetooth.addAdapter()
        && bluetooth.addDevice(annasPhone, QStringLiteral("Anna's phone"), true, -48)
        && bluetooth.addDevice(QStringLiteral("A4:C1:38:0B:7E:19"), QStringLiteral("Stand tablet"), true, -71)
        && bluetooth.addDevice(galaxy, QStringLiteral("Galaxy A54"), false, -60)
        && bluetooth.addDevice(QStringLiteral("58:A6:39:11:C4:02"), QStringLiteral("Galaxy A54"), false, -77)
        && bluetooth.addDevice(waiting, QStringLiteral("Pixel 8"), false, -66)
        && bluetooth.addDevice(goneAway, QStringLiteral("Visitor Phone"), false, -83)
        && bluetooth.addDeviceOutOfRange(QStringLiteral("00:1A:7D:DA:71:13"), QStringLiteral("Stranger Speaker"));
}

// Issues a key for the first photo to the device of that address; waits for its beam to end unless told otherwise.
enum class Wait { ForEnd, No };
bool issueTo(ZRKServer &window, const QString &address, Wait wait = Wait::ForEnd)
{
    window.sendList->setCurrentRow(0);
    devicesChosenDuring(address, [&window] { window.sendNewKeyButton->click(); });
    return wait == Wait::No || QTest::qWaitFor([&window] { return window.findChildren<Ir *>().isEmpty(); }, 30000);
}

// The choice for the next key as the operator sees it, the device of that address picked, and then cancelled.
bool saveDeviceChoice(ZRKServer &window, const QString &address, bool phone, const QString &path)
{
    bool saved = false;
    window.sendList->setCurrentRow(0);
    handlingDeviceChoice([&window] { window.sendNewKeyButton->click(); },
        [&](DeviceChoice *choice) {
            auto *devices = choice->findChild<QListWidget *>(QStringLiteral("devices"));
            for (int row = 0; row < devices->count(); ++row) {
                if (devices->item(row)->data(Qt::UserRole).toString() != address)
                    continue;
                devices->setCurrentRow(row);
                if (!phone)
                    choice->resize(340, 460);
                saved = save(*choice, path);
                choice->reject();
            }
        });
    return saved;
}

// The question is grabbed while it is open, and then cancelled.
bool saveBluetoothOffQuestion(ZRKServer &window, StandInBluetooth &bluetooth, const QString &path)
{
    bool saved = false;
    if (!bluetooth.setPowered(false))
        return false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        saved = save(*box, path);
        box->reject();
    });
    poll.start(20);
    window.sendList->setCurrentRow(0);
    window.sendNewKeyButton->click();
    return saved && bluetooth.setPowered(true);
}

// A key handed over by QR code on the device's hotspot (a stand-in NetworkManager's, served on the loopback address):
// the page is grabbed while it shows, and then closed.
bool saveHandoverPage(ZRKServer &window, const QString &path)
{
    StandInNetworkManager networkManager;
    if (!networkManager.error().isEmpty()
        || !networkManager.addWifiConnection(
            QStringLiteral("wlan0"), QStringLiteral("ap"), QStringLiteral("ZRK Stand"), QStringLiteral("t-shirt-2026")))
        return false;
    window.tabWidget->setCurrentIndex(0);
    window.sendList->setCurrentRow(0);
    handlingDeviceChoice([&window] { window.sendNewKeyButton->click(); },
        [](DeviceChoice *choice) { choice->findChild<QPushButton *>(QStringLiteral("showQrCodeButton"))->click(); });
    auto *page = window.findChild<QWidget *>(QStringLiteral("handoverPage"));
    if (!page || !page->findChild<QWidget *>(QStringLiteral("wifiQrCode")))
        return false;
    const bool saved = save(window, path);
    page->findChild<QPushButton *>(QStringLiteral("handoverDoneButton"))->click();
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QPEApplication app(argc, argv, QPEApplication::GuiClient);
    const bool phone = argc == 3 && qstrcmp(argv[1], "--phone") == 0;
    if (argc != 2 && !phone) {
        qCritical("usage: zrk-screenshots [--phone] OUTPUT-FOLDER");
        return 2;
    }
    const QDir output(QString::fromLocal8Bit(argv[argc - 1]));
    const QString prefix = phone ? QStringLiteral("phone-") : QString();
    QTemporaryDir demo;
    const QString documents = demo.path() + QStringLiteral("/Documents");
    if (!demo.isValid() || !DemoKeyStore::fill(documents) || !output.mkpath(QStringLiteral("."))) {
        qCritical("cannot write the demo key store or the output folder");
        return 1;
    }
    KeyStore::setDocumentFolderForTesting(documents);

    // Before the window: Qt keeps its first connection to each bus.
    StandInBluetooth bluetooth;
    // A network that phones reach, on the loopback address, so that the choices offer the QR code as at a stand.
    PhoneNetwork::setForTesting(
        PhoneNetwork::TestNetwork {{{QStringLiteral("wlan0"), QHostAddress(QHostAddress::LocalHost)}}, QString()});
    ZRKServer window;
    if (phone)
        window.setGeometry(window.screen()->availableGeometry());
    else
        window.resize(460, 400);
    for (QListWidget *list : {window.sendList, window.checkList, window.givenList}) {
        // An empty list means the window no longer reads the store: such a picture must not reach the README.
        if (list->count() == 0) {
            qCritical("the demo key store left %s empty", qPrintable(list->objectName()));
            return 1;
        }
        showDevicePaths(list, documents);
        list->setCurrentRow(0);
    }
    window.show();
    bool saved = saveTab(window, 0, output.filePath(prefix + QStringLiteral("send-tab.png")))
        && saveTab(window, 1, output.filePath(prefix + QStringLiteral("check-tab.png")));
    // Then keys beamed to the demo phones: one arrives, one does not, and two wait for a visitor who has not accepted
    // yet; meanwhile Anna's key list arrives. The device choice recalls what each phone got, the window tells the
    // failure and the key list above the tabs, and each key's row says how its beam went.
    window.tabWidget->setCurrentIndex(0);
    window.refreshNewPhotosButton->click();
    auto *notices = window.findChild<BeamNotices *>();
    // The news stays until it is drawn, however long the beams take.
    BeamNotices::setGoodNewsLifetimeForTesting(10 * 60 * 1000);
    saved = saved && addDemoDevices(bluetooth) && issueTo(window, annasPhone);
    notices->tell(QStringLiteral("A key list arrived from Anna's phone."), documents + QStringLiteral("/anna.list"));
    saved = saved && issueTo(window, goneAway) && issueTo(window, waiting, Wait::No)
        && issueTo(window, waiting, Wait::No)
        && saveDeviceChoice(window, galaxy, phone, output.filePath(prefix + QStringLiteral("device-choice.png")));
    showDevicePaths(window.givenList, documents);
    window.tabWidget->setCurrentIndex(2);
    // The failure came in while Anna's notice was in front, and waits its turn behind it.
    saved = saved && QTest::qWaitFor([&window] { return visibleButton(window, QStringLiteral("noticeBeamAgain")); })
        && save(window, output.filePath(prefix + QStringLiteral("beam-notice.png")));
    notices->dismissAll();
    saved = saved && save(window, output.filePath(prefix + QStringLiteral("given-keys-tab.png")))
        && saveBluetoothOffQuestion(window, bluetooth, output.filePath(prefix + QStringLiteral("bluetooth-off.png")));
    if (!saved)
        qCritical("the stand-in Bluetooth did not take the demo devices, or a beam did not end");
    if (saved && !saveHandoverPage(window, output.filePath(prefix + QStringLiteral("handover-page.png")))) {
        qCritical("the stand-in NetworkManager did not run the hotspot, or the handover page did not show");
        saved = false;
    }
    return saved ? 0 : 1;
}
