// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keylistcheck.h"
#include "testsupport.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QAtomicInt>
#include <QAtomicPointer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A store with two issued keys, zrk_5 and zrk_15, and one key list holding the given bytes, selected.
class CheckStand
{
public:
    // Writes both issued photos under .sentKeys and the key list before the window is built, so
    // the store is complete when ZRKServer starts, then selects row 0, the one key list written
    // here.
    explicit CheckStand(const QByteArray &keyListBytes)
    {
        store.writePhoto(QStringLiteral(".sentKeys/zrk_5.key.jpg"));
        store.writePhoto(QStringLiteral(".sentKeys/zrk_15.key.jpg"));
        keyList = store.writeFile(QStringLiteral("visitor.list"), keyListBytes);
        window = std::make_unique<ZRKServer>();
        window->checkList->setCurrentRow(0);
    }

    // Clicks the check button and returns the text of every message box shown during that click,
    // in order; a single verdict gives a one-element list.
    QStringList check()
    {
        return messageTextsDuring([this] { window->checkButton->click(); });
    }

    KeyStoreFixture store;
    QString keyList;
    std::unique_ptr<ZRKServer> window;
};

// What happens to zrk_5's photo between the first check, which passes, and the last one.
enum class SinceIssued { Untouched, Removed, RemovedAndPutBack, ReplacedByLink, ReplacedByFolder };

// A key list of exactly size bytes: issued keys, blank lines to fill, and lastLine at its end.
QByteArray keyListOfSize(qint64 size, const QByteArray &lastLine)
{
    // Each issued line is 14 bytes. For size 100 and an empty lastLine: keys = 100 / 14 = 7 (98
    // bytes), then 2 newlines. For size 100 and the 13-byte "zrk_6.key.jpg": keys = 87 / 14 = 6
    // (84 bytes), 3 newlines, then the 13 bytes, with no final line end. The size must be at least
    // lastLine's size.
    const QByteArray key = "zrk_5.key.jpg\n";
    const qint64 keys = (size - lastLine.size()) / key.size();
    return key.repeated(keys) + QByteArray(size - lastLine.size() - keys * key.size(), '\n') + lastLine;
}

} // namespace

// Lets SinceIssued serve as a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(SinceIssued)

class TestCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void outcome_data();
    void outcome();
    void firstInvalidLineEndsTheRead();
    void keyPassesOnlyWhileItsPhotoIsThere_data();
    void keyPassesOnlyWhileItsPhotoIsThere();
    void keyListSize_data();
    void keyListSize();
    void overlongLine_data();
    void overlongLine();
    void noCurrentEntry();
    void vanishedListIsNotCreated();
    void keyListOpenedReadOnly();
    void slowKeyListBlocksNothing();
    void keyListsNeverReadForPictures();
};

void TestCheck::init()
{
    // Runs before each test function, so any warning a test does not expect makes that test fail.
    failOnUnexpectedWarnings();
}

void TestCheck::outcome_data()
{
    QTest::addColumn<QByteArray>("keyList");
    QTest::addColumn<QString>("message");

    QTest::newRow("issued key") << QByteArray("zrk_5.key.jpg\n") << Message::prize;
    QTest::newRow("another ending") << QByteArray("zrk_5.key.txt\n") << Message::prize;
    QTest::newRow("several keys, no final line end") << QByteArray("zrk_15.key.jpg\nzrk_5.key.jpg") << Message::prize;
    QTest::newRow("CR LF line ends") << QByteArray("zrk_5.key.jpg\r\nzrk_15.key.jpg\r\n") << Message::prize;
    QTest::newRow("white space and blank lines")
        << QByteArray("\n  zrk_5.key.jpg\t\n\n \t \n zrk_15.key.jpg \n\n") << Message::prize;
    QTest::newRow("same key twice") << QByteArray("zrk_5.key.jpg\nzrk_5.key.jpg\n") << Message::prize;
    // The UTF-8 byte-order mark must not become part of the first key; outcome strips U+FEFF
    // before comparing debug lines.
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFzrk_5.key.jpg\n") << Message::prize;
    // Keys as a visitor's phone shows them: Android's received name, a file manager's copies.
    QTest::newRow("renamed keys") << QByteArray("zrk_5.key_031512.jpg\nzrk_15.key (1).jpg\nzrk_5.key(2).txt\n")
                                  << Message::prize;

    // An empty list and a list of only blank or white-space lines both give noKeys, not an
    // invalid-key message.
    QTest::newRow("empty file") << QByteArray() << Message::noKeys;
    QTest::newRow("only blank lines") << QByteArray("\n   \r\n\t\n") << Message::noKeys;

    QTest::newRow("key never issued") << QByteArray("zrk_6.key.jpg\n")
                                      << Message::invalidKey(QStringLiteral("zrk_6.key.jpg"));
    QTest::newRow("letter case") << QByteArray("ZRK_5.KEY.JPG\n")
                                 << Message::invalidKey(QStringLiteral("ZRK_5.KEY.JPG"));
    QTest::newRow("tail of an issued key")
        << QByteArray("5.key.jpg\n") << Message::invalidKey(QStringLiteral("5.key.jpg"));
    QTest::newRow("head of an issued key")
        << QByteArray("zrk_1.jpg\n") << Message::invalidKey(QStringLiteral("zrk_1.jpg"));
    QTest::newRow("folder word") << QByteArray("Documents1234\n")
                                 << Message::invalidKey(QStringLiteral("Documents1234"));
    QTest::newRow("four characters") << QByteArray("abcd\n") << Message::invalidKey(QStringLiteral("abcd"));
    QTest::newRow("only an ending") << QByteArray(".jpg\n") << Message::invalidKey(QStringLiteral(".jpg"));
    QTest::newRow("one character") << QByteArray("z\n") << Message::invalidKey(QStringLiteral("z"));
    QTest::newRow("issued key's path") << QByteArray(".sentKeys/zrk_5.key.jpg\n")
                                       << Message::invalidKey(QStringLiteral(".sentKeys/zrk_5.key.jpg"));
    QTest::newRow("ending added twice") << QByteArray("zrk_5.key.jpg.jpg\n")
                                        << Message::invalidKey(QStringLiteral("zrk_5.key.jpg.jpg"));
    QTest::newRow("per-cent signs and conversions")
        << QByteArray("zrk_%1%s%n%d.key.jpg\n") << Message::invalidKey(QStringLiteral("zrk_%1%s%n%d.key.jpg"));
    QTest::newRow("renamed key never issued")
        << QByteArray("zrk_6.key_031512.jpg\n") << Message::invalidKey(QStringLiteral("zrk_6.key_031512.jpg"));
    QTest::newRow("renamed, letter case")
        << QByteArray("ZRK_5.key (1).jpg\n") << Message::invalidKey(QStringLiteral("ZRK_5.key (1).jpg"));
    QTest::newRow("renamed, time of five digits")
        << QByteArray("zrk_5.key_03151.jpg\n") << Message::invalidKey(QStringLiteral("zrk_5.key_03151.jpg"));
    QTest::newRow("renamed, then another ending")
        << QByteArray("zrk_5.key_031512.jpg.txt\n") << Message::invalidKey(QStringLiteral("zrk_5.key_031512.jpg.txt"));
    QTest::newRow("renamed, behind a prefix")
        << QByteArray("x zrk_5.key (1).jpg\n") << Message::invalidKey(QStringLiteral("x zrk_5.key (1).jpg"));
    // A valid first line does not settle the verdict; a later forged line still refuses the list.
    QTest::newRow("valid, then forged") << QByteArray("zrk_5.key.jpg\nzrk_5.key\n")
                                        << Message::invalidKey(QStringLiteral("zrk_5.key"));
}

void TestCheck::outcome()
{
    QFETCH(QByteArray, keyList);
    QFETCH(QString, message);

    CheckStand stand(keyList);
    // Snapshots of the store's files and the given list, compared after both checks to show that
    // checking writes nothing.
    const QStringList filesBefore = filesBelow(stand.store.root());
    const QStringList givenBefore = textsOf(stand.window->givenList);

    // Checking changes nothing, so a second check ends the same way.
    for (int run = 0; run < 2; ++run) {
        // Collects debug output for this run only. Each logged line must be a whole raw line of
        // the list. Splitting on '\n' leaves a '\r' on CR LF lines, hence the second form, and
        // white space around a key stays in the line as logged.
        const DebugLines debug;
        QCOMPARE(stand.check(), QStringList {message});
        const QStringList expectedLines = QString::fromUtf8(keyList).remove(QChar(0xFEFF)).split(QLatin1Char('\n'));
        for (const QString &line : debug.lines())
            QVERIFY2(expectedLines.contains(line) || expectedLines.contains(line + QLatin1Char('\r')),
                qPrintable(QStringLiteral("unexpected debug line: ") + line));
    }
    // The prize is good news; every other verdict is a refusal.
    const QList<ShownMessage> shown = messagesDuring([&stand] { stand.window->checkButton->click(); });
    QCOMPARE(shown.size(), 1);
    // A third click, this time recording the whole message box: one box, Information for the
    // prize, Critical for every other text, captioned "Message" with a single Ok button.
    QCOMPARE(shown.first().icon, message == Message::prize ? QMessageBox::Information : QMessageBox::Critical);
    QCOMPARE(shown.first().caption, QStringLiteral("Message"));
    QCOMPARE(shown.first().buttons, QStringList {QStringLiteral("Ok")});
    // The key list's bytes, the files in the store, the given list and the selection are all as
    // they were before the three checks.
    QCOMPARE(readAll(stand.keyList), keyList);
    QCOMPARE(filesBelow(stand.store.root()), filesBefore);
    QCOMPARE(textsOf(stand.window->givenList), givenBefore);
    QCOMPARE(stand.window->checkList->currentRow(), 0);
}

void TestCheck::firstInvalidLineEndsTheRead()
{
    // The second and third lines are both never-issued keys.
    CheckStand stand("zrk_5.key.jpg\nzrk_9.key.jpg\nzrk_8.key.jpg\n");

    const DebugLines debug;
    QCOMPARE(stand.check(), QStringList {QStringLiteral("Invalid Key: zrk_9.key.jpg.")});
    // Only the lines up to the first invalid one are logged, so zrk_8.key.jpg is never reached.
    QCOMPARE(debug.lines(), (QStringList {QStringLiteral("zrk_5.key.jpg"), QStringLiteral("zrk_9.key.jpg")}));
}

void TestCheck::keyPassesOnlyWhileItsPhotoIsThere_data()
{
    QTest::addColumn<SinceIssued>("sinceIssued");
    QTest::addColumn<QString>("message");

    // The verdict names the phone-style form because, in the list read in order, it is the first
    // line that refers to zrk_5.
    const QString invalid = Message::invalidKey(QStringLiteral("zrk_5.key_031512.jpg"));
    QTest::newRow("untouched") << SinceIssued::Untouched << Message::prize;
    QTest::newRow("removed by hand") << SinceIssued::Removed << invalid;
    // Whatever was seen at an earlier check, the folder as it is now decides.
    QTest::newRow("removed, then put back") << SinceIssued::RemovedAndPutBack << Message::prize;
    QTest::newRow("replaced by a link to another key") << SinceIssued::ReplacedByLink << invalid;
    QTest::newRow("replaced by a folder") << SinceIssued::ReplacedByFolder << invalid;
}

void TestCheck::keyPassesOnlyWhileItsPhotoIsThere()
{
    QFETCH(SinceIssued, sinceIssued);
    QFETCH(QString, message);

    // zrk_15 first and last: the key whose photo went fails wherever it stands, under its name as a phone shows it
    // too, and every other key still passes.
    CheckStand stand("zrk_15.key.jpg\nzrk_5.key_031512.jpg\nzrk_5.key.jpg\nzrk_15.key.jpg\n");
    // The photo's bytes are kept so RemovedAndPutBack can restore exactly the same file.
    const QString photo = stand.store.sentKeys() + QStringLiteral("/zrk_5.key.jpg");
    const QByteArray photoBytes = readAll(photo);
    // With the photo in place, every line passes, both forms of zrk_5 included.
    QCOMPARE(stand.check(), QStringList {Message::prize});
    if (sinceIssued != SinceIssued::Untouched)
        QVERIFY(QFile::remove(photo));
    if (sinceIssued == SinceIssued::RemovedAndPutBack) {
        // A check made while the photo is gone refuses the key; the photo is then written back
        // before the final check.
        QCOMPARE(stand.check(), QStringList {Message::invalidKey(QStringLiteral("zrk_5.key_031512.jpg"))});
        writeFileAt(photo, photoBytes);
    }
    if (sinceIssued == SinceIssued::ReplacedByLink)
        QVERIFY(QFile::link(stand.store.sentKeys() + QStringLiteral("/zrk_15.key.jpg"), photo));
    if (sinceIssued == SinceIssued::ReplacedByFolder)
        QVERIFY(QDir().mkdir(photo));

    QCOMPARE(stand.check(), QStringList {message});
    // The entry stays: the check changes nothing, not even a list that no longer matches the folder.
    QCOMPARE(stand.window->givenList->count(), 2);
}

void TestCheck::keyListSize_data()
{
    QTest::addColumn<QByteArray>("keyList");
    QTest::addColumn<QString>("message");

    const QByteArray forged = "zrk_6.key.jpg";
    // Rows sit around KeyListCheck::maxListBytes: one byte under, exactly at it, and one byte
    // over.
    const qint64 bound = KeyListCheck::maxListBytes;
    QTest::newRow("just under the bound, every key issued") << keyListOfSize(bound - 1, {}) << Message::prize;
    // Read to the end: the last line decides.
    QTest::newRow("at the bound, last key forged")
        << keyListOfSize(bound, forged) << Message::invalidKey(QString::fromLatin1(forged));
    // One byte over the bound is refused, whatever the content.
    QTest::newRow("one byte over") << keyListOfSize(bound + 1, {}) << Message::keyListTooLong;
    // Six times the bound of blank lines is refused for size alone, without reaching the noKeys
    // verdict.
    QTest::newRow("blank lines, far over") << QByteArray(6 * bound, '\n') << Message::keyListTooLong;
}

void TestCheck::keyListSize()
{
    QFETCH(QByteArray, keyList);
    QFETCH(QString, message);

    CheckStand stand(keyList);
    // Confirms the file on disk holds exactly the generated bytes, so the rows test the sizes they
    // name.
    QCOMPARE(QFile(stand.keyList).size(), keyList.size());

    const DebugLines debug;
    const QList<ShownMessage> shown = messagesDuring([&] { stand.window->checkButton->click(); });

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, message);
    QCOMPARE(shown.first().caption, QStringLiteral("Message"));
    QCOMPARE(shown.first().icon, message == Message::prize ? QMessageBox::Information : QMessageBox::Critical);
    QCOMPARE(shown.first().buttons, QStringList {QStringLiteral("Ok")});
    // A list that is too long is refused before any line is logged. Otherwise every line, blank
    // ones included, is logged once: the newline count, plus one when the last line has no line
    // end, as in the row that ends with the forged key.
    if (message == Message::keyListTooLong)
        QVERIFY(debug.lines().isEmpty());
    else
        QCOMPARE(debug.lines().size(), keyList.count('\n') + (keyList.endsWith('\n') ? 0 : 1));
    QCOMPARE(readAll(stand.keyList), keyList);
}

void TestCheck::overlongLine_data()
{
    QTest::addColumn<QByteArray>("keyList");
    QTest::addColumn<QString>("message");

    // The 10000-character line is cut to its first 80 characters, then "..." and the message's
    // closing full stop follow, hence four dots.
    QTest::newRow("long line after a valid one") << QByteArray("zrk_5.key.jpg\n") + QByteArray(10000, 'a')
            + "\nzrk_5.key.jpg\n" << QStringLiteral("Invalid Key: %1....").arg(QString(80, QLatin1Char('a')));
    // The shown text starts with 80 spaces, so the overlong line is refused as it stands rather
    // than trimmed down to the issued key inside it.
    QTest::newRow("issued key padded past the limit") << QByteArray(4100, ' ')
            + "zrk_5.key.jpg\n" << QStringLiteral("Invalid Key: %1....").arg(QString(80, QLatin1Char(' ')));
    // 81 characters is the first length to be cut; 80 characters are shown whole with only the
    // closing full stop.
    QTest::newRow("81 characters") << QByteArray(81, 'b')
                                   << QStringLiteral("Invalid Key: %1....").arg(QString(80, QLatin1Char('b')));
    QTest::newRow("80 characters") << QByteArray(80, 'c')
                                   << QStringLiteral("Invalid Key: %1.").arg(QString(80, QLatin1Char('c')));
    // The explicit length 11 keeps the embedded NUL bytes. An empty message means only the shape
    // of the verdict is checked, not its exact text.
    QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe\x01zrk\x00\x80\x81\xc3", 11) + QByteArray(200, '\x07')
                                 << QString();
}

void TestCheck::overlongLine()
{
    QFETCH(QByteArray, keyList);
    QFETCH(QString, message);

    CheckStand stand(keyList);
    const QStringList shown = stand.check();
    QCOMPARE(shown.size(), 1);
    if (message.isEmpty()) {
        QVERIFY(shown.first().startsWith(QStringLiteral("Invalid Key: ")));
        // 13 is the length of "Invalid Key: ", 80 the most characters shown from the line, and 4
        // the "..." plus the closing full stop.
        QVERIFY(shown.first().size() <= 13 + 80 + 4);
    } else {
        QCOMPARE(shown.first(), message);
    }
}

void TestCheck::noCurrentEntry()
{
    CheckStand stand("zrk_5.key.jpg\n");
    // Row -1 leaves the list without a current entry; clear() then removes every entry. Both cases
    // ask the user to select an item.
    stand.window->checkList->setCurrentRow(-1);
    QCOMPARE(stand.check(), QStringList {Message::selectItem});

    stand.window->checkList->clear();
    QCOMPARE(stand.check(), QStringList {Message::selectItem});
}

void TestCheck::vanishedListIsNotCreated()
{
    CheckStand stand("zrk_5.key.jpg\n");
    // The file goes after the window has listed it, so the entry stays but its file is gone.
    QVERIFY(QFile::remove(stand.keyList));

    QCOMPARE(stand.check(), QStringList {Message::cannotRead});
    // Reading is the only thing attempted: a failed open must not leave a new empty file behind.
    QVERIFY(!QFile::exists(stand.keyList));
}

void TestCheck::keyListOpenedReadOnly()
{
    CheckStand stand("zrk_5.key.jpg\n");
    // Read-only permissions, though a privileged user could still open the file for writing, which
    // is why inotify is checked below.
    QVERIFY(QFile::setPermissions(stand.keyList, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    // The kernel tells whether the file was closed after being open for writing, whoever runs the test.
    const int watcher = inotify_init1(IN_NONBLOCK);
    QVERIFY(watcher >= 0);
    // Reports each close of the file, split by whether it had been open for writing.
    QVERIFY(inotify_add_watch(watcher, QFile::encodeName(stand.keyList).constData(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)
        >= 0);

    QCOMPARE(stand.check(), QStringList {Message::prize});

    char buffer[4096];
    // Non-blocking, so with no queued event this returns -1 at once instead of waiting.
    const ssize_t length = read(watcher, buffer, sizeof buffer);
    close(watcher);
    QVERIFY2(length > 0, "the key list was never opened");
    uint32_t seen = 0;
    // Events have variable length: a fixed header followed by len bytes of name, so the offset
    // advances by both. All masks are OR-ed together.
    for (ssize_t offset = 0; offset < length;) {
        const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
        seen |= event->mask;
        offset += ssize_t(sizeof(inotify_event) + event->len);
    }
    // At least one read-only open and close, and no write-mode open at all.
    QVERIFY(seen & IN_CLOSE_NOWRITE);
    QVERIFY2(!(seen & IN_CLOSE_WRITE), "the key list was opened for writing");
}

void TestCheck::slowKeyListBlocksNothing()
{
    CheckStand stand("zrk_5.key.jpg\n");
    // Shown so the window handles input and the cursor while the check runs.
    stand.window->show();
    // The read waits, as on a card that takes its time, until the test has seen the window meanwhile; a window that
    // waited for the read would see nothing, and the read goes on after a while.
    QSemaphore readMayGoOn;
    QAtomicPointer<QThread> readOn;
    QAtomicInt reads;
    // Called before the key list is read. It records the reading thread, counts reads, and blocks
    // until the timer below releases it, or for at most 20 seconds.
    KeyListCheck::setBeforeReadForTesting([&] {
        readOn.storeRelaxed(QThread::currentThread());
        reads.fetchAndAddRelaxed(1);
        readMayGoOn.tryAcquire(1, 20000);
    });
    // Clears the hook even when a QCOMPARE returns early, so later tests read without waiting.
    const auto noMoreWaiting = qScopeGuard([] { KeyListCheck::setBeforeReadForTesting({}); });
    bool answeredMeanwhile = false;
    QTimer meanwhile;
    // Polls every 5 ms and acts only once the read has begun, so it proves the event loop keeps
    // running while the read is held.
    connect(&meanwhile, &QTimer::timeout, this, [&] {
        if (reads.loadRelaxed() == 0)
            return;
        meanwhile.stop();
        answeredMeanwhile = true;
        // The wait cursor shows that a check is under way.
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        // Clicks that arrive however they may start nothing in the middle.
        for (QPushButton *button : {stand.window->checkButton, stand.window->sendNewKeyButton,
                 stand.window->removeGivenKeyButton, stand.window->refreshCheckButton})
            QTest::mouseClick(button, Qt::LeftButton);
        // Lets the held read finish only after the window has answered.
        readMayGoOn.release();
    });
    meanwhile.start(5);

    QCOMPARE(stand.check(), QStringList {Message::prize});

    QVERIFY(answeredMeanwhile);
    // The clicks made during the read started no second read.
    QCOMPARE(reads.loadRelaxed(), 1);
    // The read ran off the GUI thread.
    QVERIFY(readOn.loadRelaxed() != QThread::currentThread());
    // The wait cursor is removed once the check ends.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestCheck::keyListsNeverReadForPictures()
{
    KeyStoreFixture store;
    store.writeFile(QStringLiteral("visitor.list"), "zrk_5.key.jpg\n");
    // Named like a photo as well: it is listed on both tabs, and read on neither.
    store.writeFile(QStringLiteral("keys.list.jpg"), jpegBytes(QSize(60, 40)));
    // Records which files under the documents folder are opened from here on.
    OpenedFiles openedAtStart(store.documents());
    ZRKServer window;
    window.refreshNewPhotosButton->click();
    window.refreshCheckButton->click();
    // Building the window and refreshing both tabs opened no file.
    QCOMPARE(openedAtStart.names(), QStringList());

    // A list added while the window is open must be picked up without being opened.
    store.writeFile(QStringLiteral("arrival.list"), "zrk_5.key.jpg\n");
    OpenedFiles openedOnArrival(store.documents());
    // Polls until the new file shows, making three entries: visitor.list, keys.list.jpg and
    // arrival.list.
    QTRY_COMPARE(window.checkList->count(), 3);
    QCOMPARE(openedOnArrival.names(), QStringList());
    // No row on either tab carries a decoration such as an icon, so no entry got a picture made
    // from its file.
    for (const QListWidget *list : {window.sendList, window.checkList}) {
        for (int row = 0; row < list->count(); ++row)
            QVERIFY(!list->item(row)->data(Qt::DecorationRole).isValid());
    }
}

QTEST_MAIN(TestCheck)
#include "tst_check.moc"
