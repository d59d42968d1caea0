// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "discoverableadapters.h"
#include "filemove.h"
#include "giveback.h"
#include "givenbackkeys.h"
#include "incomingfolder.h"
#include "keylistagent.h"
#include "keystore.h"
#include "testsupport.h"
#include "windowtestsupport.h"
#include "writtenkeylist.h"
#include "zrkserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

// Keys that visitors give back as photos, and the stand that their phones must find to do so.
namespace {

// Matches the time in a list's name: a four-digit year down to the minutes, with a hyphen between
// hours and minutes.
const QString listTime = QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}");
// The address the visitor's phone is added under; notices and list names use phoneName.
const QString phone = QStringLiteral("00:11:22:33:44:55");
const QString phoneName = QStringLiteral("Visitor Phone");
const QString notAKeyNotice = QStringLiteral("A photo from Visitor Phone is not a key given here.");

QByteArray photoOf(int key)
{
    // The rows rely on different key numbers giving different bytes, so one key's photo never
    // matches another's.
    return jpegBytes(QSize(64, 48), key);
}

// A stand that issued zrk_5 and zrk_17 and withdrew zrk_9, with a link among its issued keys that points at a photo
// of its own elsewhere.
class GiveBackStand
{
public:
    GiveBackStand()
    {
        // Issued keys lie in .sentKeys; zrk_9 is written outside it.
        store.writeFile(QStringLiteral(".sentKeys/zrk_5.key.jpg"), photoOf(5));
        store.writeFile(QStringLiteral(".sentKeys/zrk_17.key.jpg"), photoOf(17));
        store.writeFile(QStringLiteral("zrk_9.key.jpg"), photoOf(9));
        const QString elsewhere = writeFileAt(store.root() + QStringLiteral("/elsewhere/photo.jpg"), photoOf(30));
        // The link points outside the document folder; whether it was made is not checked.
        QFile::link(elsewhere, store.sentKeys() + QStringLiteral("/zrk_30.key.jpg"));
        // Recorded last, so newFiles reports only what appears after setup, such as key lists.
        before = filesBelow(store.documents());
    }

    // A photo written as a phone's push is, into the incoming folder.
    static QString stage(const QByteArray &bytes)
    {
        // IncomingFolder::reserveFile chooses the path, so a staged photo lies where a pushed one
        // would.
        const QString path = IncomingFolder::reserveFile();
        writeFileAt(path, bytes);
        return path;
    }

    // The key lists written since the stand was set up, relative to the document folder.
    QStringList newFiles() const
    {
        QStringList files = filesBelow(store.documents());
        // removeOne drops one match for each file that was there before.
        for (const QString &file : before)
            files.removeOne(file);
        return files;
    }

    QString listPath(const QString &name) const { return store.documents() + QLatin1Char('/') + name; }

    // keys is declared after store, so it is made once the fixture exists and destroyed before it.
    KeyStoreFixture store;
    QStringList before;
    GivenBackKeys keys;
};

// The file name of the list last told of.
QString lastListName(const QSignalSpy &listWritten)
{
    // The first argument of the last listWritten emission is the list's path.
    return KeyStore::fileNameOf(listWritten.last().first().toString());
}

} // namespace

class TestGiveBack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void photoRecognised_data();
    void photoRecognised();
    void keysOfOnePhoneMakeOneList();
    void phoneBackLaterMakesAnotherList();
    void changedKeyPhotoIsHashedAgain();
    void listNamedAfterSender_data();
    void listNamedAfterSender();
    void listReplacesOnlyItself_data();
    void listReplacesOnlyItself();
    void standCanBeFound_data();
    void standCanBeFound();
    void refusalIsTold();
    void photoPushed_data();
    void photoPushed();
    void keysOfOnePhoneMakeOneEntry();
    void givenBackKeyWinsATShirt();

private:
    // BlueZ's adapter and the visitor's phone; false when BlueZ did not take them.
    bool addVisitorPhone();

    std::unique_ptr<StandInBluetooth> m_bluetooth;
};

void TestGiveBack::initTestCase()
{
    // One Bluetooth setup serves every test of the case; if it could not start, its error text is
    // shown.
    m_bluetooth = std::make_unique<StandInBluetooth>();
    QVERIFY2(m_bluetooth->error().isEmpty(), qPrintable(m_bluetooth->error()));
}

void TestGiveBack::init()
{
    failOnUnexpectedWarnings();
    // init runs before each test function, so each one starts from a reset Bluetooth setup.
    m_bluetooth->reset();
}

void TestGiveBack::photoRecognised_data()
{
    QTest::addColumn<QString>("sentName");
    QTest::addColumn<QByteArray>("photo");
    // Empty when it is no key given here.
    QTest::addColumn<QString>("key");

    const QString five = QStringLiteral("zrk_5.key.jpg");
    const QString seventeen = QStringLiteral("zrk_17.key.jpg");
    QByteArray fiveAltered = photoOf(5);
    // Flipping the lowest bit of the middle byte keeps the length of zrk_5's photo but changes its
    // contents.
    fiveAltered[fiveAltered.size() / 2] = char(fiveAltered.at(fiveAltered.size() / 2) ^ 1);

    QTest::newRow("key under its own name") << five << photoOf(5) << five;
    // Android's "_031512" suffix and a file manager's " (1)" or "(2)" do not keep the name from
    // matching.
    QTest::newRow("Android's received name") << "zrk_5.key_031512.jpg" << photoOf(5) << five;
    QTest::newRow("file manager's copy") << "zrk_17.key (1).jpg" << photoOf(17) << seventeen;
    QTest::newRow("copy without a space") << "zrk_17.key(2).jpg" << photoOf(17) << seventeen;
    // A name that is no key's is matched by the photo's bytes.
    QTest::newRow("a key's bytes under the gallery's name") << "IMG_20261211_130500.jpg" << photoOf(17) << seventeen;
    // Recognised despite the upper case, the list holds the issued key's own spelling.
    QTest::newRow("a key's bytes in letter case") << "ZRK_5.KEY.JPG" << photoOf(5) << five;
    // An issued key's name is enough, even with other bytes.
    QTest::newRow("issued key's name, other bytes") << five << photoOf(40) << five;
    // zrk_9 is recognised by its name, though it lies outside .sentKeys.
    QTest::newRow("withdrawn key's name") << "zrk_9.key_101010.jpg" << photoOf(9) << "zrk_9.key.jpg";
    // A key-shaped name of no issued key is taken when the bytes match an issued key, and the list
    // holds the name sent rather than that key's name.
    QTest::newRow("unknown key's name, another key's bytes") << "zrk_6.key.jpg" << photoOf(5) << "zrk_6.key.jpg";

    QTest::newRow("photo that is no key") << "holiday.jpg" << photoOf(40) << QString();
    // Neither the name nor the bytes match anything issued.
    QTest::newRow("unknown key's name, no key's bytes") << "zrk_6.key.jpg" << photoOf(40) << QString();
    // It has the same length as zrk_5's photo, so only comparing contents can reject it.
    QTest::newRow("a key's size, other bytes") << "IMG_1.jpg" << fiveAltered << QString();
    QTest::newRow("a key's bytes cut short") << "IMG_2.jpg" << photoOf(5).chopped(1) << QString();
    QTest::newRow("empty file") << "IMG_3.jpg" << QByteArray() << QString();
    // A link among the issued keys is no key photo, whatever it points at.
    QTest::newRow("bytes a linked key points at") << "IMG_4.jpg" << photoOf(30) << QString();
    QTest::newRow("name of a linked key") << "zrk_30.key.jpg" << photoOf(30) << QString();
}

void TestGiveBack::photoRecognised()
{
    QFETCH(QString, sentName);
    QFETCH(QByteArray, photo);
    QFETCH(QString, key);

    GiveBackStand stand;
    GiveBack *giveBack = stand.keys.startGiveBack(QStringLiteral("QR code"));
    // The spies exist before take is called, so no emission is missed.
    QSignalSpy taken(giveBack, &GiveBack::photoTaken);
    QSignalSpy listWritten(giveBack, &GiveBack::listWritten);
    QSignalSpy notAKey(giveBack, &GiveBack::notAKey);
    const QString staged = GiveBackStand::stage(photo);

    giveBack->take(staged, sentName);

    // QTRY_COMPARE polls, because the answer comes later.
    QTRY_COMPARE(taken.count(), 1);
    // photoTaken carries the staged path and the key, which is empty for a photo that is no key.
    QCOMPARE(taken.first(), (QVariantList {staged, key}));
    // The photo never reaches the document folder, key or not.
    QVERIFY(!QFile::exists(staged));
    QCOMPARE(notAKey.count(), key.isEmpty() ? 1 : 0);
    if (key.isEmpty()) {
        QCOMPARE(stand.newFiles(), QStringList());
        return;
    }
    QTRY_COMPARE(listWritten.count(), 1);
    const QString name = lastListName(listWritten);
    QVERIFY2(QRegularExpression(
                 QRegularExpression::anchoredPattern(QStringLiteral("QR code ") + listTime + QStringLiteral("\\.list")))
                 .match(name)
                 .hasMatch(),
        qPrintable(name));
    // The second argument is the number of keys in the list, 1 here.
    QCOMPARE(listWritten.first().at(1).toInt(), 1);
    QCOMPARE(stand.newFiles(), QStringList {name});
    // A list holds one key name per line, each ending in a newline.
    QCOMPARE(readAll(stand.listPath(name)), key.toUtf8() + '\n');
}

void TestGiveBack::keysOfOnePhoneMakeOneList()
{
    GiveBackStand stand;
    // These spies watch GivenBackKeys, which gathers the photos of each phone into one list.
    QSignalSpy listWritten(&stand.keys, &GivenBackKeys::listWritten);
    QSignalSpy notAKey(&stand.keys, &GivenBackKeys::notAKey);
    // Two phones of one make, told apart by their addresses only.
    const QString name = QStringLiteral("Galaxy A54");
    const QString visitor = QStringLiteral("00:11:22:33:44:55");
    const QString other = QStringLiteral("00:11:22:33:44:66");
    // push stages a photo and hands it over with the phone's address, the shared name and the name
    // it was sent under.
    const auto push = [&](const QString &phone, int photo, const char *sentName) {
        stand.keys.takeFromPhone(phone, name, GiveBackStand::stage(photoOf(photo)), QString::fromUtf8(sentName));
    };

    // One phone gives back two keys, one of them twice, and two photos that are none; the other phone one key.
    push(visitor, 5, "zrk_5.key_031512.jpg");
    push(visitor, 40, "holiday.jpg");
    push(other, 17, "zrk_17.key.jpg");
    push(visitor, 17, "IMG_1.jpg");
    push(visitor, 41, "beach.jpg");
    push(visitor, 5, "zrk_5.key (1).jpg");

    // An emission counting 2 keys shows the visitor's list has reached both keys; the incoming
    // folder emptying shows every staged photo was handled.
    QTRY_VERIFY(std::any_of(
        listWritten.cbegin(), listWritten.cend(), [](const QVariantList &told) { return told.at(2).toInt() == 2; }));
    QTRY_VERIFY(QDir(IncomingFolder::path()).isEmpty());

    const QStringList lists = stand.newFiles();
    // There are two lists, one per address, and both names start with the shared name and a space.
    QCOMPARE(lists.size(), 2);
    QStringList contents;
    for (const QString &list : lists) {
        QVERIFY2(list.startsWith(name + QLatin1Char(' ')), qPrintable(list));
        contents.append(QString::fromUtf8(readAll(stand.listPath(list))));
    }
    // Sorted because the two lists may be written in either order.
    contents.sort();
    // The visitor's list keeps the order of arrival and holds zrk_5 once, though it came twice.
    QCOMPARE(contents,
        (QStringList {QStringLiteral("zrk_17.key.jpg\n"), QStringLiteral("zrk_5.key.jpg\nzrk_17.key.jpg\n")}));
    // Every version of a list was told under its one path, with the phone's name.
    for (const QVariantList &told : std::as_const(listWritten)) {
        QVERIFY(lists.contains(KeyStore::fileNameOf(told.first().toString())));
        QCOMPARE(told.at(1).toString(), name);
    }
    // The visitor's two photos that are no key give one notice, named after the phone.
    QCOMPARE(notAKey.count(), 1);
    QCOMPARE(notAKey.first().first().toString(), name);
}

void TestGiveBack::phoneBackLaterMakesAnotherList()
{
    GiveBackStand stand;
    // With no gathering time, each photo's list is written at once, so a later push starts a new
    // list instead of adding to the first.
    stand.keys.setGatherTime(std::chrono::milliseconds(0));
    QSignalSpy listWritten(&stand.keys, &GivenBackKeys::listWritten);
    const QString visitor = QStringLiteral("Visitor Phone");

    stand.keys.takeFromPhone(visitor, visitor, GiveBackStand::stage(photoOf(5)), QStringLiteral("zrk_5.key.jpg"));
    QTRY_COMPARE(listWritten.count(), 1);
    stand.keys.takeFromPhone(visitor, visitor, GiveBackStand::stage(photoOf(17)), QStringLiteral("zrk_17.key.jpg"));
    QTRY_COMPARE(listWritten.count(), 2);

    const QString first = listWritten.first().first().toString();
    const QString second = listWritten.last().first().toString();
    // The two lists need distinct paths, each holding only its own key.
    QVERIFY(first != second);
    QCOMPARE(readAll(first), QByteArray("zrk_5.key.jpg\n"));
    QCOMPARE(readAll(second), QByteArray("zrk_17.key.jpg\n"));
    QCOMPARE(stand.newFiles().size(), 2);
}

void TestGiveBack::changedKeyPhotoIsHashedAgain()
{
    GiveBackStand stand;
    GiveBack *giveBack = stand.keys.startGiveBack(QStringLiteral("QR code"));
    QSignalSpy taken(giveBack, &GiveBack::photoTaken);
    const QByteArray before = photoOf(17);
    QByteArray after = before;
    after[after.size() / 2] = char(after.at(after.size() / 2) ^ 1);
    // The photo goes in under a gallery name, so only its bytes can match. keyOf waits for one
    // more photoTaken; "no answer" marks a timeout and fails any comparison.
    const auto keyOf = [&](const QByteArray &photo) {
        const qsizetype told = taken.count();
        giveBack->take(GiveBackStand::stage(photo), QStringLiteral("IMG_1.jpg"));
        return QTest::qWaitFor([&] { return taken.count() > told; }) ? taken.last().at(1).toString()
                                                                     : QStringLiteral("no answer");
    };

    const QString seventeen = QStringLiteral("zrk_17.key.jpg");
    QCOMPARE(keyOf(before), seventeen);
    // The same size, other bytes: only its hash tells.
    writeFileAt(stand.store.sentKeys() + QLatin1Char('/') + seventeen, after);
    // The old bytes no longer match, so nothing remembered from the first check is reused.
    QCOMPARE(keyOf(before), QString());
    QCOMPARE(keyOf(after), seventeen);
}

void TestGiveBack::listNamedAfterSender_data()
{
    QTest::addColumn<QString>("sender");
    // What the list's name has before the time.
    QTest::addColumn<QString>("start");

    // The sender's name starts the list's name, followed by a space and the time.
    QTest::newRow("web page") << "QR code"
                              << "QR code ";
    QTest::newRow("phone") << "Galaxy S23 (Anna)"
                           << "Galaxy S23 (Anna) ";
    // A list whose name contains ".jpg" would be taken for a photo.
    QTest::newRow("photo's ending") << "Bob.jpg"
                                    << "Bob_jpg ";
    // Each of the six characters of "../../", and the slash before "x", becomes an underscore, so
    // the name holds no folder parts.
    QTest::newRow("folders") << "../../etc/x"
                             << "______etc_x ";
    // A line break or a tab becomes a space.
    QTest::newRow("line breaks and tabs") << "Visitor\nPhone\t2"
                                          << "Visitor Phone 2 ";
    // A 300-character name is cut to 64 characters.
    QTest::newRow("long name") << QString(300, QLatin1Char('x')) << QString(64, QLatin1Char('x')) + QLatin1Char(' ');
    // A name of only a blank leaves nothing, so the list's name begins with the time.
    QTest::newRow("no name") << " "
                             << "";
}

void TestGiveBack::listNamedAfterSender()
{
    QFETCH(QString, sender);
    QFETCH(QString, start);

    GiveBackStand stand;
    QSignalSpy listWritten(&stand.keys, &GivenBackKeys::listWritten);
    // The QPointer turns null once the GiveBack is deleted, which the end of the test waits for.
    const QPointer<GiveBack> giveBack = stand.keys.startGiveBack(sender);
    giveBack->take(GiveBackStand::stage(photoOf(5)), QStringLiteral("zrk_5.key.jpg"));
    giveBack->close();

    QTRY_COMPARE(listWritten.count(), 1);
    // The signal carries the sender as given, not the cleaned-up name.
    QCOMPARE(listWritten.first().at(1).toString(), sender);
    const QString name = lastListName(listWritten);
    // escape is needed because a start may hold parentheses or dots.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                                    QRegularExpression::escape(start) + listTime + QStringLiteral("\\.list")))
                 .match(name)
                 .hasMatch(),
        qPrintable(name));
    QCOMPARE(stand.newFiles(), QStringList {name});
    // Closed, it goes once its list is written.
    QTRY_VERIFY(giveBack.isNull());
}

// What happens to the first version's file before the second version is written.
enum class SinceWritten { Untouched, Removed, ReplacedByAnotherFile, WrittenInto, ReplacedByLink };
Q_DECLARE_METATYPE(SinceWritten)

void TestGiveBack::listReplacesOnlyItself_data()
{
    QTest::addColumn<SinceWritten>("sinceWritten");
    QTest::addColumn<bool>("canSwap");
    // Whether the second version takes the first one's place.
    QTest::addColumn<bool>("samePlace");

    // Each case runs once with a file system that can swap two files and once with one that
    // cannot; the expected results are the same.
    for (const bool canSwap : {true, false}) {
        const char *const fileSystem = canSwap ? "" : ", file system that cannot swap";
        QTest::addRow("untouched%s", fileSystem) << SinceWritten::Untouched << canSwap << true;
        QTest::addRow("removed%s", fileSystem) << SinceWritten::Removed << canSwap << true;
        QTest::addRow("replaced by another file%s", fileSystem)
            << SinceWritten::ReplacedByAnotherFile << canSwap << false;
        QTest::addRow("written into%s", fileSystem) << SinceWritten::WrittenInto << canSwap << false;
        QTest::addRow("replaced by a link%s", fileSystem) << SinceWritten::ReplacedByLink << canSwap << false;
    }
}

void TestGiveBack::listReplacesOnlyItself()
{
    QFETCH(SinceWritten, sinceWritten);
    QFETCH(bool, canSwap);
    QFETCH(bool, samePlace);

    KeyStoreFixture store;
    // The hooks' third value is !canSwap. The guard resets the hooks even when a failing check
    // returns early.
    FileMove::setTestHooks({{}, {}, !canSwap});
    const auto restoreHooks = qScopeGuard([] { FileMove::setTestHooks({}); });
    const QString name = QStringLiteral("Visitor Phone 2026-12-11 13-05.list");
    // The first version is written with no earlier place, straight under its name.
    const WrittenKeyList::Result first = WrittenKeyList::write({QStringLiteral("zrk_5.key.jpg")}, name);
    QCOMPARE(first.placed.path, store.documents() + QLatin1Char('/') + name);
    QCOMPARE(readAll(first.placed.path), QByteArray("zrk_5.key.jpg\n"));

    // elsewhere lies outside the document folder. It is the link's target in ReplacedByLink and
    // must keep its contents.
    const QString elsewhere = writeFileAt(store.root() + QStringLiteral("/elsewhere.list"), "not a list\n");
    const QByteArray othersList = "zrk_6.key.jpg\n";
    switch (sinceWritten) {
    case SinceWritten::Untouched:
        break;
    case SinceWritten::Removed:
        QVERIFY(QFile::remove(first.placed.path));
        break;
    case SinceWritten::ReplacedByAnotherFile:
        QVERIFY(QFile::remove(first.placed.path));
        writeFileAt(first.placed.path, othersList);
        break;
    case SinceWritten::WrittenInto: {
        QFile list(first.placed.path);
        QVERIFY(list.open(QIODevice::Append));
        QVERIFY(list.write("zrk_6.key.jpg\n") > 0);
        break;
    }
    case SinceWritten::ReplacedByLink:
        QVERIFY(QFile::remove(first.placed.path));
        QVERIFY(QFile::link(elsewhere, first.placed.path));
        break;
    }
    // Records what lies at the path after the change, so the test can show the second write left
    // it alone; after Removed there is nothing to read.
    const QByteArray leftThere = sinceWritten == SinceWritten::Removed ? QByteArray() : readAll(first.placed.path);

    const QStringList keys = {QStringLiteral("zrk_5.key.jpg"), QStringLiteral("zrk_17.key.jpg")};
    // Passing the first version's place lets the write replace that file, but only while what lies
    // there is still that file.
    const WrittenKeyList::Result second = WrittenKeyList::write(keys, name, first.placed);

    QVERIFY2(second.error.isEmpty(), qPrintable(second.error));
    QCOMPARE(readAll(second.placed.path), QByteArray("zrk_5.key.jpg\nzrk_17.key.jpg\n"));
    // A removed list is written again at its own path.
    QCOMPARE(second.placed.path == first.placed.path, samePlace || sinceWritten == SinceWritten::Removed);
    if (!samePlace) {
        // What took the list's place is as it was, and the new version is a list of its own.
        QCOMPARE(readAll(first.placed.path), leftThere);
        QCOMPARE(QFileInfo(first.placed.path).isSymLink(), sinceWritten == SinceWritten::ReplacedByLink);
        // In the other cases the second version gets " (2)" before ".list".
        QCOMPARE(second.placed.path, store.documents() + QStringLiteral("/Visitor Phone 2026-12-11 13-05 (2).list"));
    }
    QCOMPARE(readAll(elsewhere), QByteArray("not a list\n"));
    // One file when the list replaced itself, two when the new version went elsewhere.
    QCOMPARE(filesBelow(store.documents()).size(), samePlace ? 1 : 2);
    // A third version follows the second wherever it went.
    const WrittenKeyList::Result third =
        WrittenKeyList::write(keys + QStringList {QStringLiteral("zrk_2.key.jpg")}, name, second.placed);
    // The third version is given the second's place and lands at the second's path.
    QCOMPARE(third.placed.path, second.placed.path);
    QCOMPARE(filesBelow(store.documents()).size(), samePlace ? 1 : 2);
}

void TestGiveBack::standCanBeFound_data()
{
    QTest::addColumn<bool>("poweredAtStart");
    QTest::addColumn<bool>("discoverable");
    QTest::addColumn<uint>("timeout");

    // Each row sets the adapter's visibility before the window opens; the window makes it
    // discoverable with no timeout and brings back the earlier state when it closes.
    QTest::newRow("hidden") << true << false << 180U;
    QTest::newRow("found for a while") << true << true << 60U;
    QTest::newRow("found for good") << true << true << 0U;
    QTest::newRow("hidden, switched on later") << false << false << 180U;
}

void TestGiveBack::standCanBeFound()
{
    QFETCH(bool, poweredAtStart);
    QFETCH(bool, discoverable);
    QFETCH(uint, timeout);

    KeyStoreFixture store;
    QVERIFY(m_bluetooth->addAdapter(poweredAtStart));
    QVERIFY(m_bluetooth->setVisibility(discoverable, timeout));
    const QString before = m_bluetooth->visibility();
    const QString found = QStringLiteral("Discoverable=true DiscoverableTimeout=0");
    {
        ZRKServer window;
        if (!poweredAtStart) {
            // An adapter that is off is left alone until it is switched on.
            QTest::qWait(200);
            QCOMPARE(m_bluetooth->visibility(), before);
            QVERIFY(m_bluetooth->setPowered(true));
        }
        QTRY_COMPARE(m_bluetooth->visibility(), found);
    }
    // Destroying the window at the end of the block brings back the earlier visibility.
    QTRY_COMPARE(m_bluetooth->visibility(), before);
}

void TestGiveBack::refusalIsTold()
{
    QVERIFY(m_bluetooth->addAdapter());
    QVERIFY(m_bluetooth->refuseAdapterChanges());
    const QString before = m_bluetooth->visibility();
    // The expected info line is declared before it is logged, so it is consumed instead of failing
    // the test.
    QTest::ignoreMessage(QtInfoMsg,
        QRegularExpression(QStringLiteral("^zrk-server: the Bluetooth adapter hci0 cannot be made discoverable "
                                          "\\(org\\.bluez\\.Error\\.Failed: Failed\\), so phones cannot find")));

    DiscoverableAdapters adapters;
    QSignalSpy refused(&adapters, &DiscoverableAdapters::refused);

    QTRY_COMPARE(refused.count(), 1);
    // refused carries the adapter's name and BlueZ's error text.
    QCOMPARE(
        refused.first(), (QVariantList {QStringLiteral("hci0"), QStringLiteral("org.bluez.Error.Failed: Failed")}));
    // The refusal leaves the visibility as it was.
    QCOMPARE(m_bluetooth->visibility(), before);

    // The window tells the operator too.
    KeyStoreFixture store;
    // The window makes its own request, so the same line is logged and ignored a second time.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^zrk-server: the Bluetooth adapter hci0")));
    ZRKServer window;
    QTRY_COMPARE(noticesOf(window),
        QStringList {QStringLiteral("Phones cannot find this device: Bluetooth refused to make it visible.")});
}

bool TestGiveBack::addVisitorPhone()
{
    // && stops at a failed adapter, so no device is added without one.
    return m_bluetooth->addAdapter() && m_bluetooth->addDevice(phone, phoneName, true);
}

void TestGiveBack::photoPushed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("photo");
    // outcome is how the push ends, announcedSize is the size the phone announces (-1 in most
    // rows), and answer is how the push's reply must begin.
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<qint64>("announcedSize");
    QTest::addColumn<QString>("answer");
    // The key the list written holds; empty when none is written.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("notices");

    const QString complete = QStringLiteral("complete");
    const QString five = QStringLiteral("zrk_5.key.jpg");
    const QString seventeen = QStringLiteral("zrk_17.key.jpg");
    const QStringList oneKey {QStringLiteral("Visitor Phone gave back 1 key.")};
    QTest::newRow("key photo under its own name")
        << five << photoOf(5) << complete << qint64(-1) << complete << five << oneKey;
    QTest::newRow("key photo as Android stores it")
        << "zrk_5.key_031512.jpg" << photoOf(5) << complete << qint64(-1) << complete << five << oneKey;
    QTest::newRow("a key's bytes under the gallery's name")
        << "IMG_20261211_130500.jpg" << photoOf(17) << complete << qint64(-1) << complete << seventeen << oneKey;
    QTest::newRow("a key's bytes as .JPEG")
        << "DSC_0001.JPEG" << photoOf(17) << complete << qint64(-1) << complete << seventeen << oneKey;
    QTest::newRow("photo that is no key") << "holiday.jpg" << photoOf(40) << complete << qint64(-1) << complete
                                          << QString() << QStringList {notAKeyNotice};
    // Taken for a photo, it never becomes a key list nor a photo on the Send tab.
    QTest::newRow("photo named as a list too") << "visitor.list.jpg" << photoOf(40) << complete << qint64(-1)
                                               << complete << QString() << QStringList {notAKeyNotice};
    QTest::newRow("transfer breaks off") << five << photoOf(5) << QStringLiteral("error") << qint64(-1)
                                         << QStringLiteral("error") << QString() << QStringList();
    // The phone goes on sending; the agent stops it.
    QTest::newRow("more than announced") << five << photoOf(5) << QStringLiteral("flood") << qint64(100)
                                         << QStringLiteral("cancelled") << QString() << QStringList();
    // One byte over maxPhotoBytes: the push is refused at once with the OBEX Rejected error.
    QTest::newRow("announced larger than any photo")
        << five << photoOf(5) << complete << qint64(GivenBackKeys::maxPhotoBytes + 1)
        << QStringLiteral("rejected org.bluez.obex.Error.Rejected") << QString() << QStringList();
}

void TestGiveBack::photoPushed()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, photo);
    QFETCH(QString, outcome);
    QFETCH(qint64, announcedSize);
    QFETCH(QString, answer);
    QFETCH(QString, key);
    QFETCH(QStringList, notices);

    GiveBackStand stand;
    QVERIFY(addVisitorPhone());
    ZRKServer window;
    // The test waits until the agent is registered, so the push reaches it.
    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());
    // The photos listed before the push, to compare after a refresh.
    const QStringList photosShown = textsOf(window.sendList);

    const QString answered = PhonePush(phone, name, photo, outcome, announcedSize).answer();

    QVERIFY2(answered.startsWith(answer), qPrintable(answered));
    // Written into the hidden folder under a name that no scan takes for a photo.
    if (!answered.startsWith(u"rejected")) {
        // The staged path follows the outcome word, after the first space of the answer.
        const QString staged = answered.section(QLatin1Char(' '), 1);
        QCOMPARE(QFileInfo(staged).path(), IncomingFolder::path());
        QVERIFY2(
            staged.endsWith(QStringLiteral(".list")) && !staged.contains(QStringLiteral(".jpg")), qPrintable(staged));
    }
    QTRY_COMPARE(noticesOf(window), notices);
    // Nothing of the photo is left, and it is never a photo on the Send tab, not even after a refresh.
    QTRY_COMPARE(filesBelow(IncomingFolder::path()), QStringList());
    window.refreshNewPhotosButton->click();
    QCOMPARE(textsOf(window.sendList), photosShown);
    const QStringList lists = stand.newFiles();
    // With no key, no list is written and the Check list stays empty.
    if (key.isEmpty()) {
        QCOMPARE(lists, QStringList());
        QCOMPARE(window.checkList->count(), 0);
        return;
    }
    QCOMPARE(lists.size(), 1);
    const QString path = stand.listPath(lists.first());
    QCOMPARE(readAll(path), key.toUtf8() + '\n');
    QCOMPARE(textsOf(window.checkList), QStringList {path});
    // The new list is also the selected entry.
    QCOMPARE(window.checkList->currentItem()->text(), path);
    const QString status = statusOf(window.checkList->currentItem());
    // The entry's status names the phone and the time the list came.
    QVERIFY2(statusTimePattern(QStringLiteral("from Visitor Phone at ")).match(status).hasMatch(), qPrintable(status));
}

void TestGiveBack::keysOfOnePhoneMakeOneEntry()
{
    GiveBackStand stand;
    QVERIFY(addVisitorPhone());
    ZRKServer window;
    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());
    const auto push = [](const char *name, int photo) {
        return PhonePush(phone, QString::fromUtf8(name), photoOf(photo)).answer();
    };

    // The first push alone gives a notice for one key; the pushes after it update that notice.
    QVERIFY(push("zrk_5.key_031512.jpg", 5).startsWith(u"complete"));
    QTRY_COMPARE(noticesOf(window), QStringList {QStringLiteral("Visitor Phone gave back 1 key.")});
    QVERIFY(push("holiday.jpg", 40).startsWith(u"complete"));
    QVERIFY(push("IMG_1.jpg", 17).startsWith(u"complete"));
    QVERIFY(push("beach.jpg", 41).startsWith(u"complete"));

    // One list, one entry and one notice for it, whose count follows; the photo that is no key is told once.
    QTRY_COMPARE(noticesOf(window), (QStringList {QStringLiteral("Visitor Phone gave back 2 keys."), notAKeyNotice}));
    QTRY_COMPARE(filesBelow(IncomingFolder::path()), QStringList());
    const QStringList lists = stand.newFiles();
    // On failure the list names are joined into the message.
    QVERIFY2(lists.size() == 1, qPrintable(lists.join(u',')));
    const QString path = stand.listPath(lists.first());
    // The keys stand in the order their photos arrived.
    QCOMPARE(readAll(path), QByteArray("zrk_5.key.jpg\nzrk_17.key.jpg\n"));
    QCOMPARE(textsOf(window.checkList), QStringList {path});
    QCOMPARE(window.checkList->currentItem()->text(), path);
}

void TestGiveBack::givenBackKeyWinsATShirt()
{
    KeyStoreFixture store;
    QVERIFY(addVisitorPhone());
    store.writePhoto(QStringLiteral("photo.jpg"));
    ZRKServer window;
    window.show();
    QTRY_COMPARE(m_bluetooth->registeredAgent(), KeyListAgent::objectPath());

    // The key goes to the visitor's phone, which stores it with the time in its name.
    bool beamed = false;
    const QList<ShownMessage> shownWhileIssuing = messagesDuring([&] {
        // devicesChosenDuring answers with the visitor's phone whenever a device is asked for
        // while the click runs.
        devicesChosenDuring(phone, [&] {
            window.sendList->setCurrentRow(0);
            window.sendNewKeyButton->click();
        });
        // Waits up to 60 seconds for the first Given Keys entry's status to start with "Beamed
        // to".
        beamed = QTest::qWaitFor([&] { return statusOf(window.givenList->item(0)).startsWith(u"Beamed to"); }, 60000);
    });
    QVERIFY(shownWhileIssuing.isEmpty());
    QVERIFY2(beamed, qPrintable(statusOf(window.givenList->item(0))));
    const QString sentPath = window.givenList->item(0)->text();
    const QString keyName = KeyStore::fileNameOf(sentPath);
    // The name the phone stores the key under: ".key.jpg" becomes ".key_031512.jpg".
    const QString asStored = QString(keyName).replace(QStringLiteral(".key.jpg"), QStringLiteral(".key_031512.jpg"));
    // The OBEX session must be removed before the phone pushes the key back.
    QTRY_COMPARE(m_bluetooth->obexCalls().filter(QStringLiteral("RemoveSession")).size(), 1);

    // The visitor comes back and shares it from the gallery; the operator checks it from the notice.
    QVERIFY(PhonePush(phone, asStored, readAll(sentPath)).answer().startsWith(u"complete"));
    QTRY_COMPARE(noticesOf(window), QStringList {QStringLiteral("Visitor Phone gave back 1 key.")});
    QPushButton *check = visibleButton(window, QStringLiteral("noticeCheck"));
    QVERIFY(check);
    // messagesDuring collects the messages shown by the click; the one expected is the prize.
    const QList<ShownMessage> verdict = messagesDuring([&] { check->click(); });

    QCOMPARE(verdict.size(), 1);
    QCOMPARE(verdict.first().text, Message::prize);
    const QStringList calls = m_bluetooth->obexCalls();
    // Five OBEX calls in order: the session, the send and its removal, then the push's
    // authorisation and its completion.
    QCOMPARE(calls.size(), 5);
    QCOMPARE(calls.mid(0, 2),
        (QStringList {QStringLiteral("CreateSession\t") + phone, QStringLiteral("SendFile\t%1\tthere").arg(sentPath)}));
    QVERIFY(calls.at(2).startsWith(QStringLiteral("RemoveSession\t")));
    QCOMPARE(calls.at(3), QStringLiteral("AuthorizePush\t") + asStored);
    // The completed push was written into the incoming folder.
    QVERIFY2(calls.at(4).startsWith(QStringLiteral("Pushed\tcomplete %1/").arg(IncomingFolder::path())),
        qPrintable(calls.at(4)));
    // The photo came back as a key list, not as a photo.
    const QStringList files = filesBelow(store.documents());
    // Two files: the issued key in .sentKeys and the list named after the phone.
    QCOMPARE(files.size(), 2);
    QCOMPARE(files.constFirst(), QStringLiteral(".sentKeys/") + keyName);
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                                    QStringLiteral("Visitor Phone ") + listTime + QStringLiteral("\\.list")))
                 .match(files.constLast())
                 .hasMatch(),
        qPrintable(files.constLast()));
}

// The window needs a widget application, which QTEST_MAIN provides when the widgets module is
// linked.
QTEST_MAIN(TestGiveBack)
#include "tst_giveback.moc"
