// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "beamtransfer.h"
#include "devicechoice.h"
#include "ir.h"
#include "keybeams.h"
#include "keystore.h"
#include "testsupport.h"
#include "thumbnail.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <memory>

// Beaming keys over Bluetooth through the stand-in obexd, whose answer depends on the receiver's address, and over
// infrared through a stand-in obexftp.
namespace {

// Each address is a receiver whose outcome the tests below pin down. phone's beam completes, and
// fastPhone's also completes, though its status arrives before the SendFile answer. failingPhone's
// transfer errors and decliningPhone's key is not accepted. silentPhone's beam never progresses,
// and refusingPhone's beam ends in a failure notice.
const QString phone = QStringLiteral("00:11:22:33:44:55");
const QString failingPhone = QStringLiteral("00:11:22:33:44:EF");
const QString refusingPhone = QStringLiteral("00:11:22:33:44:EE");
const QString silentPhone = QStringLiteral("00:11:22:33:44:DD");
const QString decliningPhone = QStringLiteral("00:11:22:33:44:DA");
const QString fastPhone = QStringLiteral("00:11:22:33:44:CC");
// These four are used only with a DeviceChoice in pickedRowHoldsStill. There their signal
// strengths are set, changed or left out of range while a row is being tapped.
const QString farPhone = QStringLiteral("AA:BB:CC:00:00:01");
const QString nearPhone = QStringLiteral("AA:BB:CC:00:00:02");
const QString awayPhone = QStringLiteral("AA:BB:CC:00:00:03");
const QString foundPhone = QStringLiteral("AA:BB:CC:00:00:04");

// This value is given to BeamTransfer at the start and again after every test, and it gives the "5
// seconds" in the expected no-progress and hang messages. Tests that need a beam to stay stuck
// raise it to 600000 themselves.
constexpr int stallLimitMs = 5000;

// Sessions and transfers are numbered through the whole run; the calls are compared without their paths.
QStringList withoutPaths(const QStringList &calls)
{
    // Each tab followed by a path under /org/bluez/obex/client/ is cut up to the next whitespace.
    // This lets an expected list name such calls bare, as "Cancel" or "RemoveSession", whatever
    // number the run has reached.
    QStringList stripped = calls;
    stripped.replaceInStrings(QRegularExpression(QStringLiteral("\t/org/bluez/obex/client/\\S+")), QString());
    return stripped;
}

QString keyNameAt(const QListWidget *list, int row)
{
    // The row must exist, since item(row) is used unchecked. The result serves both as the name in
    // notices and, joined to sentKeys(), as the key file's path.
    return KeyStore::fileNameOf(list->item(row)->text());
}

QStringList addressesOf(const QListWidget *devices)
{
    // Rows keep their address under Qt::UserRole, apart from the shown text, which holds a name,
    // perhaps an address suffix, and a distance. Comparing addresses therefore checks row order
    // without depending on those texts.
    QStringList addresses;
    for (int row = 0; row < devices->count(); ++row)
        addresses.append(devices->item(row)->data(Qt::UserRole).toString());
    return addresses;
}

// Issues a key for the first photo of the Send list to each device in turn, without waiting for the beams.
void issueWithoutWaiting(ZRKServer &window, const QStringList &addresses)
{
    for (const QString &address : addresses) {
        // Each click has its own devicesChosenDuring, so the choice it opens is answered with that
        // address. Nothing waits for beamsEnded, so when this returns the beams may still be
        // queued or running.
        devicesChosenDuring(address, [&] {
            window.sendList->setCurrentRow(0);
            window.sendNewKeyButton->click();
        });
    }
}

bool beamsEnded(const ZRKServer &window)
{
    // Each pending beam is an Ir child of the window, as the counts in sideBySide and
    // closeWithBeamsPending show. This waits up to 60 seconds for none to remain and returns false
    // if some are still there.
    return QTest::qWaitFor([&window] { return window.findChildren<Ir *>().isEmpty(); }, 60000);
}

} // namespace

// QtTest runs the private slots in declaration order, and each *_data slot supplies the rows for
// the slot of the same name. init and cleanup run around every test function and every data row.
class TestBeam : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void bluetoothBeam_data();
    void bluetoothBeam();
    void sideBySide();
    void failureNoticeAndBeamAgain();
    void beamAgainButton_data();
    void beamAgainButton();
    void withdrawEndsTheBeam();
    void obexdEndingIsToldAtOnce();
    void bluetoothOff_data();
    void bluetoothOff();
    void cancelledChoiceChangesNothing();
    void deviceChoiceRows();
    void pickedRowHoldsStill_data();
    void pickedRowHoldsStill();
    void choiceNamesTheKeyAndRecallsFailures();
    void threeKeysInOrder();
    void withoutBluetooth_data();
    void withoutBluetooth();
    void infrared_data();
    void infrared();
    void closeWithBeamsPending_data();
    void closeWithBeamsPending();

private:
    // Issues a key for the first photo of the Send list, answering the device choice with address.
    QList<ShownMessage> issue(ZRKServer &window, const QString &address, QList<QStringList> *listed = nullptr);

    // One fixture serves the whole run. It is created in initTestCase and reset before each test,
    // so every test adds its own adapter and devices.
    std::unique_ptr<StandInBluetooth> m_bluetooth;
};

void TestBeam::initTestCase()
{
    // Created once, before any test. A non-empty error fails initTestCase, and then no test
    // function runs.
    m_bluetooth = std::make_unique<StandInBluetooth>();
    QVERIFY2(m_bluetooth->error().isEmpty(), qPrintable(m_bluetooth->error()));
    // Set before the first test, so every BeamTransfer uses the 5 second limit unless a test
    // raises it.
    BeamTransfer::setStallLimitForTesting(stallLimitMs);
}

void TestBeam::init()
{
    failOnUnexpectedWarnings();
    // The expected call lists are compared whole, so each test must start from an empty record of
    // obex calls.
    m_bluetooth->reset();
}

void TestBeam::cleanup()
{
    // This restores the limit raised to 600000 by three tests, even when one of them failed before
    // its end.
    BeamTransfer::setStallLimitForTesting(stallLimitMs);
    // obexdEndingIsToldAtOnce stops obexd. Starting it here keeps the next test working if that
    // test failed before starting obexd again itself.
    QVERIFY(m_bluetooth->startObexd());
}

QList<ShownMessage> TestBeam::issue(ZRKServer &window, const QString &address, QList<QStringList> *listed)
{
    // Row 0 is selected before every issue because the issue button works on the Send list's
    // current row.
    window.sendList->setCurrentRow(0);
    // ended is set inside the lambda and tested after messagesDuring. A QVERIFY inside the lambda
    // would return only from the lambda, not from the test.
    bool ended = false;
    // The beam wait also runs inside messagesDuring, so a box shown while beaming counts as shown
    // too. An empty address leaves the choice cancelled, as cancelledChoiceChangesNothing expects.
    const QList<ShownMessage> shown = messagesDuring([&] {
        const QList<QStringList> choices = devicesChosenDuring(address, [&] { window.sendNewKeyButton->click(); });
        // listed is optional. When it is given, the rows of each device choice that opened are
        // appended to it, one string list per choice.
        if (listed)
            *listed += choices;
        ended = beamsEnded(window);
    });
    // Recorded as a failure of the calling test, which goes on to show what else is wrong.
    QTest::qVerify(ended, "beamsEnded(window)", "the beam did not end", __FILE__, __LINE__);
    return shown;
}

void TestBeam::bluetoothBeam_data()
{
    // reason is the notice's second line and the tooltip's reason, and it is empty when the beam
    // succeeds. detail is an extra tooltip line, brief ends the status text, and obexCalls is the
    // whole expected call list.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("brief");
    QTest::addColumn<QStringList>("obexCalls");

    // The %1 stands for the sent key's path. bluetoothBeam fills it in, because the key's name is
    // known only after it has been issued.
    const QString sent = QStringLiteral("SendFile\t%1\tthere");
    // Rows whose session fails never reach SendFile, so no RemoveSession follows either.
    const auto sessionOnly = [](const QString &address) {
        return QStringList {QStringLiteral("CreateSession\t") + address};
    };
    // A beam that got past session creation always ends with RemoveSession, whether it succeeds or
    // fails.
    const auto transfer = [&sent](const QString &address) {
        return QStringList {QStringLiteral("CreateSession\t") + address, sent, QStringLiteral("RemoveSession")};
    };
    // Three session errors with different detail texts map to this one reason and brief: no
    // message, host down, and timed out.
    const QString noAnswer = QStringLiteral("Visitor did not answer: is its Bluetooth on and visible?");
    const QString noAnswerBrief = QStringLiteral("did not answer");
    QTest::newRow("transfer completes") << phone << QString() << QString() << QString() << transfer(phone);
    // Its status changes reach the bus before the answer that names the transfer.
    QTest::newRow("transfer complete before SendFile answers")
        << fastPhone << QString() << QString() << QString() << transfer(fastPhone);
    QTest::newRow("transfer errors") << failingPhone << QStringLiteral("Visitor did not take the key.")
                                     << QStringLiteral("Transfer status: error")
                                     << QStringLiteral("did not take the key") << transfer(failingPhone);
    // Offered the key, the phone asks its owner, who declines or does not accept in time.
    QTest::newRow("not accepted") << decliningPhone
                                  << QStringLiteral("Visitor did not accept the key (declined, or not accepted within "
                                                    "50 seconds).")
                                  << QStringLiteral("Transfer status: error") << QStringLiteral("did not accept")
                                  << transfer(decliningPhone);
    // The address ending selects the session error in the obexd. Each of these rows expects only
    // CreateSession to have been called.
    QTest::newRow("session fails without a message")
        << QStringLiteral("00:11:22:33:44:E0") << noAnswer << QStringLiteral("org.bluez.obex.Error.Failed")
        << noAnswerBrief << sessionOnly(QStringLiteral("00:11:22:33:44:E0"));
    QTest::newRow("host is down") << QStringLiteral("00:11:22:33:44:E1") << noAnswer
                                  << QStringLiteral("org.bluez.obex.Error.Failed: Host is down") << noAnswerBrief
                                  << sessionOnly(QStringLiteral("00:11:22:33:44:E1"));
    // A refused connection gets its own advice, because the phone did answer.
    QTest::newRow("connection refused")
        << QStringLiteral("00:11:22:33:44:E2")
        << QStringLiteral("Visitor answered but takes no files over Bluetooth now: ask the visitor to allow receiving "
                          "files, then beam again.")
        << QStringLiteral("org.bluez.obex.Error.Failed: Connection refused") << QStringLiteral("takes no files now")
        << sessionOnly(QStringLiteral("00:11:22:33:44:E2"));
    QTest::newRow("connection timed out") << QStringLiteral("00:11:22:33:44:E3") << noAnswer
                                          << QStringLiteral("org.bluez.obex.Error.Failed: Connection timed out")
                                          << noAnswerBrief << sessionOnly(QStringLiteral("00:11:22:33:44:E3"));
    QTest::newRow("operation canceled")
        << QStringLiteral("00:11:22:33:44:E4")
        << QStringLiteral("The connection to Visitor was cancelled: beam again, and accept on the phone if it asks.")
        << QStringLiteral("org.bluez.obex.Error.Failed: Operation canceled") << QStringLiteral("connection cancelled")
        << sessionOnly(QStringLiteral("00:11:22:33:44:E4"));
    // After SendFile nothing progresses. When stallLimitMs passes, the beam calls Cancel and then
    // RemoveSession. The detail is empty, so the tooltip ends with just ": " and the reason.
    QTest::newRow("no progress") << silentPhone << QStringLiteral("Nothing arrived at Visitor for 5 seconds.")
                                 << QString() << QStringLiteral("nothing arrived for 5 seconds")
                                 << QStringList {QStringLiteral("CreateSession\t") + silentPhone, sent,
                                        QStringLiteral("Cancel"), QStringLiteral("RemoveSession")};
}

void TestBeam::bluetoothBeam()
{
    QFETCH(QString, address);
    QFETCH(QString, reason);
    QFETCH(QString, detail);
    QFETCH(QString, brief);
    QFETCH(QStringList, obexCalls);

    KeyStoreFixture store;
    FakeInfrared infrared;
    // Infrared is made unavailable, so the key can only travel over Bluetooth.
    infrared.setAvailable(false);
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(address, QStringLiteral("Visitor"), true));
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"));
    const QByteArray photoBytes = readAll(photo);
    ZRKServer window;

    // This waits until the beam has ended, so the checks below see its final status and notices.
    const QList<ShownMessage> shown = issue(window, address);

    // Whatever the outcome, the key stays issued, and no box waits for the operator.
    QVERIFY(shown.isEmpty());
    QCOMPARE(window.givenList->count(), 1);
    const QString keyName = keyNameAt(window.givenList, 0);
    const QString sentPath = store.sentKeys() + QLatin1Char('/') + keyName;
    QCOMPARE(filesBelow(store.documents()), QStringList {QStringLiteral(".sentKeys/") + keyName});
    // The key file holds the same bytes as the photo.
    QCOMPARE(readAll(sentPath), photoBytes);
    // This turns "SendFile\t%1\tthere" into "SendFile\t<sentKeys>/<key name>\tthere".
    obexCalls.replaceInStrings(QStringLiteral("%1"), sentPath);
    // QTRY is needed because RemoveSession may reach the bus a moment after the beam has ended.
    QTRY_COMPARE(withoutPaths(m_bluetooth->obexCalls()), obexCalls);
    const QString toolTip = window.givenList->item(0)->toolTip();
    const QString destination = QStringLiteral("to Visitor (%1)").arg(address);
    const QString status = statusOf(window.givenList->item(0));
    // An empty reason means success: no notice, and a "Beamed" tooltip and status with the time.
    if (reason.isEmpty()) {
        QCOMPARE(noticesOf(window), QStringList());
        QVERIFY2(toolTip.startsWith(QStringLiteral("Beamed %1 at ").arg(destination)), qPrintable(toolTip));
        QVERIFY2(
            statusTimePattern(QStringLiteral("Beamed to Visitor at ")).match(status).hasMatch(), qPrintable(status));
        return;
    }
    // For the "transfer errors" row this is "Not beamed to Visitor: did not take the key".
    QCOMPARE(status, QStringLiteral("Not beamed to Visitor: ") + brief);
    QCOMPARE(
        noticesOf(window), QStringList {QStringLiteral("Can't beam %1 %2.\n%3").arg(keyName, destination, reason)});
    QVERIFY2(toolTip.startsWith(QStringLiteral("Not beamed %1 at ").arg(destination)), qPrintable(toolTip));
    // For "transfer errors" the tooltip ends with ": Visitor did not take the key.\nTransfer
    // status: error". For "no progress", where detail is empty, it ends with ": Nothing arrived at
    // Visitor for 5 seconds."
    const QString expectedEnd =
        detail.isEmpty() ? QStringLiteral(": ") + reason : QStringLiteral(": %1\n%2").arg(reason, detail);
    QVERIFY2(toolTip.endsWith(expectedEnd), qPrintable(toolTip));
}

void TestBeam::sideBySide()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(silentPhone, QStringLiteral("Silent"), false));
    QVERIFY(m_bluetooth->addDevice(phone, QStringLiteral("Visitor"), false));
    store.writePhoto(QStringLiteral("a.jpg"));
    store.writePhoto(QStringLiteral("b.jpg"));
    store.writePhoto(QStringLiteral("c.jpg"));
    ZRKServer window;

    // The silent phone's owner never accepts; the next visitor's key does not wait for it.
    issueWithoutWaiting(window, {silentPhone, silentPhone, phone});
    const QString visitorKey = store.sentKeys() + QLatin1Char('/') + keyNameAt(window.givenList, 2);
    QTRY_VERIFY(window.givenList->item(2)->toolTip().startsWith(QStringLiteral("Beamed to Visitor")));
    // Two beams remain: the silent phone's running one and the one queued behind it. The visitor's
    // beam has already ended.
    QCOMPARE(window.findChildren<Ir *>().size(), 2);
    // Offered the key, the silent phone waits for its owner's tap.
    QCOMPARE(window.givenList->item(0)->toolTip(),
        QStringLiteral("Waiting for the visitor to accept on Silent (%1): the phone asks its owner to accept the key, "
                       "and refuses it after 50 seconds.")
            .arg(silentPhone));
    QCOMPARE(statusOf(window.givenList->item(0)), QStringLiteral("Waiting for the visitor to accept on Silent"));
    QCOMPARE(
        window.givenList->item(1)->toolTip(), QStringLiteral("Waiting to be beamed to Silent (%1).").arg(silentPhone));
    QCOMPARE(statusOf(window.givenList->item(1)), QStringLiteral("Waiting for Silent"));
    // Beams to one phone still go one after another: the second key for the silent phone has not started. The
    // visitor's session is removed a moment after the beam has ended.
    QTRY_COMPARE(withoutPaths(m_bluetooth->obexCalls()),
        (QStringList {QStringLiteral("CreateSession\t") + silentPhone,
            QStringLiteral("SendFile\t%1/%2\tthere").arg(store.sentKeys(), keyNameAt(window.givenList, 0)),
            QStringLiteral("CreateSession\t") + phone, QStringLiteral("SendFile\t%1\tthere").arg(visitorKey),
            QStringLiteral("RemoveSession")}));
    QVERIFY(noticesOf(window).isEmpty());
}

void TestBeam::failureNoticeAndBeamAgain()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(refusingPhone, QStringLiteral("Gone"), false));
    QVERIFY(m_bluetooth->addDevice(failingPhone, QStringLiteral("Declining"), false));
    QVERIFY(m_bluetooth->addDevice(phone, QStringLiteral("Visitor"), false));
    store.writePhoto(QStringLiteral("a.jpg"));
    store.writePhoto(QStringLiteral("b.jpg"));
    store.writePhoto(QStringLiteral("c.jpg"));
    ZRKServer window;
    // The window is shown so that focus and the active modal widget mean something in the handler
    // below.
    window.show();

    // The first failure comes while the device choice for the next visitor is open: it neither covers the choice nor
    // takes its focus, and there is no box.
    bool choiceKeptFocus = false;
    QList<ShownMessage> shown = messagesDuring([&] {
        // The first key goes to refusingPhone, named "Gone". It is row 0 of givenList.
        devicesChosenDuring(refusingPhone, [&] {
            window.sendList->setCurrentRow(0);
            window.sendNewKeyButton->click();
        });
        // The first lambda opens the second choice. The second lambda handles the DeviceChoice and
        // acts only once the Gone failure has become a notice and some widget holds the focus.
        handlingDeviceChoice(
            [&] {
                window.sendList->setCurrentRow(0);
                window.sendNewKeyButton->click();
            },
            [&](DeviceChoice *choice) {
                // Until the choice is active, nothing has the focus.
                if (noticesOf(window).isEmpty() || !QApplication::focusWidget())
                    return;
                // On a busy machine the failure can come before the choice has taken the focus it opened with.
                choiceKeptFocus = QTest::qWaitFor([choice] {
                    return QApplication::activeModalWidget() == choice
                        && choice->isAncestorOf(QApplication::focusWidget());
                });
                // Declining's row is found by its stored address, so this does not depend on row
                // order.
                auto *devices = choice->findChild<QListWidget *>(QStringLiteral("devices"));
                for (int row = 0; row < devices->count(); ++row) {
                    if (devices->item(row)->data(Qt::UserRole).toString() == failingPhone)
                        devices->setCurrentRow(row);
                }
                choice->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
            });
        // This waits until both beams, to Gone and to Declining, have failed.
        QVERIFY(beamsEnded(window));
    });
    QVERIFY(shown.isEmpty());
    QVERIFY(choiceKeptFocus);
    // Failures stack, newest first.
    const QString first = keyNameAt(window.givenList, 0);
    const QString second = keyNameAt(window.givenList, 1);
    const QStringList notices = noticesOf(window);
    QCOMPARE(notices.size(), 2);
    QVERIFY2(
        notices.at(0).startsWith(QStringLiteral("Can't beam %1 to Declining").arg(second)), qPrintable(notices.at(0)));
    QVERIFY2(notices.at(1).startsWith(QStringLiteral("Can't beam %1 to Gone").arg(first)), qPrintable(notices.at(1)));

    // The notice's "Beam Again" sends the same key, from where it is, to the device chosen now.
    m_bluetooth->reset();
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(phone, QStringLiteral("Visitor"), false));
    // The older notice waits behind the newer one: the list of notices brings it to the front.
    QPushButton *more = visibleButton(window, QStringLiteral("moreNotices"));
    QVERIFY(more);
    // "1 more" counts the notices behind the one in front: two notices, one shown.
    QCOMPARE(more->text(), QStringLiteral("1 more"));
    more->click();
    auto *list = window.findChild<QListWidget *>(QStringLiteral("noticeEntries"));
    QVERIFY(list);
    QCOMPARE(textsOf(list), notices);
    // Row 1 of the list is the older notice, the one for Gone.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    // Picking an entry closes the list, and the picked notice comes to the front.
    QTRY_VERIFY(!window.findChild<QListWidget *>(QStringLiteral("noticeEntries")));
    QCOMPARE(shownNotice(window), notices.at(1));
    QPushButton *again = visibleButton(window, QStringLiteral("noticeBeamAgain"));
    QVERIFY(again);
    shown = messagesDuring([&] {
        devicesChosenDuring(phone, [&] { again->click(); });
        QVERIFY(beamsEnded(window));
    });
    QVERIFY(shown.isEmpty());
    // The key that failed at Gone is beamed from where it lies in sentKeys. It is not copied
    // again.
    const QString sentPath = store.sentKeys() + QLatin1Char('/') + first;
    QTRY_COMPARE(withoutPaths(m_bluetooth->obexCalls()),
        (QStringList {QStringLiteral("CreateSession\t") + phone, QStringLiteral("SendFile\t%1\tthere").arg(sentPath),
            QStringLiteral("RemoveSession")}));
    // Beam Again adds no row. The beamed key's row text is its full path in sentKeys.
    QCOMPARE(window.givenList->count(), 2);
    QCOMPARE(window.givenList->item(0)->text(), sentPath);
    QVERIFY(window.givenList->item(0)->toolTip().startsWith(QStringLiteral("Beamed to Visitor")));
    // The beamed-again key's notice is gone, and only Declining's remains.
    QCOMPARE(noticesOf(window).size(), 1);

    // "Dismiss" takes a notice away.
    visibleButton(window, QStringLiteral("noticeDismiss"))->click();
    QTRY_COMPARE(noticesOf(window), QStringList());
}

void TestBeam::beamAgainButton_data()
{
    // An empty message means the beam goes ahead. Otherwise exactly one box with that text is
    // expected and no obex call is made.
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<QString>("message");

    QTest::newRow("beamed again") << true << true << QString();
    QTest::newRow("nothing selected") << false << true << Message::selectItem;
    QTest::newRow("key file gone") << true << false << Message::photoGone;
}

void TestBeam::beamAgainButton()
{
    QFETCH(bool, selected);
    QFETCH(bool, fileThere);
    QFETCH(QString, message);

    KeyStoreFixture store;
    FakeInfrared infrared;
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(phone, QStringLiteral("Visitor"), false));
    // The key is written straight into .sentKeys, so the window lists it as given when it starts.
    const QString key = store.writePhoto(QStringLiteral(".sentKeys/zrk_7.key.jpg"));
    ZRKServer window;
    if (selected)
        window.givenList->setCurrentRow(0);
    // The file is removed after the window is built, so the row stays while its file is missing.
    if (!fileThere)
        QVERIFY(QFile::remove(key));

    const QList<ShownMessage> shown = messagesDuring([&] {
        devicesChosenDuring(phone, [&] { window.beamAgainButton->click(); });
        QVERIFY(beamsEnded(window));
    });

    // The given list keeps exactly this key whatever the row's outcome.
    QCOMPARE(textsOf(window.givenList), QStringList {key});
    if (!message.isEmpty()) {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, message);
        QVERIFY(m_bluetooth->obexCalls().isEmpty());
        return;
    }
    QVERIFY(shown.isEmpty());
    // The button text, with its & mnemonic, is the same after a beam.
    QCOMPARE(window.beamAgainButton->text(), QStringLiteral("Beam &Again"));
    QTRY_COMPARE(withoutPaths(m_bluetooth->obexCalls()),
        (QStringList {QStringLiteral("CreateSession\t") + phone, QStringLiteral("SendFile\t%1\tthere").arg(key),
            QStringLiteral("RemoveSession")}));
    // No new file appears, because Beam Again sends the existing key file.
    QCOMPARE(filesBelow(store.documents()), QStringList {QStringLiteral(".sentKeys/zrk_7.key.jpg")});
}

void TestBeam::withdrawEndsTheBeam()
{
    // A limit this long keeps the silent phone's beam running until it is withdrawn, instead of
    // failing on a stall.
    BeamTransfer::setStallLimitForTesting(600000);
    KeyStoreFixture store;
    FakeInfrared infrared;
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(silentPhone, QStringLiteral("Silent"), false));
    store.writePhoto(QStringLiteral("a.jpg"));
    store.writePhoto(QStringLiteral("b.jpg"));
    ZRKServer window;
    issueWithoutWaiting(window, {silentPhone, silentPhone});
    const QString running = store.sentKeys() + QLatin1Char('/') + keyNameAt(window.givenList, 0);
    const QString waiting = store.sentKeys() + QLatin1Char('/') + keyNameAt(window.givenList, 1);
    // One SendFile means the first beam is running and the second is still queued.
    QTRY_COMPARE(m_bluetooth->obexCalls().filter(QStringLiteral("SendFile")).size(), 1);

    const QList<ShownMessage> shown = messagesDuring([&] {
        // The waiting one first: it is dropped, and never reaches the phone.
        window.givenList->setCurrentRow(1);
        window.removeGivenKeyButton->click();
        // The Ir count drops at the click itself, with no wait: the queued beam is dropped at
        // once.
        QCOMPARE(window.findChildren<Ir *>().size(), 1);
        // The running one: its transfer is cancelled.
        window.givenList->setCurrentRow(0);
        window.removeGivenKeyButton->click();
        QCOMPARE(window.findChildren<Ir *>().size(), 0);
        // A short pause lets late bus answers and any notice arrive before the checks for none.
        QTest::qWait(200);
    });

    QVERIFY(shown.isEmpty());
    QVERIFY(noticesOf(window).isEmpty());
    QCOMPARE(window.givenList->count(), 0);
    // SendFile's answer may still be on its way: then the session goes first, and the transfer it brings after.
    const auto sorted = [](QStringList calls) {
        calls.sort();
        return calls;
    };
    QTRY_COMPARE(sorted(withoutPaths(m_bluetooth->obexCalls())),
        sorted({QStringLiteral("CreateSession\t") + silentPhone, QStringLiteral("SendFile\t%1\tthere").arg(running),
            QStringLiteral("Cancel"), QStringLiteral("RemoveSession")}));
    // The queued key's path appears in no call at all.
    QVERIFY(!m_bluetooth->obexCalls().join(QLatin1Char('\n')).contains(waiting));
}

void TestBeam::obexdEndingIsToldAtOnce()
{
    // Far longer than the test: only obexd's leaving can end these beams.
    BeamTransfer::setStallLimitForTesting(600000);
    KeyStoreFixture store;
    FakeInfrared infrared;
    infrared.setAvailable(false);
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(silentPhone, QStringLiteral("Silent"), false));
    store.writePhoto(QStringLiteral("a.jpg"));
    store.writePhoto(QStringLiteral("b.jpg"));
    ZRKServer window;
    issueWithoutWaiting(window, {silentPhone, silentPhone});
    // The first beam runs, its file offered to the phone; the second waits behind it.
    QTRY_VERIFY(!m_bluetooth->obexCalls().filter(QStringLiteral("SendFile")).isEmpty());
    QCOMPARE(
        window.givenList->item(1)->toolTip(), QStringLiteral("Waiting to be beamed to Silent (%1).").arg(silentPhone));

    // obexd is stopped with one beam running and one queued. Both must fail at once, without
    // waiting for any stall limit.
    QVERIFY(m_bluetooth->stopObexd());

    const QString reason = QStringLiteral("Bluetooth file transfer stopped (obexd ended): beam again.");
    QStringList expected;
    // The expected notices are built in row order, for row 0 and row 1.
    for (int row = 0; row < 2; ++row)
        expected << QStringLiteral("Can't beam %1 to Silent (%2).\n%3")
                        .arg(keyNameAt(window.givenList, row), silentPhone, reason);
    // Both at once, in whichever order.
    QTRY_COMPARE(noticesOf(window).size(), 2);
    QStringList notices = noticesOf(window);
    QCOMPARE(notices.size(), 2);
    // The notices are compared as sets because their order is not fixed.
    QCOMPARE(QSet<QString>(notices.cbegin(), notices.cend()), QSet<QString>(expected.cbegin(), expected.cend()));
    QVERIFY(beamsEnded(window));
    for (int row = 0; row < 2; ++row) {
        const QString toolTip = window.givenList->item(row)->toolTip();
        // Each tooltip ends with the reason followed by the bus detail on its own line.
        QVERIFY2(toolTip.startsWith(QStringLiteral("Not beamed to Silent (%1) at ").arg(silentPhone))
                && toolTip.endsWith(reason + QStringLiteral("\norg.bluez.obex left the session bus")),
            qPrintable(toolTip));
    }

    // Once obexd is back, the notice's Beam Again beams the key.
    QVERIFY(m_bluetooth->startObexd());
    m_bluetooth->reset();
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(phone, QStringLiteral("Visitor"), false));
    // The notice shown, which holds its place in front while the others come in.
    const QString shownBefore = shownNotice(window);
    QPushButton *beamAgain = visibleButton(window, QStringLiteral("noticeBeamAgain"));
    QVERIFY(beamAgain);
    const QList<ShownMessage> shown = messagesDuring([&] {
        devicesChosenDuring(phone, [&] { beamAgain->click(); });
        QVERIFY(beamsEnded(window));
    });
    QVERIFY(shown.isEmpty());
    // The notices were built in row order, so the index of the front notice is the givenList row
    // of the key that was beamed again.
    const int again = int(expected.indexOf(shownBefore));
    QVERIFY(again >= 0);
    notices.removeOne(shownBefore);
    // The other notice remains, in the place it had.
    QCOMPARE(noticesOf(window), notices);
    QVERIFY(window.givenList->item(again)->toolTip().startsWith(QStringLiteral("Beamed to Visitor")));
}

void TestBeam::bluetoothOff_data()
{
    // answer is the button pressed in the box that says Bluetooth is off.
    QTest::addColumn<QString>("answer");

    QTest::newRow("turn Bluetooth on") << QStringLiteral("Turn Bluetooth On");
    QTest::newRow("cancel") << QStringLiteral("Cancel");
}

void TestBeam::bluetoothOff()
{
    QFETCH(QString, answer);

    KeyStoreFixture store;
    FakeInfrared infrared;
    infrared.setAvailable(false);
    // The adapter is added switched off, which makes issuing ask about Bluetooth first.
    QVERIFY(m_bluetooth->addAdapter(false));
    QVERIFY(m_bluetooth->addDevice(phone, QStringLiteral("Visitor"), false));
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"));
    ZRKServer window;
    const QStringList filesBefore = filesBelow(store.root());

    QList<QStringList> listed;
    // The second argument of messagesDuring names the button to press in the box that appears.
    const QList<ShownMessage> shown = messagesDuring(
        [&] {
            listed = devicesChosenDuring(phone, [&] {
                window.sendList->setCurrentRow(0);
                window.sendNewKeyButton->click();
            });
            QVERIFY(beamsEnded(window));
        },
        answer);

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, QStringLiteral("Bluetooth is off."));
    // The QR code is offered too, disabled here: these tests have no network.
    QCOMPARE(shown.first().buttons,
        (QStringList {
            QStringLiteral("Turn Bluetooth On"), QStringLiteral("Cancel"), QStringLiteral("Show a QR code")}));
    QCOMPARE(shown.first().parent, &window);
    if (answer == QLatin1String("Cancel")) {
        // After Cancel no device choice opened and nothing changed at all.
        QVERIFY(listed.isEmpty());
        QCOMPARE(filesBelow(store.root()), filesBefore);
        QCOMPARE(textsOf(window.sendList), QStringList {photo});
        QCOMPARE(window.givenList->count(), 0);
        QVERIFY(m_bluetooth->obexCalls().isEmpty());
        return;
    }
    // After Turn Bluetooth On exactly one choice opened and the beam succeeded.
    QCOMPARE(listed.size(), 1);
    QCOMPARE(window.givenList->count(), 1);
    QVERIFY(window.givenList->item(0)->toolTip().startsWith(QStringLiteral("Beamed to Visitor")));
}

void TestBeam::cancelledChoiceChangesNothing()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(phone, QStringLiteral("Visitor"), true));
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"));
    ZRKServer window;
    const QStringList filesBefore = filesBelow(store.root());

    QList<QStringList> listed;
    // An empty address cancels the choice. Its single row still appears in listed.
    const QList<ShownMessage> shown = issue(window, QString(), &listed);

    QCOMPARE(listed, QList<QStringList> {{QStringLiteral("Visitor\nnear")}});
    QVERIFY(shown.isEmpty());
    QCOMPARE(filesBelow(store.root()), filesBefore);
    QCOMPARE(textsOf(window.sendList), QStringList {photo});
    QCOMPARE(window.givenList->count(), 0);
    QVERIFY(m_bluetooth->obexCalls().isEmpty());
    // A cancelled choice falls back to nothing: there is no infrared beam either.
    QVERIFY(infrared.beams().isEmpty());
    // Discovery has stopped once the choice is closed.
    QVERIFY(!m_bluetooth->isDiscovering());
}

void TestBeam::deviceChoiceRows()
{
    QVERIFY(m_bluetooth->addAdapter());
    const QString anna = QStringLiteral("5C:F3:70:8A:21:04");
    const QString galaxy = QStringLiteral("F0:99:B6:42:D3:6A");
    const QString otherGalaxy = QStringLiteral("A4:C1:38:0B:7E:19");
    const QString speaker = QStringLiteral("00:1A:7D:DA:71:13");
    // The fourth argument is the signal strength. Anna at -48 is strongest and comes first, then
    // -60 and -71, and the device out of range comes last.
    QVERIFY(m_bluetooth->addDevice(galaxy, QStringLiteral("Galaxy A54"), false, -60));
    QVERIFY(m_bluetooth->addDeviceOutOfRange(speaker, QStringLiteral("Speaker")));
    QVERIFY(m_bluetooth->addDevice(anna, QStringLiteral("Anna"), false, -48));
    QVERIFY(m_bluetooth->addDevice(otherGalaxy, QStringLiteral("Galaxy A54"), false, -71));
    DeviceChoice choice(
        QStringLiteral("zrk_7.key.jpg"), QImage(), {{galaxy, QStringLiteral("got a key at 10:42")}}, nullptr);
    choice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&choice));
    auto *devices = choice.findChild<QListWidget *>(QStringLiteral("devices"));
    QPushButton *ok = choice.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    // A row counts as greyed when it has its own foreground role set.
    const auto greyed = [devices](int row) { return devices->item(row)->data(Qt::ForegroundRole).isValid(); };

    // Nearest first, the one out of range last and greyed; one model twice is told apart by the address's end.
    QCOMPARE(textsOf(devices),
        (QStringList {QStringLiteral("Anna\nnear"),
            QStringLiteral("Galaxy A54 (D3:6A)\nin range \u00b7 got a key at 10:42"),
            QStringLiteral("Galaxy A54 (7E:19)\nin range"), QStringLiteral("Speaker\nout of range")}));
    QCOMPARE(QList<bool>({greyed(0), greyed(1), greyed(2), greyed(3)}), QList<bool>({false, false, false, true}));
    QCOMPARE(choice.findChild<QLabel *>(QStringLiteral("keyName"))->text(), QStringLiteral("zrk_7.key.jpg"));
    QVERIFY(choice.findChild<QLabel *>(QStringLiteral("searching"))->isVisible());
    QVERIFY(choice.findChild<QLabel *>(QStringLiteral("notListedHint"))->isVisible());
    QVERIFY(!ok->isEnabled());
    auto *acceptHint = choice.findChild<QLabel *>(QStringLiteral("acceptHint"));
    QVERIFY(!acceptHint->isVisible());
    // The first row's height is taken so that later text changes can be checked not to resize any
    // row.
    const int height = devices->visualItemRect(devices->item(0)).height();

    // The speaker comes into range, nearest of all: it is "near" and no longer greyed, where it was.
    QTest::mouseClick(devices->viewport(), Qt::LeftButton, {}, devices->visualItemRect(devices->item(3)).center());
    QVERIFY(m_bluetooth->setRssi(speaker, -40));
    // At -40 the speaker is nearest and reads "near", and Anna drops to "in range". Rows do not
    // move, so the speaker stays row 3.
    QTRY_COMPARE(devices->item(3)->text(), QStringLiteral("Speaker\nnear"));
    QCOMPARE(devices->item(0)->text(), QStringLiteral("Anna\nin range"));
    QVERIFY(!greyed(3));
    // OK says where the key goes, wherever that row is scrolled.
    QVERIFY(ok->isEnabled());
    QCOMPARE(ok->text(), QStringLiteral("Beam to Speaker"));
    // The visitor's tap is what the key waits for next.
    QVERIFY(acceptHint->isVisible());
    QCOMPARE(acceptHint->text(), QStringLiteral("Ask the visitor to tap Accept on the phone."));
    // Picking row 2 changes OK's text, which includes the address suffix telling the two Galaxy
    // rows apart.
    QTest::mouseClick(devices->viewport(), Qt::LeftButton, {}, devices->visualItemRect(devices->item(2)).center());
    QCOMPARE(ok->text(), QStringLiteral("Beam to Galaxy A54 (7E:19)"));
    for (int row = 0; row < devices->count(); ++row)
        QCOMPARE(devices->visualItemRect(devices->item(row)).height(), height);
}

void TestBeam::pickedRowHoldsStill_data()
{
    // tapped is the address of the pressed row. doubleTap chooses between a double tap and a press
    // and release followed by OK.
    QTest::addColumn<QString>("tapped");
    QTest::addColumn<bool>("doubleTap");

    // At the start the near phone is first, the far one second and the one out of range third; meanwhile the far one
    // comes nearest, the near one goes far and another phone is found.
    QTest::newRow("pressed far phone that comes near") << farPhone << false;
    QTest::newRow("pressed near phone that goes far") << nearPhone << false;
    QTest::newRow("double tap on far phone that comes near") << farPhone << true;
    QTest::newRow("double tap on phone out of range") << awayPhone << true;
}

void TestBeam::pickedRowHoldsStill()
{
    QFETCH(QString, tapped);
    QFETCH(bool, doubleTap);

    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(farPhone, QStringLiteral("Far"), false, -85));
    QVERIFY(m_bluetooth->addDeviceOutOfRange(awayPhone, QStringLiteral("Away")));
    QVERIFY(m_bluetooth->addDevice(nearPhone, QStringLiteral("Near"), false, -50));
    DeviceChoice choice(QStringLiteral("zrk_7.key.jpg"), QImage(), {}, nullptr);
    choice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&choice));
    auto *devices = choice.findChild<QListWidget *>(QStringLiteral("devices"));
    // The first order follows the signal: -50, then -85, then out of range.
    const QStringList atFirst {nearPhone, farPhone, awayPhone};
    QCOMPARE(addressesOf(devices), atFirst);
    const int row = int(atFirst.indexOf(tapped));
    const QPoint finger = devices->visualItemRect(devices->item(row)).center();
    const int height = devices->visualItemRect(devices->item(row)).height();

    // Between the finger's press and its release, or between the two taps of a double tap, the signals change.
    if (doubleTap)
        QTest::mouseClick(devices->viewport(), Qt::LeftButton, {}, finger);
    else
        QTest::mousePress(devices->viewport(), Qt::LeftButton, {}, finger);
    // The far phone becomes strongest, the near one weakest, and a new phone is found at -60.
    QVERIFY(m_bluetooth->setRssi(farPhone, -40));
    QVERIFY(m_bluetooth->setRssi(nearPhone, -90));
    QVERIFY(m_bluetooth->addDevice(foundPhone, QStringLiteral("Found"), false, -60));
    // The new phone is added to the list as a fourth row.
    QTRY_COMPARE(devices->count(), 4);
    // Row 1, the far phone, updates its text in place to "near" without moving.
    QTRY_COMPARE(devices->item(1)->text(), QStringLiteral("Far\nnear"));
    if (doubleTap) {
        QTest::mouseDClick(devices->viewport(), Qt::LeftButton, {}, finger);
    } else {
        QTest::mouseRelease(devices->viewport(), Qt::LeftButton, {}, finger);
        choice.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
    }

    QCOMPARE(choice.result(), int(QDialog::Accepted));
    // The chosen device is the one under the finger at the press, despite the changes.
    QCOMPARE(choice.chosen().address, tapped);
    // The order is still the first order, with the found phone appended at the end.
    QCOMPARE(addressesOf(devices), atFirst + QStringList {foundPhone});
    for (int i = 0; i < devices->count(); ++i)
        QCOMPARE(devices->visualItemRect(devices->item(i)).height(), height);
}

void TestBeam::choiceNamesTheKeyAndRecallsFailures()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(failingPhone, QStringLiteral("Declining"), false, -50));
    QVERIFY(m_bluetooth->addDevice(phone, QStringLiteral("Visitor"), false, -60));
    store.writePhoto(QStringLiteral("a.jpg"));
    store.writePhoto(QStringLiteral("b.jpg"));
    ZRKServer window;
    // The first key, to Declining, fails, and issue waits until that beam has ended.
    issue(window, failingPhone);

    // The next choice names the key it beams, shows its photo, and says which phone did not take the last one.
    QString keyName;
    QSize pictureSize;
    QStringList rows;
    handlingDeviceChoice(
        [&] {
            window.sendList->setCurrentRow(0);
            window.sendNewKeyButton->click();
        },
        [&](DeviceChoice *choice) {
            keyName = choice->findChild<QLabel *>(QStringLiteral("keyName"))->text();
            pictureSize =
                choice->findChild<QLabel *>(QStringLiteral("keyPicture"))->pixmap().deviceIndependentSize().toSize();
            auto *devices = choice->findChild<QListWidget *>(QStringLiteral("devices"));
            rows = textsOf(devices);
            // Row 1 is Visitor, because Declining at -50 comes first.
            devices->setCurrentRow(1);
            choice->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
    QVERIFY(beamsEnded(window));

    // The name shown in the choice is the second key's, which is givenList row 1.
    QCOMPARE(keyName, keyNameAt(window.givenList, 1));
    // The picture is shown at twice the thumbnail size.
    QCOMPARE(pictureSize, Thumbnail::size() * 2);
    QCOMPARE(rows.size(), 2);
    QVERIFY2(
        statusTimePattern(QStringLiteral("Declining\nnear \u00b7 did not take a key at ")).match(rows.at(0)).hasMatch(),
        qPrintable(rows.at(0)));
    QCOMPARE(rows.at(1), QStringLiteral("Visitor\nin range"));
    // A failure is recalled for 10 minutes; a key taken, until another beam to the phone ends.
    const auto notedAt = [beams = window.findChild<KeyBeams *>()](const QDateTime &now) {
        QStringList noted = beams->deviceNotes(now).keys();
        noted.sort();
        return noted;
    };
    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(notedAt(now), (QStringList {phone, failingPhone}));
    // Eleven minutes later Declining's failure note has expired, while Visitor's note for the key
    // it took remains.
    QCOMPARE(notedAt(now.addSecs(11 * 60)), QStringList {phone});
}

void TestBeam::threeKeysInOrder()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(phone, QStringLiteral("Visitor"), true));
    for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
        store.writePhoto(QString::fromLatin1(name));
    ZRKServer window;

    // Issued quickly, one after the other: the window does not wait for the beams.
    bool ended = false;
    const QList<ShownMessage> shown = messagesDuring([&] {
        devicesChosenDuring(phone, [&] {
            for (int key = 0; key < 3; ++key) {
                window.sendList->setCurrentRow(0);
                window.sendNewKeyButton->click();
            }
            // This check runs inside the choice callback, before any wait. All three beams exist
            // and the third is still queued.
            QCOMPARE(window.findChildren<Ir *>().size(), 3);
            QCOMPARE(window.givenList->item(2)->toolTip(),
                QStringLiteral("Waiting to be beamed to Visitor (%1).").arg(phone));
        });
        ended = beamsEnded(window);
    });

    QVERIFY(ended);
    QVERIFY(shown.isEmpty());
    QStringList expected;
    for (int row = 0; row < 3; ++row) {
        // One transfer at a time, in the order issued: each session ends before the next begins.
        expected << QStringLiteral("CreateSession\t") + phone
                 << QStringLiteral("SendFile\t%1/%2\tthere").arg(store.sentKeys(), keyNameAt(window.givenList, row))
                 << QStringLiteral("RemoveSession");
        // Rows follow the order of issue, and so do the expected calls built alongside them.
        QVERIFY(window.givenList->item(row)->toolTip().startsWith(QStringLiteral("Beamed to Visitor")));
    }
    // QTRY is needed because the last RemoveSession may come a moment after the beams have ended.
    QTRY_COMPARE(withoutPaths(m_bluetooth->obexCalls()), expected);
}

void TestBeam::withoutBluetooth_data()
{
    // No adapter is added in any row. obexftp and kernelIrda together decide whether infrared can
    // beam.
    QTest::addColumn<bool>("obexftp");
    QTest::addColumn<bool>("kernelIrda");
    QTest::addColumn<bool>("beamed");

    QTest::newRow("no adapter, no infrared") << false << true << false;
    QTest::newRow("obexftp on a kernel without IrDA") << true << false << false;
    QTest::newRow("no adapter, infrared") << true << true << true;
}

void TestBeam::withoutBluetooth()
{
    QFETCH(bool, obexftp);
    QFETCH(bool, kernelIrda);
    QFETCH(bool, beamed);

    KeyStoreFixture store;
    FakeInfrared infrared;
    infrared.setAvailable(obexftp);
    infrared.setKernelHasIrda(kernelIrda);
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"));
    ZRKServer window;
    const QStringList filesBefore = filesBelow(store.root());

    QList<QStringList> listed;
    // The empty address is not used by any choice: without Bluetooth no device choice opens, so
    // listed stays empty.
    const QList<ShownMessage> shown = issue(window, QString(), &listed);

    QVERIFY(listed.isEmpty());
    QVERIFY(m_bluetooth->obexCalls().isEmpty());
    // Infrared beams without asking which device to use.
    if (beamed) {
        QVERIFY(shown.isEmpty());
        QCOMPARE(
            filesBelow(store.documents()), QStringList {QStringLiteral(".sentKeys/") + keyNameAt(window.givenList, 0)});
        QCOMPARE(infrared.beams().size(), 1);
        return;
    }
    // Issued, the key would go nowhere: nothing changes, and the operator is told why.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, Message::noLink);
    QCOMPARE(shown.first().caption, QStringLiteral("Message"));
    QCOMPARE(shown.first().icon, QMessageBox::Critical);
    QCOMPARE(shown.first().buttons, QStringList {QStringLiteral("Ok")});
    QCOMPARE(filesBelow(store.root()), filesBefore);
    QCOMPARE(textsOf(window.sendList), QStringList {photo});
    QCOMPARE(window.givenList->count(), 0);
    QVERIFY(infrared.beams().isEmpty());
}

void TestBeam::infrared_data()
{
    QTest::addColumn<FakeInfrared::Behaviour>("behaviour");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("brief");

    const QString nothingTook = QStringLiteral("No device took the key over infrared: hold the phone's infrared port "
                                               "facing this one, then beam again.");
    const QString nothingTookBrief = QStringLiteral("no device took it");
    QTest::newRow("obexftp exits 0") << FakeInfrared::Succeeds << QString() << QString() << QString();
    QTest::newRow("obexftp exits 1") << FakeInfrared::Fails << nothingTook
                                     << QStringLiteral("obexftp ended with status 1") << nothingTookBrief;
    QTest::newRow("obexftp crashes") << FakeInfrared::Crashes << nothingTook << QStringLiteral("obexftp crashed")
                                     << nothingTookBrief;
    // The detail for CannotStart is only a prefix, because the error text after ": " is not fixed.
    // The check below therefore uses contains.
    QTest::newRow("obexftp cannot start")
        << FakeInfrared::CannotStart
        << QStringLiteral("Infrared beaming does not work on this device: reinstall obexftp.")
        << QStringLiteral("obexftp cannot start: ") << QStringLiteral("infrared does not work here");
    // A hang fails on stallLimitMs, which is where the 5 seconds come from.
    QTest::newRow("obexftp hangs") << FakeInfrared::Hangs
                                   << QStringLiteral(
                                          "Nothing arrived at the device at the infrared port for 5 seconds.")
                                   << QString() << QStringLiteral("nothing arrived for 5 seconds");
}

void TestBeam::infrared()
{
    QFETCH(FakeInfrared::Behaviour, behaviour);
    QFETCH(QString, reason);
    QFETCH(QString, detail);
    QFETCH(QString, brief);

    KeyStoreFixture store;
    FakeInfrared infrared;
    infrared.setBehaviour(behaviour);
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"));
    const QByteArray photoBytes = readAll(photo);
    ZRKServer window;

    const QList<ShownMessage> shown = issue(window, QString());

    QVERIFY(shown.isEmpty());
    const QString keyName = keyNameAt(window.givenList, 0);
    QCOMPARE(readAll(store.sentKeys() + QLatin1Char('/') + keyName), photoBytes);
    // When obexftp cannot start, no beam is recorded.
    QCOMPARE(infrared.beams().size(), behaviour == FakeInfrared::CannotStart ? 0 : 1);
    const QString toolTip = window.givenList->item(0)->toolTip();
    const QString status = statusOf(window.givenList->item(0));
    if (reason.isEmpty()) {
        QVERIFY(noticesOf(window).isEmpty());
        QVERIFY2(toolTip.startsWith(QStringLiteral("Beamed over infrared at ")), qPrintable(toolTip));
        QVERIFY2(
            statusTimePattern(QStringLiteral("Beamed over infrared at ")).match(status).hasMatch(), qPrintable(status));
        return;
    }
    QCOMPARE(status, QStringLiteral("Not beamed over infrared: ") + brief);
    QCOMPARE(noticesOf(window), QStringList {QStringLiteral("Can't beam %1 over infrared.\n%2").arg(keyName, reason)});
    QVERIFY2(toolTip.startsWith(QStringLiteral("Not beamed over infrared at ")), qPrintable(toolTip));
    // An empty detail skips this check. Otherwise the detail must start a tooltip line, anywhere
    // in the tooltip.
    QVERIFY2(detail.isEmpty() || toolTip.contains(QLatin1Char('\n') + detail), qPrintable(toolTip));
}

void TestBeam::closeWithBeamsPending_data()
{
    // keys is how many keys are issued. answer is the button pressed when closing asks about beams
    // still pending.
    QTest::addColumn<int>("keys");
    QTest::addColumn<QString>("answer");

    QTest::newRow("three keys, stay open") << 3 << QStringLiteral("No");
    QTest::newRow("three keys, close") << 3 << QStringLiteral("Yes");
    QTest::newRow("one key, close") << 1 << QStringLiteral("Yes");
}

void TestBeam::closeWithBeamsPending()
{
    QFETCH(int, keys);
    QFETCH(QString, answer);

    // The first beam hangs and the others wait behind it for as long as the test needs.
    BeamTransfer::setStallLimitForTesting(600000);
    KeyStoreFixture store;
    FakeInfrared infrared;
    // Every infrared beam hangs. No adapter is added, so issuing opens no device choice.
    infrared.setBehaviour(FakeInfrared::Hangs);
    for (int key = 0; key < keys; ++key)
        store.writePhoto(QStringLiteral("photo%1.jpg").arg(key));
    ZRKServer window;
    window.show();
    // All keys are issued at once. Infrared beams go one after another, so only the first one
    // starts.
    for (int key = 0; key < keys; ++key) {
        window.sendList->setCurrentRow(0);
        window.sendNewKeyButton->click();
    }
    QTRY_COMPARE(infrared.beams().size(), 1);

    const QList<ShownMessage> shown = messagesDuring([&] { window.close(); }, answer);

    QCOMPARE(shown.size(), 1);
    // The question's text depends on the number of keys pending.
    QCOMPARE(shown.first().text, Message::stillBeaming(keys));
    QCOMPARE(shown.first().caption, QStringLiteral("Message"));
    QCOMPARE(shown.first().buttons, (QStringList {QStringLiteral("Yes"), QStringLiteral("No")}));
    QCOMPARE(shown.first().parent, &window);
    const bool closed = answer == QLatin1String("Yes");
    QCOMPARE(window.isVisible(), !closed);
    // Yes ends every beam with the window. No leaves all of them pending.
    QCOMPARE(window.findChildren<Ir *>().size(), closed ? 0 : keys);
    // The keys stay issued either way, and no beam that was ended starts afterwards.
    QCOMPARE(filesBelow(store.sentKeys()).size(), keys);
    QCOMPARE(window.givenList->count(), keys);
    // This gives any queued beam time to start wrongly before the check that only the first ever
    // ran.
    QTest::qWait(50);
    QCOMPARE(infrared.beams().size(), 1);
}

// QTEST_MAIN supplies main, creating the application object and running the slots of TestBeam.
QTEST_MAIN(TestBeam)
#include "tst_beam.moc"
