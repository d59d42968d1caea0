// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "desktopthumbnails.h"
#include "filemove.h"
#include "ir.h"
#include "keystore.h"
#include "testsupport.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <sys/mount.h>

namespace {

// A null QPixmap comes back when the item's DecorationRole holds no pixmap.
QPixmap pictureOf(const QListWidgetItem *item)
{
    return item->data(Qt::DecorationRole).value<QPixmap>();
}

// The key number the next issue will draw, without disturbing the sequence.
int nextKeyNumber()
{
    // Reseeding with the same seed puts rand() back where this draw started, so the window's next
    // rand() call returns this number too.
    const unsigned seed = 4242;
    srand(seed);
    const int number = rand();
    srand(seed);
    return number;
}

} // namespace

// Tests issuing a new key. The selected photo is renamed zrk_<n>.key.jpg in its own folder, moved
// into the sent-keys folder, added to the given list and beamed.
class TestSendNewKey : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void refusals_data();
    void refusals();
    void issuesAndBeamsKey();
    void withoutAnyLinkNothingChanges();
    void photoFromSubFolder();
    void entryWithoutPicture();
    void takenKeyPathLosesNoPhoto();
    void issueAcrossFileSystems();
    void sentKeysFolderMadeWhenMissing_data();
    void sentKeysFolderMadeWhenMissing();
    void failedMoveChangesNothing_data();
    void failedMoveChangesNothing();
};

// What the test changes between the window's listing and the tap on send.
enum class SinceRefresh { NothingSelected, PhotoRemoved, PhotoReplacedByLink, PhotoReplacedByFolder };
Q_DECLARE_METATYPE(SinceRefresh)

enum class SentKeysFolder { PathTaken, Unmakable, Full, ReadOnly };
Q_DECLARE_METATYPE(SentKeysFolder)

void TestSendNewKey::init()
{
    failOnUnexpectedWarnings();
    // Clears any FileMove hooks. failedMoveChangesNothing sets one, and a failed check there
    // returns before its own reset, so each test starts with none.
    FileMove::setTestHooks({});
}

void TestSendNewKey::refusals_data()
{
    QTest::addColumn<SinceRefresh>("sinceRefresh");
    QTest::addColumn<QString>("message");

    QTest::newRow("no current entry") << SinceRefresh::NothingSelected << Message::selectItem;
    QTest::newRow("photo gone since the refresh") << SinceRefresh::PhotoRemoved << Message::photoGone;
    // A link would be beamed as whatever it points to.
    QTest::newRow("photo replaced by a link to another file")
        << SinceRefresh::PhotoReplacedByLink << Message::photoGone;
    QTest::newRow("photo replaced by a folder") << SinceRefresh::PhotoReplacedByFolder << Message::photoGone;
}

void TestSendNewKey::refusals()
{
    QFETCH(SinceRefresh, sinceRefresh);
    QFETCH(QString, message);

    KeyStoreFixture store;
    FakeInfrared infrared;
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"));
    // This file lies outside the document folder. In one row a link to it takes the photo's place,
    // and it must not be beamed.
    const QString secret = writeFileAt(store.root() + QStringLiteral("/secret.txt"), "not for visitors");
    ZRKServer window;
    if (sinceRefresh != SinceRefresh::NothingSelected) {
        // Selecting before changing the file keeps the window's entry naming the old photo.
        window.sendList->setCurrentRow(0);
        QVERIFY(QFile::remove(photo));
    }
    if (sinceRefresh == SinceRefresh::PhotoReplacedByLink)
        QVERIFY(QFile::link(secret, photo));
    if (sinceRefresh == SinceRefresh::PhotoReplacedByFolder)
        QVERIFY(QDir().mkdir(photo));
    // The snapshot is taken after the changes, so the comparison shows that the refusal itself
    // moves nothing.
    const QStringList filesBefore = filesBelow(store.root());

    const QList<ShownMessage> shown = messagesDuring([&] { window.sendNewKeyButton->click(); });

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, message);
    QCOMPARE(shown.first().caption, QStringLiteral("Message"));
    QCOMPARE(shown.first().icon, QMessageBox::Critical);
    QCOMPARE(shown.first().buttons, QStringList {QStringLiteral("Ok")});
    QVERIFY(shown.first().modal);
    QCOMPARE(shown.first().parent, &window);
    QCOMPARE(textsOf(window.sendList), QStringList {photo});
    QCOMPARE(window.givenList->count(), 0);
    QCOMPARE(filesBelow(store.root()), filesBefore);
    // The link is left where it is, neither removed nor followed.
    QCOMPARE(QFileInfo(photo).isSymLink(), sinceRefresh == SinceRefresh::PhotoReplacedByLink);
    QVERIFY(infrared.beams().isEmpty());
}

void TestSendNewKey::issuesAndBeamsKey()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    const QString earlierKey = store.writePhoto(QStringLiteral(".sentKeys/zrk_1.key.jpg"));
    const QString large = store.writePhoto(QStringLiteral("large.jpg"), QSize(300, 200), 1);
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"), QSize(60, 40), 2);
    const QByteArray photoBytes = readAll(photo);
    ZRKServer window;
    // Row 1 is photo.jpg; large.jpg stays behind in the send list.
    window.sendList->setCurrentRow(1);
    // The item's picture is kept to check later that the given entry shares its pixel data.
    const QImage picture = window.sendList->item(1)->data(Qt::DecorationRole).value<QImage>();
    const int number = nextKeyNumber();
    const QString keyName = QStringLiteral("zrk_%1.key.jpg").arg(number);
    const QString sentPath = store.sentKeys() + QLatin1Char('/') + keyName;

    const DebugLines debug;
    const QList<ShownMessage> shown = messagesDuring([&] { window.sendNewKeyButton->click(); });

    QVERIFY(shown.isEmpty());
    // Key numbers are written in plain decimal with no leading zeros.
    QVERIFY(QRegularExpression(QStringLiteral("^zrk_(0|[1-9][0-9]*)\\.key\\.jpg$")).match(keyName).hasMatch());
    QCOMPARE(readAll(sentPath), photoBytes);
    QVERIFY(!QFile::exists(photo));
    QCOMPARE(textsOf(window.sendList), QStringList {large});
    QCOMPARE(textsOf(window.givenList), (QStringList {earlierKey, sentPath}));
    // The photo's own picture, not one made again of the key.
    QCOMPARE(window.givenList->item(1)->data(Qt::DecorationRole).value<QImage>().constBits(), picture.constBits());
    // The one debug line names the key right after the rename, still in the document folder,
    // before its move.
    QCOMPARE(debug.lines(), QStringList {store.documents() + QLatin1Char('/') + keyName});
    // Nothing is selected: a second tap issues no key for the photo that was next to it.
    QCOMPARE(window.sendList->currentItem(), nullptr);
    QVERIFY(window.sendList->selectedItems().isEmpty());
    QCOMPARE(messageTextsDuring([&] { window.sendNewKeyButton->click(); }), QStringList {Message::selectItem});

    QTRY_COMPARE(infrared.beams().size(), 1);
    const FakeInfrared::Beam beam = infrared.beams().first();
    // The beam gets --irda, --put and the key's path in the sent-keys folder, and the file is
    // there when the beam starts.
    QCOMPARE(beam.arguments, (QStringList {QStringLiteral("--irda"), QStringLiteral("--put"), sentPath}));
    QVERIFY(beam.fileWasThere);
    // Each beaming object goes once its beam is over.
    QTRY_COMPARE(window.findChildren<Ir *>().size(), 0);
    // The desktop's thumbnail went with the photo, so that the next start need not decode it.
    QTRY_VERIFY(QFile::exists(DesktopThumbnails::thumbnailPath(QStringLiteral("normal"), sentPath)));
    QVERIFY(!QFile::exists(DesktopThumbnails::thumbnailPath(QStringLiteral("normal"), photo)));
}

void TestSendNewKey::withoutAnyLinkNothingChanges()
{
    // No bus, so no Bluetooth, and no infrared either.
    KeyStoreFixture store;
    FakeInfrared infrared;
    infrared.setAvailable(false);
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"));
    ZRKServer window;
    window.sendList->setCurrentRow(0);
    const QStringList filesBefore = filesBelow(store.root());

    const DebugLines debug;
    const QList<ShownMessage> shown = messagesDuring([&] { window.sendNewKeyButton->click(); });

    // Issued, the key would only have been renamed, and the visitor would have got nothing.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, Message::noLink);
    QCOMPARE(shown.first().icon, QMessageBox::Critical);
    // No debug line appears, because the refusal comes before any rename.
    QVERIFY(debug.lines().isEmpty());
    QCOMPARE(filesBelow(store.root()), filesBefore);
    QCOMPARE(textsOf(window.sendList), QStringList {photo});
    QCOMPARE(window.givenList->count(), 0);
    QCOMPARE(window.findChildren<Ir *>().size(), 0);
}

void TestSendNewKey::photoFromSubFolder()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    const QString photo = store.writePhoto(QStringLiteral("day 1/50%/photo.jpg"));
    ZRKServer window;
    window.sendList->setCurrentRow(0);
    const QString keyName = KeyStore::keyName(nextKeyNumber());

    const DebugLines debug;
    window.sendNewKeyButton->click();

    // Renamed in its own folder first, then moved on: the debug line names that first place, per-cent and all.
    QCOMPARE(debug.lines(), QStringList {store.documents() + QStringLiteral("/day 1/50%/") + keyName});
    // Only the key remains below the document folder, now in .sentKeys, with nothing left in the
    // photo's folders.
    QCOMPARE(filesBelow(store.documents()), QStringList {QStringLiteral(".sentKeys/") + keyName});
    QTRY_COMPARE(infrared.beams().size(), 1);
}

void TestSendNewKey::entryWithoutPicture()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    // A name ending in .txt that still shows in the send list, with no picture to decode.
    store.writeFile(QStringLiteral("notes.jpg.txt"), "not a picture");
    ZRKServer window;
    window.sendList->setCurrentRow(0);
    QVERIFY(pictureOf(window.sendList->item(0)).isNull());

    window.sendNewKeyButton->click();

    QCOMPARE(window.givenList->count(), 1);
    // The given entry gets no decoration at all, not even a null picture.
    QVERIFY(!window.givenList->item(0)->data(Qt::DecorationRole).isValid());
    QTRY_COMPARE(infrared.beams().size(), 1);
}

void TestSendNewKey::takenKeyPathLosesNoPhoto()
{
    KeyStoreFixture store;
    FakeInfrared infrared;
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"), QSize(40, 30), 1);
    ZRKServer window;
    window.sendList->setCurrentRow(0);
    // This file is written after the window's listing, at exactly the name the rename will pick.
    const QString keyPath = store.writePhoto(KeyStore::keyName(nextKeyNumber()), QSize(40, 30), 2);
    const QByteArray photoBytes = readAll(photo);
    const QByteArray keyBytes = readAll(keyPath);

    const QList<ShownMessage> shown = messagesDuring([&] { window.sendNewKeyButton->click(); });

    QCOMPARE(shown.size(), 1);
    // The rename does not overwrite. The photo and the occupant keep their bytes, and the photo
    // stays selected.
    QCOMPARE(shown.first().text, Message::cannotRename);
    QCOMPARE(readAll(photo), photoBytes);
    QCOMPARE(readAll(keyPath), keyBytes);
    QCOMPARE(textsOf(window.sendList), QStringList {photo});
    QCOMPARE(window.sendList->currentRow(), 0);
    QCOMPARE(window.givenList->count(), 0);
    QVERIFY(infrared.beams().isEmpty());
}

void TestSendNewKey::issueAcrossFileSystems()
{
    KeyStoreFixture store;
    // The sent-keys folder gets its own 1024 KiB file system, so the move becomes a copy across
    // file systems.
    const ScratchFileSystem sentKeys(store.sentKeys(), 1024);
    ZRK_REQUIRE_MOUNTED(sentKeys);
    FakeInfrared infrared;
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"), QSize(400, 300), 1);
    const QByteArray photoBytes = readAll(photo);
    ZRKServer window;
    window.sendList->setCurrentRow(0);
    const QString keyName = KeyStore::keyName(nextKeyNumber());
    const QString sentPath = store.sentKeys() + QLatin1Char('/') + keyName;

    const DebugLines debug;
    const QList<ShownMessage> shown = messagesDuring([&] { window.sendNewKeyButton->click(); });

    // Whole in exactly one place, and nothing else anywhere: no partial copy, no temporary file.
    QVERIFY(shown.isEmpty());
    QCOMPARE(filesBelow(store.documents()), QStringList {QStringLiteral(".sentKeys/") + keyName});
    QCOMPARE(readAll(sentPath), photoBytes);
    QCOMPARE(window.sendList->count(), 0);
    QCOMPARE(textsOf(window.givenList), QStringList {sentPath});
    // The debug line still names the place of the rename, not the sent path.
    QCOMPARE(debug.lines(), QStringList {store.documents() + QLatin1Char('/') + keyName});
    QTRY_COMPARE(infrared.beams().size(), 1);
    QVERIFY(infrared.beams().first().fileWasThere);
}

void TestSendNewKey::sentKeysFolderMadeWhenMissing_data()
{
    QTest::addColumn<bool>("documentFolderAtStart");

    QTest::newRow("sent-keys folder removed since the start") << true;
    // The start could make no sent-keys folder in it.
    QTest::newRow("document folder made after the start") << false;
}

void TestSendNewKey::sentKeysFolderMadeWhenMissing()
{
    QFETCH(bool, documentFolderAtStart);

    KeyStoreFixture store(
        documentFolderAtStart ? KeyStoreFixture::WithDocumentFolder : KeyStoreFixture::WithoutDocumentFolder);
    FakeInfrared infrared;
    ZRKServer window;
    // The folder is removed after the window started, so the issue itself must make it again.
    QVERIFY(QDir(store.sentKeys()).removeRecursively());
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"));
    // The window picks up the new photo by itself; QTRY waits until it is listed.
    QTRY_COMPARE(textsOf(window.sendList), QStringList {photo});
    window.sendList->setCurrentRow(0);
    const QString sentPath = store.sentKeys() + QLatin1Char('/') + KeyStore::keyName(nextKeyNumber());

    QVERIFY(messageTextsDuring([&] { window.sendNewKeyButton->click(); }).isEmpty());

    QCOMPARE(
        filesBelow(store.documents()), QStringList {QStringLiteral(".sentKeys/") + KeyStore::fileNameOf(sentPath)});
    QCOMPARE(textsOf(window.givenList), QStringList {sentPath});
    QTRY_COMPARE(infrared.beams().size(), 1);
}

void TestSendNewKey::failedMoveChangesNothing_data()
{
    QTest::addColumn<SentKeysFolder>("sentKeysFolder");
    QTest::addColumn<bool>("photoNameTakenMeanwhile");

    QTest::newRow("sent path taken") << SentKeysFolder::PathTaken << false;
    // Gone since the start, it is made again, but the document folder has become read-only.
    QTest::newRow("sent-keys folder cannot be made") << SentKeysFolder::Unmakable << false;
    QTest::newRow("sent-keys folder full") << SentKeysFolder::Full << false;
    QTest::newRow("sent-keys folder read-only") << SentKeysFolder::ReadOnly << false;
    // The photo cannot have its name back without replacing the newcomer: it stays under its key name.
    QTest::newRow("photo's name taken meanwhile") << SentKeysFolder::PathTaken << true;
}

void TestSendNewKey::failedMoveChangesNothing()
{
    QFETCH(SentKeysFolder, sentKeysFolder);
    QFETCH(bool, photoNameTakenMeanwhile);

    KeyStoreFixture store;
    // A scratch file system is made only where a row needs one: on the document folder for
    // Unmakable, and a 16 KiB one on the sent-keys folder for Full and ReadOnly.
    std::optional<ScratchFileSystem> scratch;
    if (sentKeysFolder == SentKeysFolder::Unmakable)
        scratch.emplace(store.documents(), 1024);
    else if (sentKeysFolder != SentKeysFolder::PathTaken)
        scratch.emplace(store.sentKeys(), 16);
    if (scratch)
        ZRK_REQUIRE_MOUNTED(*scratch);
    FakeInfrared infrared;
    const QString photo = store.writePhoto(QStringLiteral("photo.jpg"), QSize(400, 300), 1);
    const QByteArray photoBytes = readAll(photo);
    // More than 16 KiB, so the Full row runs out of space partway through the copy.
    QVERIFY(photoBytes.size() > 16 * 1024);
    ZRKServer window;
    window.sendList->setCurrentRow(0);
    const QString keyName = KeyStore::keyName(nextKeyNumber());
    const QString keyPath = store.documents() + QLatin1Char('/') + keyName;
    const QString sentPath = store.sentKeys() + QLatin1Char('/') + keyName;
    const QByteArray occupantBytes = jpegBytes(QSize(40, 30), 2);
    QString reason;
    switch (sentKeysFolder) {
    case SentKeysFolder::PathTaken:
        store.writeFile(QStringLiteral(".sentKeys/") + keyName, occupantBytes);
        // The occupant makes the move fail with EEXIST on the sent path. The expected text is that
        // path, ": " and the system's message.
        reason = sentPath + QStringLiteral(": ") + qt_error_string(EEXIST);
        break;
    case SentKeysFolder::Unmakable:
        // With .sentKeys gone and the document folder remounted read-only, making the folder fails
        // with EROFS, reported on the folder's path.
        QVERIFY(QDir(store.sentKeys()).removeRecursively());
        // A remount takes its flags from this argument alone, so read-only is passed together with
        // nosuid and nodev.
        QCOMPARE(::mount(nullptr, QFile::encodeName(store.documents()).constData(), nullptr,
                     MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
            0);
        reason = store.sentKeys() + QStringLiteral(": ") + qt_error_string(EROFS);
        break;
    case SentKeysFolder::Full:
        // ENOSPC comes while writing the photo of more than 16 KiB into the 16 KiB file system.
        reason = sentPath + QStringLiteral(": ") + qt_error_string(ENOSPC);
        break;
    case SentKeysFolder::ReadOnly:
        QCOMPARE(::mount(nullptr, QFile::encodeName(store.sentKeys()).constData(), nullptr,
                     MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
            0);
        reason = store.sentKeys() + QStringLiteral(": ") + qt_error_string(EROFS);
        break;
    }
    const QByteArray newcomerBytes = "another program's file";
    if (photoNameTakenMeanwhile) {
        FileMove::TestHooks hooks;
        // Just before the photo is placed at sentPath, a new file takes the photo's old name.
        // Placing then fails on the occupant, and the photo cannot be renamed back.
        hooks.beforePlacing = [&](const QString &target) {
            if (target == sentPath)
                writeFileAt(photo, newcomerBytes);
        };
        FileMove::setTestHooks(hooks);
    }
    // Where the photo should be afterwards: under its key name if its name was taken, otherwise
    // under its own name.
    const QString photoNow = photoNameTakenMeanwhile ? keyPath : photo;

    const DebugLines debug;
    const QList<ShownMessage> shown = messagesDuring([&] { window.sendNewKeyButton->click(); });
    // Cleared as soon as the click returns, so the hook acts only on this one issue.
    FileMove::setTestHooks({});

    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, Message::cannotMove);
    QCOMPARE(shown.first().informativeText, reason);
    QVERIFY(debug.lines().isEmpty());
    // Whole in exactly one place, and nothing else anywhere: no partial copy, no temporary file.
    QStringList expectedFiles {KeyStore::fileNameOf(photoNow)};
    if (sentKeysFolder == SentKeysFolder::PathTaken)
        expectedFiles.append(QStringLiteral(".sentKeys/") + keyName);
    if (photoNameTakenMeanwhile)
        expectedFiles.append(KeyStore::fileNameOf(photo));
    expectedFiles.sort();
    QCOMPARE(filesBelow(store.documents()), expectedFiles);
    QCOMPARE(readAll(photoNow), photoBytes);
    if (sentKeysFolder == SentKeysFolder::PathTaken)
        QCOMPARE(readAll(sentPath), occupantBytes);
    if (photoNameTakenMeanwhile)
        QCOMPARE(readAll(photo), newcomerBytes);
    QCOMPARE(textsOf(window.sendList), QStringList {photoNow});
    QCOMPARE(window.sendList->currentRow(), 0);
    // The entry keeps its picture through the failed issue.
    QVERIFY(!pictureOf(window.sendList->item(0)).isNull());
    QCOMPARE(window.givenList->count(), 0);
    QCOMPARE(window.findChildren<Ir *>().size(), 0);
    // Waits 50 ms while processing events, so a beam started late would show up before the check.
    QTest::qWait(50);
    QVERIFY(infrared.beams().isEmpty());
}

QTEST_MAIN(TestSendNewKey)
#include "tst_sendnewkey.moc"
