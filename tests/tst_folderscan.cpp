// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keystore.h"
#include "testsupport.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every byte is 'x', so files made with it differ only in size, which is what the ordering tests
// below rank by.
QByteArray bytesOfSize(qint64 size)
{
    return QByteArray(size, 'x');
}

// Writes an empty file below folder whose path, as the file system spells it, need not be valid UTF-8, with the
// folders on the way; returns its native path, or nothing when it could not.
QByteArray writeNativeFile(const QString &folder, const QByteArray &relativePath)
{
    // QFile::encodeName gives the folder in the file system's byte spelling, so the raw parts
    // appended after it stay exactly as given, invalid UTF-8 included.
    QByteArray path = QFile::encodeName(folder);
    const QByteArrayList parts = relativePath.split('/');
    // Every part but the last is a folder: for "a/b/c.jpg" this makes "a", then "a/b", then
    // creates the file.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += '/' + parts.at(i);
        // EEXIST is tolerated because several files of one row can share a folder; any other
        // failure gives the empty result that callers check with QVERIFY2.
        if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST)
            return {};
    }
    path += '/' + parts.constLast();
    // O_EXCL makes an existing file a failure instead of reusing it, so each returned path is a
    // file this call created.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

// Qt cannot remove what it cannot name, and the store's temporary folder would be left behind.
auto removedAtEnd(const KeyStoreFixture &store)
{
    // The root is captured by value when the guard is made. Declared after the fixture, the guard
    // is destroyed first, so the removal runs while the fixture still exists.
    return qScopeGuard([root = store.root()] {
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), root});
    });
}

bool existsNatively(const QByteArray &path)
{
    struct stat status;
    // lstat looks at the entry itself, so the check works on the raw byte path without Qt having
    // to name it, and without following a link.
    return ::lstat(path.constData(), &status) == 0;
}

QString leftOutText(int files)
{
    // Only a count of one takes the singular sentence; any other count fills %1. Callers never
    // pass 0, since toldOf turns 0 into an empty text first.
    return files == 1
        ? QStringLiteral("1 file was left out: its name is not valid UTF-8. Rename it to list it.")
        : QStringLiteral("%1 files were left out: their names are not valid UTF-8. Rename them to list them.")
              .arg(files);
}

// The line at the top of the list's tab that tells of left-out files: empty when it is hidden (the tab itself may be).
QString leftOutNoticeOf(const QListWidget *list)
{
    // The label is looked up in the list's window by the list's object name plus "LeftOutNotice",
    // e.g. "sendListLeftOutNotice" for sendList.
    const auto *notice = list->window()->findChild<QLabel *>(list->objectName() + QStringLiteral("LeftOutNotice"));
    // A missing label yields a text that no expected value equals. A test expecting no notice then
    // fails, instead of passing on an empty string.
    if (!notice)
        return QStringLiteral("no notice");
    return notice->isHidden() ? QString() : notice->text();
}

// The picture an entry shows; null when it has none.
QImage pictureOf(const QListWidgetItem *item)
{
    // The tests below compare constBits of these images to tell whether two entries share one
    // image's pixels or hold copies.
    return item->data(Qt::DecorationRole).value<QImage>();
}

// The four kinds of edit that refreshKeepsUnchangedEntries makes to the folder between the first
// scan and the refresh.
enum class Change { RewrittenInPlace, Renamed, Removed, Added };

} // namespace

// Lets Change be stored in a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(Change)

class TestFolderScan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void whatIsListed_data();
    void whatIsListed();
    void largestFirstThenCaseSensitiveName();
    void subFolderListedAtItsPlace();
    void symbolicLinksNeitherListedNorFollowed();
    void scanAppendsAndKeepsFolderAsGiven();
    void refreshRebuildsTheList();
    void refreshKeepsUnchangedEntries_data();
    void refreshKeepsUnchangedEntries();
    void thumbnailHeldOnce_data();
    void thumbnailHeldOnce();
    void namesNotValidUtf8AreTold_data();
    void namesNotValidUtf8AreTold();
    void leftOutNoticeGoesOnceRenamed();
};

// Runs before each test function, so every row starts with the same warning checks.
void TestFolderScan::init()
{
    failOnUnexpectedWarnings();
}

void TestFolderScan::whatIsListed_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("inSendList");
    QTest::addColumn<bool>("inCheckList");

    // inSendList and inCheckList say whether the written file's path is expected on the Send tab's
    // or the Check tab's list.
    QTest::newRow("photo") << "beach.jpg" << true << false;
    // The pattern may stand anywhere in the name, so "trip.jpg.bak" is listed.
    QTest::newRow("pattern inside the name") << "trip.jpg.bak" << true << false;
    // Matching keeps letter case, so ".JPG" does not match.
    QTest::newRow("upper-case extension") << "TRIP.JPG" << false << false;
    QTest::newRow("key list") << "visitor.list" << false << true;
    // A name holding both patterns is listed on both tabs.
    QTest::newRow("both patterns") << "keys.list.jpg" << true << true;
    // Outside the hidden .sentKeys folder, a key photo counts as an ordinary photo.
    QTest::newRow("key photo in the document folder") << "zrk_3.key.jpg" << true << false;
    QTest::newRow("photo deep down") << "a/b/c/d/e/deep.jpg" << true << false;
    QTest::newRow("name with spaces and per-cent") << "my %1 photo %s.jpg" << true << false;
    // A name that is only ".jpg" begins with a dot and is treated as hidden, like the next row.
    QTest::newRow("file named only the pattern") << ".jpg" << false << false;
    QTest::newRow("hidden file") << ".secret.jpg" << false << false;
    // Hidden folders are not entered, which also keeps issued keys in .sentKeys off the Send tab.
    QTest::newRow("inside a hidden folder") << ".trash/old.jpg" << false << false;
    QTest::newRow("issued key photo") << ".sentKeys/zrk_5.key.jpg" << false << false;
    // A folder's own name is not matched, and the file inside matches neither pattern, so nothing
    // is listed.
    QTest::newRow("folder named like a photo") << "album.jpg/readme.txt" << false << false;
}

void TestFolderScan::whatIsListed()
{
    QFETCH(QString, file);
    QFETCH(bool, inSendList);
    QFETCH(bool, inCheckList);

    KeyStoreFixture store;
    // The contents are no image: listing goes by name alone.
    const QString path = store.writeFile(file, "not a picture");

    // The window scans while it is made, so the file must exist before it; each entry's text is
    // the full path that writeFile returned.
    const ZRKServer window;
    QCOMPARE(textsOf(window.sendList), inSendList ? QStringList {path} : QStringList());
    QCOMPARE(textsOf(window.checkList), inCheckList ? QStringList {path} : QStringList());
}

void TestFolderScan::largestFirstThenCaseSensitiveName()
{
    KeyStoreFixture store;
    // The files are written out of order, so the expected order can only come from the window's
    // sorting.
    const QString small = store.writeFile(QStringLiteral("small.jpg"), bytesOfSize(10));
    const QString lowerB = store.writeFile(QStringLiteral("b.jpg"), bytesOfSize(100));
    const QString big = store.writeFile(QStringLiteral("big.jpg"), bytesOfSize(300));
    const QString upperB = store.writeFile(QStringLiteral("B.jpg"), bytesOfSize(100));
    const QString lowerA = store.writeFile(QStringLiteral("a.jpg"), bytesOfSize(100));

    const ZRKServer window;
    // Sizes descend from 300 to 10 bytes. The three 100-byte files tie and are ordered by code
    // point, so "B.jpg" comes before "a.jpg", and "a.jpg" before "b.jpg".
    QCOMPARE(textsOf(window.sendList), (QStringList {big, upperB, lowerA, lowerB, small}));
}

void TestFolderScan::subFolderListedAtItsPlace()
{
    KeyStoreFixture store;
    const QString inner = store.writeFile(QStringLiteral("sub/inner.jpg"), bytesOfSize(5));
    // A folder takes its place by the size the file system reports for it.
    const qint64 folderSize = QFileInfo(store.documents() + QStringLiteral("/sub")).size();
    // Below 2, the smaller photo would get zero bytes or a negative count.
    if (folderSize < 2)
        QSKIP("this file system reports no size for folders");
    // One byte above and one byte below the folder's size place one photo before the folder and
    // one after it.
    const QString larger = store.writeFile(QStringLiteral("larger.jpg"), bytesOfSize(folderSize + 1));
    const QString smaller = store.writeFile(QStringLiteral("smaller.jpg"), bytesOfSize(folderSize - 1));

    const ZRKServer window;
    // The file inside the folder stands at the folder's place, between the two, rather than being
    // ranked by its own 5 bytes.
    QCOMPARE(textsOf(window.sendList), (QStringList {larger, inner, smaller}));
}

void TestFolderScan::symbolicLinksNeitherListedNorFollowed()
{
    KeyStoreFixture store;
    const QString photo = store.writeFile(QStringLiteral("album/real.jpg"), "x");
    // link.jpg points at the real photo, shortcut at the album folder, album/up.jpg back at the
    // document folder, and loop.jpg at itself. Following any of them would list real.jpg again or
    // never end.
    QVERIFY(QFile::link(photo, store.documents() + QStringLiteral("/link.jpg")));
    QVERIFY(QFile::link(store.documents() + QStringLiteral("/album"), store.documents() + QStringLiteral("/shortcut")));
    QVERIFY(QFile::link(store.documents(), store.documents() + QStringLiteral("/album/up.jpg")));
    QVERIFY(
        QFile::link(store.documents() + QStringLiteral("/loop.jpg"), store.documents() + QStringLiteral("/loop.jpg")));

    const ZRKServer window;
    // Only the real file is listed, once, under its own path.
    QCOMPARE(textsOf(window.sendList), QStringList {photo});
}

void TestFolderScan::scanAppendsAndKeepsFolderAsGiven()
{
    KeyStoreFixture store;
    store.writeFile(QStringLiteral("sub/photo.jpg"), "x");
    ZRKServer window;
    QListWidget list;

    // "/sub/../sub" names the same folder; the entries keep this spelling instead of a cleaned-up
    // path.
    const QString roundabout = store.documents() + QStringLiteral("/sub/../sub");
    window.scanFolder(roundabout, &list, QStringLiteral(".jpg"));
    // A second scan appends to the list instead of replacing it, so the photo appears twice.
    window.scanFolder(roundabout, &list, QStringLiteral(".jpg"));
    // A missing folder and a path to a plain file add nothing, as the two expected entries show.
    window.scanFolder(store.root() + QStringLiteral("/missing"), &list, QStringLiteral(".jpg"));
    window.scanFolder(store.documents() + QStringLiteral("/sub/photo.jpg"), &list, QStringLiteral(".jpg"));

    const QString text = roundabout + QStringLiteral("/photo.jpg");
    QCOMPARE(textsOf(&list), (QStringList {text, text}));
    // Appending entries selects none of them.
    QCOMPARE(list.currentRow(), -1);
}

void TestFolderScan::refreshRebuildsTheList()
{
    KeyStoreFixture store;
    // The first pair is written before the window and the second pair after it, so only a refresh
    // can list the second pair.
    const QString first = store.writeFile(QStringLiteral("first.jpg"), bytesOfSize(20));
    const QString list = store.writeFile(QStringLiteral("one.list"), bytesOfSize(20));
    ZRKServer window;
    const QString second = store.writeFile(QStringLiteral("second.jpg"), bytesOfSize(10));
    const QString secondList = store.writeFile(QStringLiteral("two.list"), bytesOfSize(10));
    QCOMPARE(textsOf(window.sendList), QStringList {first});

    // Each button is clicked twice. The lists end with each file once, so a refresh rebuilds them
    // rather than appending.
    const QList<ShownMessage> shown = messagesDuring([&] {
        window.refreshNewPhotosButton->click();
        window.refreshNewPhotosButton->click();
        window.refreshCheckButton->click();
        window.refreshCheckButton->click();
    });

    QVERIFY(shown.isEmpty());
    // The 20-byte file ranks before the 10-byte one.
    QCOMPARE(textsOf(window.sendList), (QStringList {first, second}));
    QCOMPARE(textsOf(window.checkList), (QStringList {list, secondList}));
    // No busy cursor is left set once the refreshes are done.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);

    // With the document folder gone, a refresh empties the list instead of keeping stale entries.
    QVERIFY(QDir(store.documents()).removeRecursively());
    window.refreshNewPhotosButton->click();
    QCOMPARE(window.sendList->count(), 0);
}

void TestFolderScan::refreshKeepsUnchangedEntries_data()
{
    QTest::addColumn<Change>("change");
    // The photo the change touches, if any, and the files read for the pictures of the entries after the refresh.
    QTest::addColumn<QString>("touched");
    QTest::addColumn<QStringList>("read");

    // b.jpg is the touched file except in "added". A rewritten b.jpg is read again under its own
    // name, a renamed one under e.jpg, a removed one not at all; in "added" only the new e.jpg is
    // read.
    QTest::newRow("changed in place") << Change::RewrittenInPlace << "b.jpg" << QStringList {QStringLiteral("b.jpg")};
    QTest::newRow("renamed") << Change::Renamed << "b.jpg" << QStringList {QStringLiteral("e.jpg")};
    QTest::newRow("removed") << Change::Removed << "b.jpg" << QStringList();
    QTest::newRow("added") << Change::Added << QString() << QStringList {QStringLiteral("e.jpg")};
}

void TestFolderScan::refreshKeepsUnchangedEntries()
{
    QFETCH(Change, change);
    QFETCH(QString, touched);
    QFETCH(QStringList, read);

    KeyStoreFixture store;
    // Three photos of the same 3:2 shape, sized 90x60, 60x40 and 30x20.
    for (const auto &[name, size] : {std::pair(QStringLiteral("a.jpg"), QSize(90, 60)),
             std::pair(QStringLiteral("b.jpg"), QSize(60, 40)), std::pair(QStringLiteral("c.jpg"), QSize(30, 20))})
        store.writePhoto(name, size, int(size.width()));
    ZRKServer window;
    // Keyed by file name: the entry object and the address of its picture's pixels before the
    // change. Later checks use them to show that unchanged entries are the same objects showing
    // the same pixels.
    QHash<QString, std::pair<const QListWidgetItem *, const uchar *>> before;
    for (int row = 0; row < window.sendList->count(); ++row) {
        const QListWidgetItem *item = window.sendList->item(row);
        before.insert(KeyStore::fileNameOf(item->text()), {item, pictureOf(item).constBits()});
    }
    const QString b = store.documents() + QStringLiteral("/b.jpg");
    const QString e = store.documents() + QStringLiteral("/e.jpg");
    switch (change) {
    case Change::RewrittenInPlace:
        // The same picture size with a different second argument to jpegBytes: the contents change
        // while the name stays.
        writeFileAt(b, jpegBytes(QSize(60, 40), 7));
        break;
    case Change::Renamed:
        QVERIFY(QFile::rename(b, e));
        break;
    case Change::Removed:
        QVERIFY(QFile::remove(b));
        break;
    case Change::Added:
        store.writePhoto(QStringLiteral("e.jpg"), QSize(45, 30), 7);
        break;
    }
    // OpenedFiles starts watching the document folder here, so only opens caused by the refresh
    // and by the picture lookups below are recorded.
    OpenedFiles opened(store.documents());

    window.refreshNewPhotosButton->click();

    // The refresh reads nothing; asked for, the pictures of unchanged files are the ones in memory.
    QCOMPARE(opened.names(), QStringList());
    // Asking each entry for its picture is what loads any picture not already held in memory.
    for (int row = 0; row < window.sendList->count(); ++row)
        QVERIFY(!pictureOf(window.sendList->item(row)).isNull());
    // Only the file named in the row is opened; every other picture comes from memory.
    QCOMPARE(opened.names(), read);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        // The touched photo's entry is new or gone, so it has nothing to match.
        if (it.key() == touched)
            continue;
        const QList<QListWidgetItem *> entries =
            window.sendList->findItems(store.documents() + QLatin1Char('/') + it.key(), Qt::MatchExactly);
        // Each unchanged file appears once, as the same item with the same pixel buffer as before.
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.constFirst(), it->first);
        QCOMPARE(pictureOf(entries.constFirst()).constBits(), it->second);
    }
    // Just what a start lists.
    const ZRKServer fresh;
    // The entries and pictures equal a new window's, row by row, so keeping entries leaves none of
    // them out of date.
    QCOMPARE(textsOf(window.sendList), textsOf(fresh.sendList));
    for (int row = 0; row < fresh.sendList->count(); ++row)
        QCOMPARE(pictureOf(window.sendList->item(row)), pictureOf(fresh.sendList->item(row)));
}

void TestFolderScan::thumbnailHeldOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("photo") << jpegBytes(QSize(300, 200));
    // A pixmap would keep this one as an opaque copy of its own.
    QImage opaque(300, 200, QImage::Format_ARGB32);
    opaque.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is written into a byte array through a buffer, so the row needs no file of its own.
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(opaque.save(&buffer, "PNG"));
    QTest::newRow("opaque picture with an alpha channel") << png;
}

void TestFolderScan::thumbnailHeldOnce()
{
    QFETCH(QByteArray, bytes);

    KeyStoreFixture store;
    store.writeFile(QStringLiteral("photo.jpg"), bytes);
    ZRKServer window;
    const QImage first = window.sendList->item(0)->data(Qt::DecorationRole).value<QImage>();
    // The 300x200 picture is shown as a 33x22 thumbnail, keeping its 3:2 shape.
    QCOMPARE(first.size(), QSize(33, 22));

    window.refreshNewPhotosButton->click();

    // The remembered thumbnail is what both entries show: the same pixels, not a copy of them.
    const QImage second = window.sendList->item(0)->data(Qt::DecorationRole).value<QImage>();
    // Equal constBits means the refreshed entry shares the first image's data rather than holding
    // a copy.
    QCOMPARE(second.constBits(), first.constBits());
}

void TestFolderScan::namesNotValidUtf8AreTold_data()
{
    // Below the document folder, as the file system spells them; \xe9 is Latin-1 for e acute.
    QTest::addColumn<QByteArrayList>("files");
    // The three LeftOut columns count the files that each tab's notice tells of; listed counts the
    // entries of all three lists together.
    QTest::addColumn<int>("sendLeftOut");
    QTest::addColumn<int>("checkLeftOut");
    QTest::addColumn<int>("givenLeftOut");
    QTest::addColumn<int>("listed");

    QTest::newRow("Latin-1 photo") << QByteArrayList {"caf\xe9.jpg", "beach.jpg"} << 1 << 0 << 0 << 1;
    QTest::newRow("Latin-1 key list") << QByteArrayList {"l\xe9.list", "visitor.list"} << 0 << 1 << 0 << 1;
    // The folder's name is invalid, so all three photos below it count, even the one a level
    // deeper; notes.txt matches no pattern and does not.
    QTest::newRow("photos in a Latin-1 folder")
        << QByteArrayList {"\xe9t\xe9/a.jpg", "\xe9t\xe9/b.jpg", "\xe9t\xe9/deeper/c.jpg", "\xe9t\xe9/notes.txt"} << 3
        << 0 << 0 << 0;
    // In a validly named folder, the invalid photo counts for Send and the invalid key list for
    // Check.
    QTest::newRow("Latin-1 names in a sub-folder")
        << QByteArrayList {"album/caf\xe9.jpg", "album/\xe9.list"} << 1 << 1 << 0 << 0;
    // An issued key with an invalid name counts on the Given Keys tab.
    QTest::newRow("Latin-1 key photo issued") << QByteArrayList {".sentKeys/zrk_1\xe9.key.jpg"} << 0 << 0 << 1 << 0;
    // Hidden files, hidden folders and names matching no pattern are not counted, whatever their
    // bytes.
    QTest::newRow("hidden or not matching")
        << QByteArrayList {".caf\xe9.jpg", "caf\xe9.txt", ".\xe9/a.jpg", ".sentKeys/.zrk_2\xe9.key.jpg"} << 0 << 0 << 0
        << 0;
    // Valid UTF-8 names, in a folder too, are listed as usual: one photo and one key list.
    QTest::newRow("valid UTF-8") << QByteArrayList {"caf\xc3\xa9.jpg", "\xc3\xa9t\xc3\xa9/l\xc3\xa9.list"} << 0 << 0
                                 << 0 << 2;
}

void TestFolderScan::namesNotValidUtf8AreTold()
{
    QFETCH(QByteArrayList, files);
    QFETCH(int, sendLeftOut);
    QFETCH(int, checkLeftOut);
    QFETCH(int, givenLeftOut);
    QFETCH(int, listed);

    KeyStoreFixture store;
    const auto removeWritten = removedAtEnd(store);
    QByteArrayList written;
    for (const QByteArray &file : files) {
        // Each file is created natively; an empty result fails the row, naming the file.
        written.append(writeNativeFile(store.documents(), file));
        QVERIFY2(!written.constLast().isEmpty(), file.constData());
    }
    std::unique_ptr<ZRKServer> window;
    // The window is built inside messagesDuring, so any message shown about left-out files while
    // scanning would be caught.
    const QList<ShownMessage> shown = messagesDuring([&] { window = std::make_unique<ZRKServer>(); });
    QVERIFY(shown.isEmpty());

    // Whatever is listed is named exactly; nothing that Qt cannot name is listed in some other spelling.
    const QStringList texts = textsOf(window->sendList) + textsOf(window->checkList) + textsOf(window->givenList);
    QCOMPARE(texts.size(), listed);
    for (const QString &path : texts)
        QVERIFY2(written.contains(QFile::encodeName(path)), qPrintable(path));
    // None left out means the notice is hidden, which leftOutNoticeOf reports as an empty text.
    const auto toldOf = [](int files) { return files == 0 ? QString() : leftOutText(files); };
    QCOMPARE(leftOutNoticeOf(window->sendList), toldOf(sendLeftOut));
    QCOMPARE(leftOutNoticeOf(window->checkList), toldOf(checkLeftOut));
    QCOMPARE(leftOutNoticeOf(window->givenList), toldOf(givenLeftOut));
    // Nothing is renamed.
    for (const QByteArray &path : std::as_const(written))
        QVERIFY2(existsNatively(path), path.constData());
}

void TestFolderScan::leftOutNoticeGoesOnceRenamed()
{
    KeyStoreFixture store;
    const auto removeWritten = removedAtEnd(store);
    const QByteArray latin1 = writeNativeFile(store.documents(), "caf\xe9.jpg");
    QVERIFY(!latin1.isEmpty());
    ZRKServer window;
    QCOMPARE(leftOutNoticeOf(window.sendList), leftOutText(1));
    const auto *notice = window.findChild<QLabel *>(QStringLiteral("sendListLeftOutNotice"));
    // The tool tip names the left-out file, with U+FFFD where the invalid byte stood.
    QCOMPARE(notice->toolTip(), store.documents() + QStringLiteral("/caf\uFFFD.jpg"));
    // At the top of its tab, above the button.
    QCOMPARE(window.tabWidget->widget(0)->layout()->indexOf(notice), 0);

    const QString renamed = store.documents() + QStringLiteral("/caf\u00e9.jpg");
    // The rename is done natively because Qt cannot name the source; the target is the same name
    // in valid UTF-8.
    QCOMPARE(::rename(latin1.constData(), QFile::encodeName(renamed).constData()), 0);
    window.refreshNewPhotosButton->click();
    // After the refresh the file is listed under its valid name, and the notice is hidden again.
    QCOMPARE(textsOf(window.sendList), QStringList {renamed});
    QCOMPARE(leftOutNoticeOf(window.sendList), QString());
}

// The windows need a widget application, which QTEST_MAIN provides when the widgets module is
// linked.
QTEST_MAIN(TestFolderScan)
#include "tst_folderscan.moc"
