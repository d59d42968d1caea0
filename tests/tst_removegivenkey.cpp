// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "ir.h"
#include "keystore.h"
#include "testsupport.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QFile>
#include <QListWidget>
#include <QTest>

#include <cstdlib>

using namespace Qt::StringLiterals;

// Tests withdrawing a given key. The chosen entry's file goes from the sent-keys folder back to
// the top of the document folder, and the entry leaves the given list.
class TestRemoveGivenKey : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void noCurrentEntry();
    void withdrawsKeyAndKeepsOtherEntries();
    void keyFromSubFolderReturnsToDocumentFolder();
    void entryWithoutFileLeaves();
    void takenReturnPathKeepsEntry();
    void withdrawAcrossFileSystems_data();
    void withdrawAcrossFileSystems();
};

void TestRemoveGivenKey::init()
{
    failOnUnexpectedWarnings();
}

void TestRemoveGivenKey::noCurrentEntry()
{
    KeyStoreFixture store;
    store.writePhoto(QStringLiteral(".sentKeys/zrk_7.key.jpg"));
    ZRKServer window;
    const QStringList filesBefore = filesBelow(store.root());

    // With nothing selected, the only effect is the selectItem message: the entry stays and no
    // file moves.
    QCOMPARE(messageTextsDuring([&] { window.removeGivenKeyButton->click(); }), QStringList {Message::selectItem});
    QCOMPARE(window.givenList->count(), 1);
    QCOMPARE(filesBelow(store.root()), filesBefore);
}

void TestRemoveGivenKey::withdrawsKeyAndKeepsOtherEntries()
{
    KeyStoreFixture store;
    const QString first = store.writePhoto(QStringLiteral(".sentKeys/zrk_1.key.jpg"), QSize(90, 60), 1);
    const QString seventh = store.writePhoto(QStringLiteral(".sentKeys/zrk_7.key.jpg"), QSize(60, 40), 7);
    const QString third = store.writePhoto(QStringLiteral(".sentKeys/zrk_3.key.jpg"), QSize(30, 20), 3);
    const QString photo = store.writePhoto(QStringLiteral("new.jpg"));
    const QString keyList = store.writeFile(QStringLiteral("visitor.list"), "zrk_7.key.jpg\n");
    const QByteArray keyBytes = readAll(seventh);
    ZRKServer window;
    QCOMPARE(textsOf(window.givenList), (QStringList {first, seventh, third}));
    // Before the withdrawal, the key list names zrk_7.key.jpg and the check wins a prize, so the
    // later invalid-key result comes from the withdrawal alone.
    QCOMPARE(messageTextsDuring([&] {
        window.checkList->setCurrentRow(0);
        window.checkButton->click();
    }),
        QStringList {Message::prize});
    // Row 1 is the seventh key, since the list shows 1, 7, 3 in that order, not in numeric order.
    window.givenList->setCurrentRow(1);

    QVERIFY(messageTextsDuring([&] { window.removeGivenKeyButton->click(); }).isEmpty());

    // The key keeps its key name on return and lands at the top of the document folder.
    const QString returned = store.documents() + QStringLiteral("/zrk_7.key.jpg");
    QCOMPARE(readAll(returned), keyBytes);
    QVERIFY(!QFile::exists(seventh));
    QCOMPARE(textsOf(window.givenList), (QStringList {first, third}));
    // The returned file is not in the send list at once; the QTRY_VERIFY below waits for it to
    // appear.
    QCOMPARE(textsOf(window.sendList), QStringList {photo});
    QCOMPARE(textsOf(window.checkList), QStringList {keyList});
    // Nothing is selected: a second tap withdraws no other visitor's key.
    QCOMPARE(window.givenList->currentItem(), nullptr);
    QVERIFY(window.givenList->selectedItems().isEmpty());
    QCOMPARE(messageTextsDuring([&] { window.removeGivenKeyButton->click(); }), QStringList {Message::selectItem});
    QCOMPARE(textsOf(window.givenList), (QStringList {first, third}));
    // The withdrawn key no longer earns a prize, and the photo is a new photo again, shown by itself.
    QCOMPARE(messageTextsDuring([&] { window.checkButton->click(); }),
        QStringList {Message::invalidKey(u"zrk_7.key.jpg"_s)});
    QTRY_VERIFY(textsOf(window.sendList).contains(returned));

    // Issued again, it takes a new key name; the old key stays invalid.
    FakeInfrared infrared;
    window.sendList->setCurrentRow(textsOf(window.sendList).indexOf(returned));
    // Seeding 99 and drawing shows the number the next issue will draw, and seeding 99 again makes
    // the issue draw that same number. It must differ from 7 for the new name to differ from the
    // withdrawn one.
    srand(99);
    const int number = rand();
    QVERIFY(number != 7);
    srand(99);
    window.sendNewKeyButton->click();
    // The reissued key is added as the third given entry and carries the returned file's bytes
    // unchanged.
    QCOMPARE(window.givenList->item(2)->text(), KeyStore::sentPath(KeyStore::keyName(number)));
    QCOMPARE(readAll(KeyStore::sentPath(KeyStore::keyName(number))), keyBytes);
    QCOMPARE(messageTextsDuring([&] { window.checkButton->click(); }),
        QStringList {Message::invalidKey(u"zrk_7.key.jpg"_s)});
    // Only one beam arrives, for the reissue: the withdrawal beamed nothing.
    QTRY_COMPARE(infrared.beams().size(), 1);
}

void TestRemoveGivenKey::keyFromSubFolderReturnsToDocumentFolder()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    store.writePhoto(QStringLiteral("album/holiday/photo.jpg"));
    ZRKServer window;
    window.sendList->setCurrentRow(0);
    window.sendNewKeyButton->click();
    const QString keyName = KeyStore::fileNameOf(window.givenList->item(0)->text());
    // Withdrawn once beamed: withdrawing earlier ends the beam.
    QTRY_COMPARE(infrared.beams().size(), 1);
    QTRY_COMPARE(window.findChildren<Ir *>().size(), 0);
    window.givenList->setCurrentRow(0);

    window.removeGivenKeyButton->click();

    // The key lands at the top of the document folder, not back in album/holiday, and no photo is
    // left in those folders.
    QCOMPARE(filesBelow(store.documents()), QStringList {keyName});
    QCOMPARE(window.givenList->count(), 0);
}

void TestRemoveGivenKey::entryWithoutFileLeaves()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    store.writePhoto(QStringLiteral("album/photo.jpg"));
    ZRKServer window;
    window.sendList->setCurrentRow(0);
    window.sendNewKeyButton->click();
    QTRY_COMPARE(infrared.beams().size(), 1);
    // Taken away by other means: the entry names a file that is not there.
    QVERIFY(QFile::remove(window.givenList->item(0)->text()));
    const QStringList filesBefore = filesBelow(store.root());
    window.givenList->setCurrentRow(0);

    // No message is shown; the entry is dropped and no file changes.
    QVERIFY(messageTextsDuring([&] { window.removeGivenKeyButton->click(); }).isEmpty());

    QCOMPARE(window.givenList->count(), 0);
    QCOMPARE(filesBelow(store.root()), filesBefore);
}

void TestRemoveGivenKey::takenReturnPathKeepsEntry()
{
    KeyStoreFixture store;
    const QString key = store.writePhoto(QStringLiteral(".sentKeys/zrk_7.key.jpg"), QSize(40, 30), 1);
    const QString other = store.writePhoto(QStringLiteral(".sentKeys/zrk_8.key.jpg"), QSize(20, 10), 2);
    // A photo already holds the key's return name.
    const QString occupant = store.writePhoto(QStringLiteral("zrk_7.key.jpg"), QSize(40, 30), 3);
    const QByteArray keyBytes = readAll(key);
    const QByteArray occupantBytes = readAll(occupant);
    ZRKServer window;
    window.givenList->setCurrentRow(0);

    // The move does not overwrite: it shows cannotMove, and both files keep their bytes.
    QCOMPARE(messageTextsDuring([&] { window.removeGivenKeyButton->click(); }), QStringList {Message::cannotMove});

    QCOMPARE(readAll(key), keyBytes);
    QCOMPARE(readAll(occupant), occupantBytes);
    QCOMPARE(textsOf(window.givenList), (QStringList {key, other}));
    // The entry stays and remains the current row.
    QCOMPARE(window.givenList->currentRow(), 0);
}

void TestRemoveGivenKey::withdrawAcrossFileSystems_data()
{
    // Size in KiB of the document folder's own file system.
    QTest::addColumn<int>("documentsKiB");
    QTest::addColumn<bool>("fits");

    QTest::newRow("plenty of room") << 1024 << true;
    // 16 KiB is less than the key's size, checked further down, so the copy across file systems
    // cannot fit.
    QTest::newRow("too little room") << 16 << false;
}

void TestRemoveGivenKey::withdrawAcrossFileSystems()
{
    QFETCH(int, documentsKiB);
    QFETCH(bool, fits);

    KeyStoreFixture store;
    // The document folder and the sent-keys folder within it, each a file system of its own.
    const ScratchFileSystem documents(store.documents(), documentsKiB);
    ZRK_REQUIRE_MOUNTED(documents);
    const ScratchFileSystem sentKeys(store.sentKeys(), 1024);
    ZRK_REQUIRE_MOUNTED(sentKeys);
    // The 400 × 300 size makes the JPEG larger than 16 KiB.
    const QString key = store.writePhoto(QStringLiteral(".sentKeys/zrk_7.key.jpg"), QSize(400, 300), 1);
    const QString other = store.writePhoto(QStringLiteral(".sentKeys/zrk_8.key.jpg"), QSize(20, 10), 2);
    const QByteArray keyBytes = readAll(key);
    // This guarantees the too-little-room row really runs out of space.
    QVERIFY(keyBytes.size() > 16 * 1024);
    ZRKServer window;
    window.givenList->setCurrentRow(0);

    const QList<ShownMessage> shown = messagesDuring([&] { window.removeGivenKeyButton->click(); });

    // Whole in exactly one place, and nothing else anywhere: no partial copy, no temporary file.
    const QString place = fits ? QStringLiteral("zrk_7.key.jpg") : QStringLiteral(".sentKeys/zrk_7.key.jpg");
    QStringList files = {QStringLiteral(".sentKeys/zrk_8.key.jpg"), place};
    // The expected list is sorted to match filesBelow's order. '.' comes before 'z', so the
    // .sentKeys entries come first.
    files.sort();
    QCOMPARE(filesBelow(store.documents()), files);
    QCOMPARE(readAll(store.documents() + QLatin1Char('/') + place), keyBytes);
    if (fits) {
        QVERIFY(shown.isEmpty());
        QCOMPARE(textsOf(window.givenList), QStringList {other});
    } else {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().text, Message::cannotMove);
        const QString returnPath = store.documents() + QStringLiteral("/zrk_7.key.jpg");
        // The informative text names the return path followed by the system's text for ENOSPC, the
        // error the copy met.
        QCOMPARE(shown.first().informativeText, returnPath + QStringLiteral(": ") + qt_error_string(ENOSPC));
        QCOMPARE(textsOf(window.givenList), (QStringList {key, other}));
        // The entry and its selection stay as they were, so nothing claims the key was withdrawn.
        QCOMPARE(window.givenList->currentRow(), 0);
    }
}

QTEST_MAIN(TestRemoveGivenKey)
#include "tst_removegivenkey.moc"
