// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keylistagent.h"
#include "keystore.h"
#include "testsupport.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <memory>
#include <unistd.h>

// Key lists that phones push to the window, played by the stand-in obexd.
namespace {

// The one address every push in this file comes from; init adds it as a device named "Visitor",
// which is the name the tool tips, status lines and notices below are checked for.
const QString phone = QStringLiteral("00:11:22:33:44:55");

// A phone pushes a file, and waits for the end; see PhonePush.
class Push : public PhonePush
{
public:
    // Fixes the sender to phone, so a test gives only the file, its bytes, how the transfer ends
    // and, when not -1, a size announced apart from the content's real length, as the "flood" rows
    // need to send more than they announced.
    Push(const QString &name, const QByteArray &content, const QString &outcome = QStringLiteral("complete"),
        qint64 announcedSize = -1)
        : PhonePush(phone, name, content, outcome, announcedSize)
    { }
};

// Pushes and waits in one call; callers check the answer's first word, such as "complete" or
// "rejected", and push() reads its second word as the staged file's name.
QString push(const QString &name, const QByteArray &content, const QString &outcome = QStringLiteral("complete"),
    qint64 announcedSize = -1)
{
    return Push(name, content, outcome, announcedSize).answer();
}

} // namespace

// A transfer as another program on the session bus could offer it, to get a file staged for it.
class ForgedTransfer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.obex.Transfer1")
    Q_PROPERTY(QString Name READ name)
    Q_PROPERTY(qulonglong Size READ size)

public:
    using QObject::QObject;
    // A name ending in .list and a size of 100 bytes, so AuthorizePush is asked about a transfer
    // that looks like a small key list; the agent must refuse it for who asks, not for what the
    // transfer says.
    QString name() const { return QStringLiteral("forged.list"); }
    qulonglong size() const { return 100; }
};

namespace {

// The agent as another program on the session bus reaches it, which does not own obexd's name but answers for a
// transfer of its own.
QDBusMessage callAgentFromAnotherProgram(const QString &method)
{
    // A connection of its own gets a unique bus name apart from this process's default session
    // connection, so the agent sees a caller that does not own obexd's name.
    const QString otherProgram = QStringLiteral("another program");
    const QString forgedPath = QStringLiteral("/forged/transfer");
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, otherProgram);
    ForgedTransfer forged;
    // ExportAllProperties lets the agent read Name and Size over the bus, as it would from obexd's
    // own transfer, instead of getting an error for them.
    other.registerObject(forgedPath, &forged, QDBusConnection::ExportAllProperties);
    // Sent to the unique name of this process's default session connection, where the window's
    // agent answers at KeyListAgent::objectPath().
    QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
        KeyListAgent::objectPath(), QStringLiteral("org.bluez.obex.Agent1"), method);
    // Only AuthorizePush is given the forged transfer's path; Cancel and Release are sent with no
    // arguments.
    if (method == QLatin1String("AuthorizePush"))
        call << QVariant::fromValue(QDBusObjectPath(forgedPath));
    // Called asynchronously and waited for with qWaitFor, so the event loop keeps running and the
    // agent, which lives in this same process, can answer while the test waits.
    QDBusPendingCallWatcher watcher(other.asyncCall(call, 60000));
    const bool answered = QTest::qWaitFor([&watcher] { return watcher.isFinished(); }, 60000);
    // On a timeout an empty QDBusMessage is returned, whose error name is empty, so the caller's
    // comparison with Rejected fails instead of hanging.
    QDBusConnection::disconnectFromBus(otherProgram);
    return answered ? watcher.reply() : QDBusMessage();
}

// BlueZ hangs for as long as it lives.
class HungBluez
{
public:
    // Keeps whether BlueZ really stopped answering, so a test can check isHung() first and not
    // pass only because the hang never happened.
    explicit HungBluez(StandInBluetooth &bluetooth) : m_bluetooth(bluetooth)
    {
        m_hung = m_bluetooth.setBluezAnswering(false);
    }
    // Answering is turned back on when the object goes, even when a failed QVERIFY leaves the test
    // early, so later tests find BlueZ answering.
    ~HungBluez() { m_bluetooth.setBluezAnswering(true); }
    HungBluez(const HungBluez &) = delete;
    HungBluez &operator=(const HungBluez &) = delete;

    bool isHung() const { return m_hung; }

private:
    StandInBluetooth &m_bluetooth;
    bool m_hung = false;
};

// The hidden folder that pushes are staged in before they land in the document folder; a held push
// leaves its file here, and stagingFolderNotOurs puts a file, link or folder in its place.
QString incomingFolder(const KeyStoreFixture &store)
{
    return store.documents() + QStringLiteral("/.incoming");
}

// Lines shaped like key photo names, each numbered by the bytes before it, cut to exactly size
// bytes: the first line, "zrk_0.key.jpg\n", is 14 bytes, so the second starts "zrk_14", and left()
// trims the last line, so 200 gives exactly 200.
QByteArray bytesOfSize(qsizetype size)
{
    QByteArray bytes;
    while (bytes.size() < size)
        bytes += "zrk_" + QByteArray::number(bytes.size()) + ".key.jpg\n";
    return bytes.left(size);
}

} // namespace

// The window's agent receives pushes played through m_bluetooth; each test starts from a reset
// with one adapter and the "Visitor" device, and obexd is started again afterwards, since a test
// may leave it stopped.
class TestReceive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void push_data();
    void push();
    void receivedListIsChecked_data();
    void receivedListIsChecked();
    void agentGoesWithTheWindow();
    void anotherAgentHoldsThePlace();
    void otherProgramsAreRejected_data();
    void otherProgramsAreRejected();
    void agentComesBackWithObexd();
    void hungBluezHoldsNothingUp();
    void stagingFolderNotOurs_data();
    void stagingFolderNotOurs();

private:
    // Made once for the whole run; init resets it, so each test sees only its own agents, devices
    // and logged calls.
    std::unique_ptr<StandInBluetooth> m_bluetooth;
};

void TestReceive::initTestCase()
{
    m_bluetooth = std::make_unique<StandInBluetooth>();
    QVERIFY2(m_bluetooth->error().isEmpty(), qPrintable(m_bluetooth->error()));
}

void TestReceive::init()
{
    failOnUnexpectedWarnings();
    // Reset before the adapter and device are added again, so a registration or call left by the
    // last test is not counted in this one.
    m_bluetooth->reset();
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->addDevice(phone, QStringLiteral("Visitor"), true));
}

void TestReceive::cleanup()
{
    // agentComesBackWithObexd stops obexd; starting it here lets the next test register an agent.
    QVERIFY(m_bluetooth->startObexd());
}

void TestReceive::push_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<qint64>("announcedSize");
    QTest::addColumn<QStringList>("before");
    // The file the list lands in, relative to the document folder; empty when none may.
    QTest::addColumn<QString>("landsAs");
    QTest::addColumn<QString>("answer");
    // A line the stand-in obexd logs, or nothing.
    QTest::addColumn<QString>("logged");

    const QByteArray list = bytesOfSize(200);
    const QString complete = QStringLiteral("complete");
    // A refused push answers "rejected" followed by the D-Bus error name obexd got from the agent.
    const QString rejected = QStringLiteral("rejected org.bluez.obex.Error.Rejected");
    const QString composedCafe = QStringLiteral("caf\u00e9.list");
    QTest::newRow("key list") << "visitor.list" << list << complete << qint64(-1) << QStringList() << "visitor.list"
                              << complete << QString();
    // Only the last part of a pushed name is kept, so nothing can be written outside the document
    // folder.
    QTest::newRow("path in the name") << "../../etc/evil.list" << list << complete << qint64(-1) << QStringList()
                                      << "evil.list" << complete << QString();
    // A list already there is not overwritten: " (2)" goes before the extension.
    QTest::newRow("name taken") << "visitor.list" << list << complete << qint64(-1)
                                << QStringList {QStringLiteral("visitor.list")} << "visitor (2).list" << complete
                                << QString();
    // A decomposed "e" with a combining accent counts as the composed "é" already on disk, so the
    // list lands under the composed form with " (2)".
    QTest::newRow("decomposed name of one there")
        << QStringLiteral("cafe\u0301.list") << list << complete << qint64(-1) << QStringList {composedCafe}
        << "caf\u00e9 (2).list" << complete << QString();
    // A right-to-left override, a zero-width space and a byte order mark are dropped, leaving
    // "alice.list".
    QTest::newRow("invisible and reversing characters")
        << QStringLiteral("\u202eal\u200bice\ufeff.list") << list << complete << qint64(-1) << QStringList()
        << "alice.list" << complete << QString();
    // A photo is taken as a key given back (see tst_giveback); no other name containing .jpg is taken.
    QTest::newRow("other file") << "notes.txt" << list << complete << qint64(-1) << QStringList() << QString()
                                << rejected << QString();
    QTest::newRow("list named as a photo too") << "zrk_1.key.jpg.list" << list << complete << qint64(-1)
                                               << QStringList() << QString() << rejected << QString();
    // The name is judged once invisible characters are gone, so a zero-width space cannot hide
    // ".jpg".
    QTest::newRow(".jpg once a zero-width space goes")
        << QStringLiteral("zrk_1.key.j\u200bpg.list") << list << complete << qint64(-1) << QStringList() << QString()
        << rejected << QString();
    // Too large to take; refused with nothing left behind.
    QTest::newRow("2 MiB list") << "big.list" << bytesOfSize(2 * 1024 * 1024) << complete << qint64(-1) << QStringList()
                                << QString() << rejected << QString();
    QTest::newRow("transfer errors") << "visitor.list" << list << QStringLiteral("error") << qint64(-1) << QStringList()
                                     << QString() << QStringLiteral("error") << QString();
    // The phone goes on sending; the agent stops it.
    QTest::newRow("more than announced") << "visitor.list" << list << QStringLiteral("flood") << qint64(100)
                                         << QStringList() << QString() << QStringLiteral("cancelled") << QString();
    // Announcing a size no list may have does not let a flood through either: the agent cancels
    // it.
    QTest::newRow("more than the largest list")
        << "visitor.list" << list << QStringLiteral("flood") << qint64(1024 * 1024) << QStringList() << QString()
        << QStringLiteral("cancelled") << QString();
    // The second AuthorizePush for a transfer already authorized is refused, and obexd logs that
    // refusal, while the first still completes.
    QTest::newRow("obexd asks twice for one transfer")
        << "visitor.list" << list << QStringLiteral("twice") << qint64(-1) << QStringList() << "visitor.list"
        << complete << "AskedAgain\tvisitor.list\torg.bluez.obex.Error.Rejected";
}

void TestReceive::push()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, outcome);
    QFETCH(qint64, announcedSize);
    QFETCH(QStringList, before);
    QFETCH(QString, landsAs);
    QFETCH(QString, answer);
    QFETCH(QString, logged);

    KeyStoreFixture store;
    for (const QString &file : std::as_const(before))
        store.writeFile(file, "already here\n");
    ZRKServer window;
    // Until the window's agent is registered a push is refused, as agentGoesWithTheWindow shows.
    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());
    const QStringList listed = textsOf(window.checkList);

    QList<ShownMessage> shown;
    QString answered;
    // An arrival is told in a notice, never a message box, so no message may be shown.
    shown = messagesDuring([&] { answered = ::push(name, content, outcome, announcedSize); });

    // Checked as a prefix, since an accepted answer goes on with the staged name after a space.
    QVERIFY2(answered.startsWith(answer), qPrintable(answered));
    QVERIFY(shown.isEmpty());
    const QStringList obexCalls = m_bluetooth->obexCalls();
    QVERIFY2(logged.isEmpty() || obexCalls.contains(logged), qPrintable(obexCalls.join(QLatin1Char('\n'))));
    // Staged under a key list's name, which no scan takes for a photo.
    const QString staged = answered.startsWith(u"rejected") ? QString() : answered.section(QLatin1Char(' '), 1);
    QVERIFY2(staged.isEmpty() || (staged.endsWith(QStringLiteral(".list")) && !staged.contains(QStringLiteral(".jpg"))),
        qPrintable(staged));
    QStringList expected = before;
    // Rows where nothing may land: the folder, the Check list and the notices are as they were.
    if (landsAs.isEmpty()) {
        // Nothing is left behind, not even in the hidden folder it was written into.
        QCOMPARE(filesBelow(store.documents()), expected);
        QCOMPARE(textsOf(window.checkList), listed);
        QCOMPARE(noticesOf(window), QStringList());
        return;
    }
    const QString path = store.documents() + QLatin1Char('/') + landsAs;
    // Waited for, since the list appears some time after the push completes.
    QTRY_VERIFY(textsOf(window.checkList).contains(path));
    QCOMPARE(window.checkList->count(), listed.size() + 1);
    expected.append(landsAs);
    // Sorted to match filesBelow's order: "visitor (2).list" comes before "visitor.list", as a
    // space sorts below a dot.
    expected.sort();
    QCOMPARE(filesBelow(store.documents()), expected);
    QCOMPARE(readAll(path), content);
    // The arrival is made current on the Check tab.
    QCOMPARE(window.checkList->currentItem()->text(), path);
    const QString toolTip = window.checkList->currentItem()->toolTip();
    QVERIFY2(toolTip.startsWith(QStringLiteral("Received from Visitor at ")), qPrintable(toolTip));
    const QString status = statusOf(window.checkList->currentItem());
    QVERIFY2(statusTimePattern(QStringLiteral("from Visitor at ")).match(status).hasMatch(), qPrintable(status));
    QCOMPARE(noticesOf(window), QStringList {QStringLiteral("A key list arrived from Visitor.")});
    // At its place in the order, as a refresh lists it.
    const QStringList shownOnArrival = textsOf(window.checkList);
    // A refresh lists the folder again; the same order shows the arrival was put at its sorted
    // place, not at the end.
    window.refreshCheckButton->click();
    QCOMPARE(textsOf(window.checkList), shownOnArrival);
}

void TestReceive::receivedListIsChecked_data()
{
    QTest::addColumn<bool>("fromNotice");

    QTest::newRow("from its notice, on the Send tab") << true;
    QTest::newRow("on the Check tab") << false;
}

void TestReceive::receivedListIsChecked()
{
    QFETCH(bool, fromNotice);

    KeyStoreFixture store;
    // The received list names these two sent keys, and the check's verdict expected from them is
    // Message::prize.
    store.writePhoto(QStringLiteral(".sentKeys/zrk_5.key.jpg"));
    store.writePhoto(QStringLiteral(".sentKeys/zrk_17.key.jpg"));
    ZRKServer window;
    // Shown, so visibleButton can find the notice's Check button.
    window.show();
    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());

    QVERIFY(::push(QStringLiteral("keys.list"), "zrk_5.key.jpg\nzrk_17.key.jpg\n").startsWith(u"complete"));
    QTRY_COMPARE(window.checkList->count(), 1);
    QPushButton *check = visibleButton(window, QStringLiteral("noticeCheck"));
    QVERIFY(check);
    if (!fromNotice) {
        // Index 1 is the Check tab, as this row's name says.
        window.tabWidget->setCurrentIndex(1);
        check = window.checkButton;
    }
    const int tab = window.tabWidget->currentIndex();

    // The verdict as the Check tab shows it, and the tab stays as it was; the news has been acted on.
    const QList<ShownMessage> shown = messagesDuring([&] { check->click(); });
    // Exactly one message box: the verdict.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, Message::prize);
    QCOMPARE(shown.first().icon, QMessageBox::Information);
    QCOMPARE(window.tabWidget->currentIndex(), tab);
    QCOMPARE(noticesOf(window), QStringList());
}

void TestReceive::agentGoesWithTheWindow()
{
    KeyStoreFixture store;
    {
        ZRKServer window;
        QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());
    }
    // Checked at once: by the time the window is gone it holds no agent's place, so a push is then
    // refused and writes nothing.
    QCOMPARE(m_bluetooth->registeredAgent(), QString());
    QVERIFY(::push(QStringLiteral("visitor.list"), "zrk_5.key.jpg\n").startsWith(u"rejected"));
    QVERIFY(filesBelow(store.documents()).isEmpty());
}

void TestReceive::anotherAgentHoldsThePlace()
{
    // At 50 ms the 500 ms wait below spans about ten retries; the scope guard puts the default
    // back even if the test fails.
    KeyListAgent::setRetryIntervalForTesting(std::chrono::milliseconds(50));
    const auto restoreInterval =
        qScopeGuard([] { KeyListAgent::setRetryIntervalForTesting(KeyListAgent::defaultRetryInterval); });
    KeyStoreFixture store;
    const QString otherProgram = QStringLiteral("other");
    QDBusMessage hold =
        QDBusMessage::createMethodCall(QStringLiteral("org.bluez.obex"), QStringLiteral("/org/bluez/obex"),
            QStringLiteral("org.bluez.obex.AgentManager1"), QStringLiteral("RegisterAgent"));
    hold << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/other/agent")));
    // This connection stays open and so holds the agent's place until it disconnects below.
    QCOMPARE(QDBusConnection::connectToBus(QDBusConnection::SessionBus, otherProgram).call(hold).type(),
        QDBusMessage::ReplyMessage);
    const QString notice = QStringLiteral("Keys cannot be given back over Bluetooth: another program receives the "
                                          "phones' files. Turn off receiving files in the Bluetooth settings.");
    // Catches info messages, where the window writes to standard error.
    const DebugLines standardError(QtInfoMsg);

    ZRKServer window;

    // Told in a notice that stays, and once on standard error, however often the window tries again meanwhile.
    QTRY_COMPARE(noticesOf(window), QStringList {notice});
    QTest::qWait(500);
    QCOMPARE(noticesOf(window), QStringList {notice});
    // One line about another program, however many retries failed meanwhile.
    QCOMPARE(standardError.lines().filter(QStringLiteral("another program")).size(), 1);
    QCOMPARE(m_bluetooth->registeredAgent(), QStringLiteral("/other/agent"));
    QCOMPARE(window.checkList->count(), 0);

    // obexd lets the other agent go without a word: the window's next try makes it the agent, and the notice goes.
    QDBusConnection::disconnectFromBus(otherProgram);
    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());
    QTRY_COMPARE(noticesOf(window), QStringList());
    QVERIFY(::push(QStringLiteral("visitor.list"), "zrk_5.key.jpg\n").startsWith(u"complete"));
    QTRY_COMPARE(window.checkList->count(), 1);
}

void TestReceive::otherProgramsAreRejected_data()
{
    QTest::addColumn<QString>("method");

    // Each would spoil the push that obexd holds, or stage files that no phone sent.
    QTest::newRow("AuthorizePush") << "AuthorizePush";
    QTest::newRow("Cancel") << "Cancel";
    QTest::newRow("Release") << "Release";
}

void TestReceive::otherProgramsAreRejected()
{
    QFETCH(QString, method);

    KeyStoreFixture store;
    ZRKServer window;
    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());
    const QByteArray list = bytesOfSize(300);
    // "held" makes obexd stage the file and wait, logging "Held" with the transfer's path, until
    // proceed() is called.
    Push held(QStringLiteral("visitor.list"), list, QStringLiteral("held"));
    QTRY_COMPARE(m_bluetooth->obexCalls().filter(QStringLiteral("Held\t")).size(), 1);
    // The transfer's path is the second tab-separated field of the logged line.
    const QString transfer = m_bluetooth->obexCalls().filter(QStringLiteral("Held\t")).constFirst().section(u'\t', 1);

    const QDBusMessage reply = callAgentFromAnotherProgram(method);

    QCOMPARE(reply.errorName(), QStringLiteral("org.bluez.obex.Error.Rejected"));
    // Only the held push's file is staged; the forged call added none.
    QCOMPARE(filesBelow(incomingFolder(store)).size(), 1);
    // Once let go, the held push still completes, so no forged call spoiled it.
    QVERIFY(m_bluetooth->proceed(transfer));
    QVERIFY2(held.answer().startsWith(u"complete"), qPrintable(held.answer()));
    const QString path = store.documents() + QStringLiteral("/visitor.list");
    QTRY_COMPARE(textsOf(window.checkList), QStringList {path});
    QCOMPARE(readAll(path), list);
    // Nothing is left in the staging folder after the list lands.
    QCOMPARE(filesBelow(store.documents()), QStringList {QStringLiteral("visitor.list")});
    // Still obexd's agent.
    QCOMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());
    // The agent still takes pushes after refusing the other program.
    QVERIFY(::push(QStringLiteral("next.list"), list).startsWith(u"complete"));
}

void TestReceive::agentComesBackWithObexd()
{
    KeyStoreFixture store;
    ZRKServer window;
    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());

    // A restarted obexd holds no agent; the window must register again with the new one.
    QVERIFY(m_bluetooth->stopObexd());
    QVERIFY(m_bluetooth->startObexd());

    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());
    QVERIFY(::push(QStringLiteral("visitor.list"), "zrk_5.key.jpg\n").startsWith(u"complete"));
    QTRY_COMPARE(window.checkList->count(), 1);
}

// Phones' pushes go on while BlueZ does not answer: each list waits only for its sender's name.
void TestReceive::hungBluezHoldsNothingUp()
{
    KeyStoreFixture store;
    ZRKServer window;
    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());
    const QByteArray first = bytesOfSize(200);
    const QByteArray second = bytesOfSize(300);

    QStringList answers;
    {
        // Kept in a scope so BlueZ answers again before the checks below.
        HungBluez hung(*m_bluetooth);
        QVERIFY(hung.isHung());
        // The second arrives while the agent still waits for BlueZ to name the first one's sender.
        Push firstPush(QStringLiteral("first.list"), first);
        Push secondPush(QStringLiteral("second.list"), second);
        answers << firstPush.answer() << secondPush.answer();
        // Both pushes completed while BlueZ still hung, yet neither is listed yet.
        QCOMPARE(window.checkList->count(), 0);
    }

    QVERIFY2(
        answers.at(0).startsWith(u"complete") && answers.at(1).startsWith(u"complete"), qPrintable(answers.join(u',')));
    QTRY_COMPARE(window.checkList->count(), 2);
    // BlueZ was asked while it hung, and its answer came in time: nothing gave up waiting for it. The folder's watch
    // may list a list a moment before the window is told who sent it.
    for (int row = 0; row < 2; ++row) {
        const QListWidgetItem *entry = window.checkList->item(row);
        QTRY_VERIFY2(
            entry->toolTip().startsWith(QStringLiteral("Received from Visitor at ")), qPrintable(entry->toolTip()));
    }
    QCOMPARE(readAll(store.documents() + QStringLiteral("/first.list")), first);
    QCOMPARE(readAll(store.documents() + QStringLiteral("/second.list")), second);
}

void TestReceive::stagingFolderNotOurs_data()
{
    QTest::addColumn<QString>("there");
    QTest::addColumn<QString>("why");

    QTest::newRow("another user's folder") << "foreign folder"
                                           << "belongs to another user.";
    QTest::newRow("plain file") << "file"
                                << "is a file, not a folder.";
    QTest::newRow("link") << "link"
                          << "is a link, not a folder.";
    // Ours, it is repaired: nothing to tell.
    QTest::newRow("own folder open to others") << "open folder" << QString();
}

void TestReceive::stagingFolderNotOurs()
{
    QFETCH(QString, there);
    QFETCH(QString, why);

    KeyStoreFixture store;
    const QString folder = incomingFolder(store);
    // The link's target; checked empty at the end, so nothing is written through the link.
    const QString elsewhere = store.root() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkdir(elsewhere));
    if (there == QLatin1String("file")) {
        writeFileAt(folder, "a file");
    } else if (there == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, folder));
    } else {
        QVERIFY(QDir().mkdir(folder));
        // Open to others: the window must close it to the owner, and for "foreign folder" chown
        // then gives it away.
        QVERIFY(QFile::setPermissions(folder,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::WriteOther
                | QFile::ExeOther));
        // Giving a folder to another user needs root; without it the row is skipped.
        if (there == QLatin1String("foreign folder")
            && ::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
            QSKIP("only root can give a folder to another user");
    }
    // For "plain file", told reads "Key lists cannot arrive: <folder> is a file, not a folder."
    const QString told = why.isEmpty() ? QString() : QStringLiteral("Key lists cannot arrive: %1 %2").arg(folder, why);
    if (!told.isEmpty())
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QStringLiteral("zrk-server: ") + told));

    ZRKServer window;
    // Told at the start, and once only, however many pushes are refused.
    QCOMPARE(noticesOf(window), told.isEmpty() ? QStringList() : QStringList {told});
    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());
    const QString first = ::push(QStringLiteral("first.list"), "zrk_5.key.jpg\n");
    const QString second = ::push(QStringLiteral("second.list"), "zrk_5.key.jpg\n");

    if (told.isEmpty()) {
        QVERIFY2(first.startsWith(u"complete") && second.startsWith(u"complete"), qPrintable(first + second));
        // With the user bits masked out, only owner read, write and execute may be left: group and
        // others lose theirs.
        QCOMPARE(QFileInfo(folder).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QTRY_COMPARE(window.checkList->count(), 2);
        return;
    }
    QCOMPARE(first, QStringLiteral("rejected org.bluez.obex.Error.Rejected"));
    // The second refusal is the same as the first.
    QCOMPARE(second, first);
    // Still one notice after two refusals.
    QCOMPARE(noticesOf(window), QStringList {told});
    QCOMPARE(window.checkList->count(), 0);
    QCOMPARE(filesBelow(elsewhere), QStringList());
    // Dismissed, it is told again at the next push refused so.
    window.findChild<QPushButton *>(QStringLiteral("noticeDismiss"))->click();
    QTRY_COMPARE(noticesOf(window), QStringList());
    // The third push is refused the same way, and the dismissed notice comes back.
    QCOMPARE(::push(QStringLiteral("third.list"), "zrk_5.key.jpg\n"), first);
    QCOMPARE(noticesOf(window), QStringList {told});
}

QTEST_MAIN(TestReceive)
#include "tst_receive.moc"
