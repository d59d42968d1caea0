// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "filemove.h"
#include "keystore.h"
#include "movemarker.h"
#include "moverecovery.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

// Moves between two folders, "from" and "to", each on the test's own file system or on a scratch one, as a photo
// moves into the sent-keys folder and back out of it.

namespace {

// Where the two folders of a move lie relative to each other, and whether the rename the move uses
// is flagged, through FileMove's test hooks, as one that cannot refuse to replace a taken name;
// MoveFixture builds each case.
enum class Layout {
    // The target folder is the source folder itself, as when a key gets its name in its own
    // folder.
    SameFolder,
    // Two folders side by side on the test's own file system.
    SameFileSystem,
    // The target folder is a scratch file system of its own, so the move spans two file systems.
    ToOtherFileSystem,
    // The source folder is the scratch file system, and the target lies on the test's own.
    FromOtherFileSystem,
    // One file system, but the move's rename is flagged as unable to refuse an existing target, so
    // a taken name must be guarded some other way.
    RenameCannotRefuse,
    // The target folder is a second mount of a folder on the same file system, and renames cannot refuse either.
    ToSecondMountRenameCannotRefuse,
};

// Owns a temporary folder holding from/ and to/, mounts a scratch file system where the layout
// asks for one, and sets FileMove's test hooks, which TestFileMove::cleanup resets after each
// test.
class MoveFixture
{
public:
    // Both folders are made first, before a scratch file system is placed over one of them.
    explicit MoveFixture(Layout layout)
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("from"));
        QDir(m_dir.path()).mkpath(QStringLiteral("to"));
        // from() and to() are taken here while m_toFolder still reads "to"; only SameFolder
        // changes it, and no scratch layout is SameFolder.
        if (layout == Layout::ToOtherFileSystem)
            m_scratch = std::make_unique<ScratchFileSystem>(to(), 1024);
        if (layout == Layout::FromOtherFileSystem)
            m_scratch = std::make_unique<ScratchFileSystem>(from(), 1024);
        if (layout == Layout::ToSecondMountRenameCannotRefuse) {
            // The two-path form is handed m_elsewhere as the folder that to() shows again.
            m_scratch = std::make_unique<ScratchFileSystem>(to(), m_elsewhere.path());
        }
        // to() now returns the same path as from(); the to/ folder made above stays empty.
        if (layout == Layout::SameFolder)
            m_toFolder = QStringLiteral("from");
        // setTestHooks takes a whole set of hooks, so every layout sets the flag: true only for
        // the two layouts that cannot refuse.
        FileMove::TestHooks hooks;
        hooks.renameCannotRefuseToReplace =
            layout == Layout::RenameCannotRefuse || layout == Layout::ToSecondMountRenameCannotRefuse;
        FileMove::setTestHooks(hooks);
    }

    // Where the layout needs a scratch file system, the one it got.
    const ScratchFileSystem *scratch() const { return m_scratch.get(); }
    // Absolute path of the source folder.
    QString from() const { return m_dir.path() + QStringLiteral("/from"); }
    // Follows m_toFolder, so for SameFolder it is the same path as from().
    QString to() const { return m_dir.path() + QLatin1Char('/') + m_toFolder; }
    // Every file of both folders, hidden ones included, relative to the fixture.
    QStringList files() const { return filesBelow(m_dir.path()); }
    // Paths relative to the fixture's root, the form that files() lists, so expected lists can be
    // built from absolute paths.
    QString relative(const QString &path) const { return QDir(m_dir.path()).relativeFilePath(path); }

private:
    QTemporaryDir m_dir;
    // Name of the target folder under m_dir.
    QString m_toFolder = QStringLiteral("to");
    // Beside the fixture's folder, on the same file system, so that its files are not listed twice.
    QTemporaryDir m_elsewhere;
    // Declared last, so it is destroyed before m_elsewhere and m_dir, the folders it is mounted on
    // or shows.
    std::unique_ptr<ScratchFileSystem> m_scratch;
};

// Adds one data row per Layout to the current _data function, which must already have added a
// Layout column; suffix goes into each row name through its %s.
void addLayoutRows(const char *suffix = "")
{
    QTest::addRow("same folder%s", suffix) << Layout::SameFolder;
    QTest::addRow("same file system%s", suffix) << Layout::SameFileSystem;
    QTest::addRow("to another file system%s", suffix) << Layout::ToOtherFileSystem;
    QTest::addRow("from another file system%s", suffix) << Layout::FromOtherFileSystem;
    QTest::addRow("rename that cannot refuse to replace%s", suffix) << Layout::RenameCannotRefuse;
    QTest::addRow("to a second mount, rename that cannot refuse to replace%s", suffix)
        << Layout::ToSecondMountRenameCannotRefuse;
}

// The three moves of a key's life: to its key name in its own folder, into the sent-keys folder, and back out.
enum class KeyMove { Naming, Issuing, Withdrawing };
// What stands at the copy's name in the sent-keys folder when recovery runs: nothing, the whole
// photo, its first third, other bytes, a symbolic link to the source, or a hard link to it.
enum class Copy { Absent, Whole, CutShort, Other, SymbolicLink, HardLink };
// The marker recovery finds: one with the photo's size and SHA-256, one with size 0 and no
// checksum, one whose encoding lost its last five bytes, or one whose checksum is of other bytes.
enum class Marker { Whole, WithoutContent, Garbled, OfAnotherPhoto };

// Bytes of no picture, larger than one buffer of a copy, so that a kill can cut a copy short.
QByteArray photoBytes()
{
    // Uninitialized, since the loop below overwrites every byte.
    QByteArray bytes(600 * 1024, Qt::Uninitialized);
    // A fixed seed, so every call returns the same bytes and a photo written in one round compares
    // equal to one read later.
    QRandomGenerator generator(7);
    // bounded(256) yields 0 to 255, one full byte.
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

} // namespace

// Registers the enums with QMetaType so they can serve as QTest data columns and be read with
// QFETCH.
Q_DECLARE_METATYPE(Layout)
Q_DECLARE_METATYPE(KeyMove)
Q_DECLARE_METATYPE(Copy)
Q_DECLARE_METATYPE(Marker)

class TestFileMove : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest calls init before and cleanup after each test function, once for every data row.
    void init();
    void cleanup();
    void movesWholeAndLeavesNothingBehind_data();
    void movesWholeAndLeavesNothingBehind();
    void neverReplacesATakenName_data();
    void neverReplacesATakenName();
    void movesOnlyRegularFiles_data();
    void movesOnlyRegularFiles();
    void tooLittleRoomLeavesNoPartialCopy();
    void originalThatCannotGoKeepsNoCopy();
    void nextStartSettlesAMoveKilledAtAnyStep_data();
    void nextStartSettlesAMoveKilledAtAnyStep();
    void nextStartTrustsMarkersOnlyAsFarAsTheFilesAgree_data();
    void nextStartTrustsMarkersOnlyAsFarAsTheFilesAgree();
    void nextStartLeavesEveryPhotoWholeWhateverAMarkerSays_data();
    void nextStartLeavesEveryPhotoWholeWhateverAMarkerSays();
    void nextStartUndoesAMoveWhoseSourceCannotGo();
};

void TestFileMove::init()
{
    failOnUnexpectedWarnings();
}

void TestFileMove::cleanup()
{
    // Clears hooks set by a fixture or a test, so a rename flag or a beforePlacing callback cannot
    // reach the next row.
    FileMove::setTestHooks({});
}

void TestFileMove::movesWholeAndLeavesNothingBehind_data()
{
    QTest::addColumn<Layout>("layout");
    // The move runs once for each layout.
    addLayoutRows();
}

void TestFileMove::movesWholeAndLeavesNothingBehind()
{
    QFETCH(Layout, layout);
    const MoveFixture fixture(layout);
    // Layouts that need a scratch file system check with ZRK_REQUIRE_MOUNTED that it is mounted
    // before any file is written.
    if (fixture.scratch())
        ZRK_REQUIRE_MOUNTED(*fixture.scratch());
    const QByteArray bytes = jpegBytes(QSize(300, 200), 1);
    const QString from = writeFileAt(fixture.from() + QStringLiteral("/photo.jpg"), bytes);
    QFile original(from);
    // A fixed time in the past, so a copy that kept only the time it was made would fail the
    // comparison below.
    const QDateTime taken = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    // setFileTime needs an open file; the && keeps it from running when open fails.
    QVERIFY(original.open(QIODevice::ReadOnly) && original.setFileTime(taken, QFileDevice::FileModificationTime));
    QVERIFY(original.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Read back after setting, since this value, as the file system kept it, is what the moved
    // file must match.
    const QFileDevice::Permissions permissions = original.permissions();
    original.close();
    const QString to = fixture.to() + QStringLiteral("/zrk_7.key.jpg");

    const FileMove::Result result = FileMove::move(from, to);

    // On failure the move's reason is printed.
    QVERIFY2(result.moved, qPrintable(result.reason));
    QCOMPARE(readAll(to), bytes);
    // Only the target is left: no temporary copy or marker in either folder, since files() counts
    // hidden files too.
    QCOMPARE(fixture.files(), QStringList {fixture.relative(to)});
    // Across file systems the copy keeps what a rename keeps.
    const QFileInfo moved(to);
    QCOMPARE(moved.permissions(), permissions);
    QCOMPARE(moved.lastModified(), taken);
}

void TestFileMove::neverReplacesATakenName_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<bool>("takenDuringTheMove");
    // Each layout runs twice: the name taken before the move starts, and taken while it runs.
    for (bool during : {false, true}) {
        const char *when = during ? ", taken during the move" : ", taken before";
        QTest::addRow("same file system%s", when) << Layout::SameFileSystem << during;
        QTest::addRow("to another file system%s", when) << Layout::ToOtherFileSystem << during;
        QTest::addRow("rename that cannot refuse to replace%s", when) << Layout::RenameCannotRefuse << during;
    }
}

void TestFileMove::neverReplacesATakenName()
{
    QFETCH(Layout, layout);
    QFETCH(bool, takenDuringTheMove);
    const MoveFixture fixture(layout);
    if (fixture.scratch())
        ZRK_REQUIRE_MOUNTED(*fixture.scratch());
    const QByteArray photo = jpegBytes(QSize(60, 40), 1);
    const QByteArray occupant = jpegBytes(QSize(60, 40), 2);
    const QString from = writeFileAt(fixture.from() + QStringLiteral("/photo.jpg"), photo);
    const QString to = fixture.to() + QStringLiteral("/zrk_7.key.jpg");
    if (takenDuringTheMove) {
        // Another program writes that name after every check the move could make, just before it takes the name.
        FileMove::TestHooks hooks;
        // These hooks replace the fixture's, so the rename flag is set again; without it the
        // rename-cannot-refuse row would test a plain rename.
        hooks.renameCannotRefuseToReplace = layout == Layout::RenameCannotRefuse;
        // beforePlacing receives the target path and writes the occupant there, taking the name
        // between the move's checks and its placing; occupant is captured by reference and
        // outlives the move.
        hooks.beforePlacing = [&](const QString &target) { writeFileAt(target, occupant); };
        FileMove::setTestHooks(hooks);
    } else {
        writeFileAt(to, occupant);
    }

    const FileMove::Result result = FileMove::move(from, to);

    QVERIFY(!result.moved);
    // The reason is the target path, ": ", and the text qt_error_string gives for EEXIST.
    QCOMPARE(result.reason, to + QStringLiteral(": ") + qt_error_string(EEXIST));
    QCOMPARE(readAll(from), photo);
    QCOMPARE(readAll(to), occupant);
    // Exactly the two files remain: no copy left beside the occupant.
    QCOMPARE(fixture.files(), (QStringList {fixture.relative(from), fixture.relative(to)}));
}

void TestFileMove::movesOnlyRegularFiles_data()
{
    QTest::addColumn<Layout>("layout");
    QTest::addColumn<QString>("kind");

    // Each kind of source that is not a regular file, and a name with nothing at it, both on one
    // file system and across two.
    for (Layout layout : {Layout::SameFileSystem, Layout::ToOtherFileSystem}) {
        const char *where = layout == Layout::SameFileSystem ? "same file system" : "to another file system";
        QTest::addRow("link to another file, %s", where) << layout << "link";
        QTest::addRow("folder, %s", where) << layout << "folder";
        QTest::addRow("FIFO, %s", where) << layout << "fifo";
        QTest::addRow("nothing, %s", where) << layout << "nothing";
    }
}

void TestFileMove::movesOnlyRegularFiles()
{
    QFETCH(Layout, layout);
    QFETCH(QString, kind);
    const MoveFixture fixture(layout);
    if (fixture.scratch())
        ZRK_REQUIRE_MOUNTED(*fixture.scratch());
    // The hidden file that the link points at; its bytes must stay and must not reach the target.
    const QString elsewhere = writeFileAt(fixture.from() + QStringLiteral("/.secret"), "not for visitors");
    const QString from = fixture.from() + QStringLiteral("/photo.jpg");
    // For the "nothing" kind no branch runs, so the move meets a source that does not exist.
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, from));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(from));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(from).constData(), 0644), 0);
    // Taken once the source is made, so whatever filesBelow lists now must be listed the same
    // after the move.
    const QStringList filesBefore = fixture.files();
    const QString to = fixture.to() + QStringLiteral("/zrk_7.key.jpg");

    const FileMove::Result result = FileMove::move(from, to);

    QVERIFY(!result.moved);
    // The reason starts with the source path, since the failure lies with what stands at from.
    QVERIFY2(result.reason.startsWith(from + QStringLiteral(": ")), qPrintable(result.reason));
    // isSymLink is checked as well because exists() follows a link and is false for a dangling
    // one.
    QVERIFY(!QFileInfo(to).exists() && !QFileInfo(to).isSymLink());
    QCOMPARE(fixture.files(), filesBefore);
    QCOMPARE(readAll(elsewhere), QByteArray("not for visitors"));
}

void TestFileMove::tooLittleRoomLeavesNoPartialCopy()
{
    QTemporaryDir dir;
    // A scratch file system with size argument 64 at card/, so from and to lie on different file
    // systems.
    const ScratchFileSystem small(dir.path() + QStringLiteral("/card"), 64);
    ZRK_REQUIRE_MOUNTED(small);
    const QByteArray photo = jpegBytes(QSize(800, 600), 1);
    // The photo exceeds 64 * 1024 bytes, and the move is expected to fail with ENOSPC.
    QVERIFY(photo.size() > 64 * 1024);
    const QString from = writeFileAt(dir.path() + QStringLiteral("/photo.jpg"), photo);
    const QString to = dir.path() + QStringLiteral("/card/zrk_7.key.jpg");

    const FileMove::Result result = FileMove::move(from, to);

    QVERIFY(!result.moved);
    QCOMPARE(result.reason, to + QStringLiteral(": ") + qt_error_string(ENOSPC));
    QCOMPARE(readAll(from), photo);
    // Only the original: the copy cut short on card/ is gone.
    QCOMPARE(filesBelow(dir.path()), QStringList {QStringLiteral("photo.jpg")});
}

void TestFileMove::originalThatCannotGoKeepsNoCopy()
{
    QTemporaryDir dir;
    const QString card = dir.path() + QStringLiteral("/card");
    const ScratchFileSystem readOnly(card, 1024);
    ZRK_REQUIRE_MOUNTED(readOnly);
    const QByteArray photo = jpegBytes(QSize(60, 40), 1);
    const QString from = writeFileAt(card + QStringLiteral("/photo.jpg"), photo);
    // Remounted read-only only after the photo is written, so copying it off the card can succeed
    // while removing it fails with EROFS.
    QCOMPARE(::mount(nullptr, QFile::encodeName(card).constData(), nullptr,
                 MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
        0);
    const QString to = dir.path() + QStringLiteral("/zrk_7.key.jpg");

    const FileMove::Result result = FileMove::move(from, to);

    // The copy was whole, but the original could not go: two of one photo would be one too many.
    QVERIFY(!result.moved);
    QCOMPARE(result.reason, from + QStringLiteral(": ") + qt_error_string(EROFS));
    QCOMPARE(readAll(from), photo);
    // The copy made beside card/ was removed again, leaving the original alone.
    QCOMPARE(filesBelow(dir.path()), QStringList {QStringLiteral("card/photo.jpg")});
}

void TestFileMove::nextStartSettlesAMoveKilledAtAnyStep_data()
{
    QTest::addColumn<KeyMove>("keyMove");
    QTest::addColumn<Layout>("layout");
    // Issuing and withdrawing under three layouts; naming a key stays in one folder, so it runs
    // only under the rename that cannot refuse.
    for (Layout layout : {Layout::SameFileSystem, Layout::ToOtherFileSystem, Layout::RenameCannotRefuse}) {
        const char *where = layout == Layout::SameFileSystem ? "one file system"
            : layout == Layout::ToOtherFileSystem            ? "sent keys on another file system"
                                                             : "rename that cannot refuse to replace";
        QTest::addRow("issuing, %s", where) << KeyMove::Issuing << layout;
        QTest::addRow("withdrawing, %s", where) << KeyMove::Withdrawing << layout;
    }
    QTest::addRow("naming the key, rename that cannot refuse to replace")
        << KeyMove::Naming << Layout::RenameCannotRefuse;
}

// For step 1, 2 and on, kills the move at that step, runs recovery, and checks the photo is whole
// under exactly one of its two names.
void TestFileMove::nextStartSettlesAMoveKilledAtAnyStep()
{
    QFETCH(KeyMove, keyMove);
    QFETCH(Layout, layout);
    const KeyStoreFixture store;
    // The sent-keys folder must exist before a scratch file system is mounted on it.
    QVERIFY(QDir().mkpath(store.sentKeys()));
    std::unique_ptr<ScratchFileSystem> sentKeysApart;
    if (layout == Layout::ToOtherFileSystem) {
        sentKeysApart = std::make_unique<ScratchFileSystem>(store.sentKeys(), 2048);
        ZRK_REQUIRE_MOUNTED(*sentKeysApart);
    }
    // Handed to killedAtStep with each run, since the killed move runs under these hooks.
    FileMove::TestHooks layoutHooks;
    layoutHooks.renameCannotRefuseToReplace = layout == Layout::RenameCannotRefuse;
    const QString keyPath = store.documents() + QStringLiteral("/trip/zrk_7.key.jpg");
    const QString sentPath = KeyStore::sentPath(QStringLiteral("zrk_7.key.jpg"));
    const QString returnPath = KeyStore::returnPath(sentPath);
    // Naming moves IMG_1.jpg to the key's name, issuing moves the key into the sent keys, and
    // withdrawing moves it to its return path.
    const QString from = keyMove == KeyMove::Naming ? store.documents() + QStringLiteral("/trip/IMG_1.jpg")
        : keyMove == KeyMove::Issuing               ? keyPath
                                                    : sentPath;
    const QString to = keyMove == KeyMove::Naming ? keyPath : keyMove == KeyMove::Issuing ? sentPath : returnPath;
    const QByteArray photo = photoBytes();
    const auto relative = [&store](const QString &path) { return QDir(store.documents()).relativeFilePath(path); };

    // The loop ends at the first step where killedAtStep returns false, so step - 1 steps were
    // killed and step stays 1 if none was.
    int step = 1;
    // Rounds in which both names existed after the kill, counted before recovery runs.
    int leftInTwoPlaces = 0;
    for (;; ++step) {
        // Each round starts from an empty store, hidden files included, so leftovers of one round
        // cannot pass for the next one's.
        for (const QString &file : filesBelow(store.documents()))
            QVERIFY(QFile::remove(store.documents() + QLatin1Char('/') + file));
        writeFileAt(from, photo);
        if (!killedAtStep(
                step, [&] { FileMove::move(from, to); }, layoutHooks))
            break;
        if (QFileInfo::exists(from) && QFileInfo::exists(to))
            ++leftInTwoPlaces;

        MoveRecovery::finishInterruptedMoves();

        const QStringList files = filesBelow(store.documents());
        const QString context = QStringLiteral("killed at step %1: %2").arg(step).arg(files.join(QStringLiteral(", ")));
        // Exactly one file, at either end of the move: no marker or temporary copy survives
        // recovery.
        QVERIFY2(files == QStringList {relative(from)} || files == QStringList {relative(to)}, qPrintable(context));
        QVERIFY2(readAll(store.documents() + QLatin1Char('/') + files.constFirst()) == photo, qPrintable(context));
    }
    // After the break the move ran to its end, leaving the photo only at the target.
    QCOMPARE(filesBelow(store.documents()), QStringList {relative(to)});
    QCOMPARE(readAll(to), photo);
    // A single rename has no step in between; every other move has some that leave the photo in two places.
    if (layout == Layout::SameFileSystem)
        QCOMPARE(step, 1);
    else
        QVERIFY2(leftInTwoPlaces > 0, qPrintable(QStringLiteral("%1 steps").arg(step - 1)));
}

void TestFileMove::nextStartTrustsMarkersOnlyAsFarAsTheFilesAgree_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("sourceThere");
    QTest::addColumn<Copy>("copy");
    QTest::addColumn<Marker>("marker");
    QTest::addColumn<QStringList>("left");

    const QString keyPath = QStringLiteral("Documents/zrk_7.key.jpg");
    const QString sentPath = QStringLiteral("Documents/.sentKeys/zrk_7.key.jpg");
    // Rows where recovery can trust neither name expect both files kept.
    const QStringList both = {keyPath, sentPath};
    QTest::newRow("whole copy, source still there: finished")
        << keyPath << true << Copy::Whole << Marker::Whole << QStringList {sentPath};
    QTest::newRow("copy cut short: undone")
        << keyPath << true << Copy::CutShort << Marker::Whole << QStringList {keyPath};
    QTest::newRow("source already gone") << keyPath << false << Copy::Whole << Marker::Whole << QStringList {sentPath};
    QTest::newRow("copy never took its name")
        << keyPath << true << Copy::Absent << Marker::Whole << QStringList {keyPath};
    // A hard link gives one file two names; only the sent name remains.
    QTest::newRow("one file under both names")
        << keyPath << true << Copy::HardLink << Marker::WithoutContent << QStringList {sentPath};
    QTest::newRow("one file under both names, marker of a copy")
        << keyPath << true << Copy::HardLink << Marker::Whole << QStringList {sentPath};
    // All it holds is in the photo, whatever photo the marker tells of: the bytes are the proof, not the checksum.
    QTest::newRow("copy cut short, marker of another photo")
        << keyPath << true << Copy::CutShort << Marker::OfAnotherPhoto << QStringList {keyPath};
    QTest::newRow("whole copy, marker of another photo")
        << keyPath << true << Copy::Whole << Marker::OfAnotherPhoto << QStringList {sentPath};
    // A marker that lost its end settles nothing: both files stay.
    QTest::newRow("garbled marker") << keyPath << true << Copy::Whole << Marker::Garbled << both;
    QTest::newRow("another file has the copy's name") << keyPath << true << Copy::Other << Marker::Whole << both;
    QTest::newRow("two files under two names, marker without content")
        << keyPath << true << Copy::Whole << Marker::WithoutContent << both;
    // The link stays and the test adds it to the expected list; reading it yields the source's
    // bytes.
    QTest::newRow("copy is a link to the source")
        << keyPath << true << Copy::SymbolicLink << Marker::Whole << QStringList {keyPath};
    // The outside source is not removed, though the copy is kept.
    QTest::newRow("source outside the store")
        << QStringLiteral("outside/zrk_7.key.jpg") << true << Copy::Whole << Marker::Whole
        << QStringList {sentPath, QStringLiteral("outside/zrk_7.key.jpg")};
    // away/ is a link to outside/, so the source lies outside the store and stays, listed under
    // outside/.
    QTest::newRow("source through a link out of the store")
        << QStringLiteral("Documents/away/zrk_7.key.jpg") << true << Copy::Whole << Marker::Whole
        << QStringList {sentPath, QStringLiteral("outside/zrk_7.key.jpg")};
    QTest::newRow("source in a hidden folder")
        << QStringLiteral("Documents/.hidden/zrk_7.key.jpg") << true << Copy::Whole << Marker::Whole
        << QStringList {QStringLiteral("Documents/.hidden/zrk_7.key.jpg"), sentPath};
    // The marker names the copy as its own source; only the copy is there, and it stays.
    QTest::newRow("source is the copy itself")
        << sentPath << false << Copy::Whole << Marker::Whole << QStringList {sentPath};
}

void TestFileMove::nextStartTrustsMarkersOnlyAsFarAsTheFilesAgree()
{
    QFETCH(QString, source);
    QFETCH(bool, sourceThere);
    QFETCH(Copy, copy);
    QFETCH(Marker, marker);
    QFETCH(QStringList, left);
    const KeyStoreFixture store;
    const QString root = store.root() + QLatin1Char('/');
    QVERIFY(QDir().mkpath(root + QStringLiteral("outside")));
    // Documents/away becomes a symbolic link to outside/, used by the row whose source is named
    // through it.
    QVERIFY(QFile::link(root + QStringLiteral("outside"), store.documents() + QStringLiteral("/away")));
    const QByteArray photo = photoBytes();
    const QString sourcePath = root + source;
    const QString copyPath = KeyStore::sentPath(QStringLiteral("zrk_7.key.jpg"));
    if (sourceThere)
        writeFileAt(sourcePath, photo);
    QVERIFY(QDir().mkpath(store.sentKeys()));
    // CutShort keeps the first third; Other keeps 1000 bytes of the photo and then other text.
    const QByteArray copyBytes = copy == Copy::CutShort ? photo.left(photo.size() / 3)
        : copy == Copy::Other                           ? photo.left(1000) + "another photo"
                                                        : photo;
    const QByteArray sourceName = QFile::encodeName(sourcePath);
    const QByteArray copyName = QFile::encodeName(copyPath);
    // Links are made with POSIX calls on the encoded names, the same bytes the marker holds.
    if (copy == Copy::SymbolicLink)
        QCOMPARE(::symlink(sourceName.constData(), copyName.constData()), 0);
    else if (copy == Copy::HardLink)
        QCOMPARE(::link(sourceName.constData(), copyName.constData()), 0);
    else if (copy != Copy::Absent)
        writeFileAt(copyPath, copyBytes);
    // The marker names the source by path, the target by name, and gives the photo's size and
    // SHA-256.
    MoveMarker written {
        sourceName, "zrk_7.key.jpg", photo.size(), QCryptographicHash::hash(photo, QCryptographicHash::Sha256)};
    // Source and target stay, but size 0 and an empty checksum, as a rename's marker carries.
    if (marker == Marker::WithoutContent)
        written = MoveMarker {sourceName, written.targetName, 0, {}};
    if (marker == Marker::OfAnotherPhoto)
        written.sha256 = QCryptographicHash::hash("another photo", QCryptographicHash::Sha256);
    // Garbled drops the last five bytes of the encoding.
    writeFileAt(store.sentKeys() + QStringLiteral("/.zrk-moving-AbC123"),
        marker == Marker::Garbled ? written.encoded().chopped(5) : written.encoded());
    // Copies that a kill left before they took their names.
    writeFileAt(store.sentKeys() + QStringLiteral("/.zrk-move-dEf456"), photo.left(4096));
    // Neither leftover is in the expected list, so recovery is expected to remove both, the
    // partial one and the whole one.
    writeFileAt(store.documents() + QStringLiteral("/.zrk-move-gHi789"), photo);

    MoveRecovery::finishInterruptedMoves();

    const QString copyLeft = QDir(store.root()).relativeFilePath(copyPath);
    // Only here does a file stay at the copy's name that the row cannot list in advance.
    if (copy == Copy::SymbolicLink)
        left.append(copyLeft);
    // filesBelow's list is compared in sorted order.
    left.sort();
    QCOMPARE(filesBelow(store.root()), left);
    for (const QString &file : std::as_const(left))
        QCOMPARE(readAll(root + file), file == copyLeft ? copyBytes : photo);
}

void TestFileMove::nextStartLeavesEveryPhotoWholeWhateverAMarkerSays_data()
{
    // Markers as anyone who may write into the document folder could forge them, beside the photo trip/b.jpg. The
    // lines name the move's source and target as a marker spells them ("@" for the document folder); the marker
    // gives the photo's true size and checksum, or none, as a rename's marker does.
    QTest::addColumn<QString>("markerFolder");
    QTest::addColumn<QByteArray>("sourceLine");
    QTest::addColumn<QByteArray>("targetLine");
    QTest::addColumn<bool>("withContent");
    // Whether mirror/ shows trip/ again, a folder mounted in two places.
    QTest::addColumn<bool>("mirrored");

    // The true source line; the test swaps "@" for the percent-encoded documents path.
    const QByteArray photo = "@/trip/b.jpg";
    // Every row names trip/b.jpg or a spelling of it, and every row expects the files to stay
    // exactly as they were.
    QTest::newRow("target: the photo's name, %00, more") << u"trip"_s << photo << "b.jpg%00x"_ba << true << false;
    QTest::newRow("target: the photo's name, a NUL, more")
        << u"trip"_s << photo << QByteArray("b.jpg\0x", 7) << true << false;
    QTest::newRow("source: the photo's path, %00") << u"trip"_s << "@/trip/b.jpg%00"_ba
                                                   << "b.jpg"_ba << true << false;
    QTest::newRow("source: the photo's path, a NUL")
        << u"trip"_s << QByteArray("@/trip/b.jpg\0", 13) << "b.jpg"_ba << false << false;
    // %2F is a percent-encoded slash, so decoded this target leaves .sentKeys for trip/b.jpg.
    QTest::newRow("target: a path back to the photo")
        << u".sentKeys"_s << photo << "..%2Ftrip%2Fb.jpg"_ba << true << false;
    QTest::newRow("target: ..") << u"trip"_s << photo << ".."_ba << true << false;
    QTest::newRow("source: through ..") << u"trip"_s << "@/trip/../trip/b.jpg"_ba
                                        << "b.jpg"_ba << true << false;
    QTest::newRow("source: through .") << u"trip"_s << "@/trip/./b.jpg"_ba
                                       << "b.jpg"_ba << false << false;
    QTest::newRow("source: a doubled slash") << u"trip"_s << "@/trip//b.jpg"_ba
                                             << "b.jpg"_ba << true << false;
    // The marker lies in .sentKeys, its source climbing out of Documents and back in.
    QTest::newRow("source: out and back in by ..") << u".sentKeys"_s << "@/../Documents/trip/b.jpg"_ba
                                                   << "b.jpg"_ba << true << false;
    // mirror/ shows trip/ again, so its target b.jpg is the photo itself under another path.
    QTest::newRow("the same photo through a folder mounted twice")
        << u"mirror"_s << photo << "b.jpg"_ba << true << true;
    QTest::newRow("the same, marker of a rename") << u"mirror"_s << photo << "b.jpg"_ba << false << true;
    QTest::newRow("the same, the source named through the second mount") << u"trip"_s << "@/mirror/b.jpg"_ba
                                                                         << "b.jpg"_ba << true << true;
}

void TestFileMove::nextStartLeavesEveryPhotoWholeWhateverAMarkerSays()
{
    QFETCH(QString, markerFolder);
    QFETCH(QByteArray, sourceLine);
    QFETCH(QByteArray, targetLine);
    QFETCH(bool, withContent);
    QFETCH(bool, mirrored);
    const KeyStoreFixture store;
    QVERIFY(QDir().mkpath(store.sentKeys()));
    const QByteArray photo = photoBytes();
    const QString photoPath = writeFileAt(store.documents() + u"/trip/b.jpg"_s, photo);
    // A whole copy as a key photo, which a marker whose source is spelled through ".." would pass for its move's.
    writeFileAt(store.sentKeys() + u"/b.jpg"_s, photo);
    std::unique_ptr<ScratchFileSystem> mirror;
    if (mirrored) {
        // The two-path form shows trip/ again at mirror/.
        mirror = std::make_unique<ScratchFileSystem>(store.documents() + u"/mirror"_s, store.documents() + u"/trip"_s);
        ZRK_REQUIRE_MOUNTED(*mirror);
    }
    const QStringList before = filesBelow(store.documents());
    // Size and hex SHA-256 on two lines, or a single 0 for a marker without content.
    const QByteArray content = withContent
        ? QByteArray::number(photo.size()) + '\n' + QCryptographicHash::hash(photo, QCryptographicHash::Sha256).toHex()
        : "0\n"_ba;
    // A header line, then source, target and content lines, ending with an "end" line.
    const QByteArray marker = "zrk-server move 1\n"
        + sourceLine.replace('@', QFile::encodeName(store.documents()).toPercentEncoding("/")) + '\n' + targetLine
        + '\n' + content + "\nend\n";
    writeFileAt(store.documents() + QLatin1Char('/') + markerFolder + u"/.zrk-moving-AbC123"_s, marker);

    MoveRecovery::finishInterruptedMoves();

    // Nothing is removed, renamed or added, the marker itself included.
    QCOMPARE(filesBelow(store.documents()), before);
    QCOMPARE(readAll(photoPath), photo);
}

void TestFileMove::nextStartUndoesAMoveWhoseSourceCannotGo()
{
    // Withdrawing from a card that has since become read-only, killed once the copy had its name.
    const KeyStoreFixture store;
    // The sent-keys folder is a scratch file system standing for the card.
    const ScratchFileSystem card(store.sentKeys(), 1024);
    ZRK_REQUIRE_MOUNTED(card);
    const QByteArray photo = photoBytes();
    const QString source = writeFileAt(KeyStore::sentPath(QStringLiteral("zrk_7.key.jpg")), photo);
    // The whole copy already holds its name at the return path.
    const QString copy = writeFileAt(KeyStore::returnPath(source), photo);
    const MoveMarker marker {QFile::encodeName(source), "zrk_7.key.jpg", photo.size(),
        QCryptographicHash::hash(photo, QCryptographicHash::Sha256)};
    writeFileAt(store.documents() + QStringLiteral("/.zrk-moving-AbC123"), marker.encoded());
    // Read-only only after both files and the marker are written, so recovery cannot remove the
    // source.
    QCOMPARE(::mount(nullptr, QFile::encodeName(store.sentKeys()).constData(), nullptr,
                 MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr),
        0);

    MoveRecovery::finishInterruptedMoves();

    // The copy and the marker are gone; only the source on the card stays.
    QCOMPARE(filesBelow(store.documents()), QStringList {QStringLiteral(".sentKeys/zrk_7.key.jpg")});
    QCOMPARE(readAll(source), photo);
}

// QTEST_MAIN supplies main, which runs every test slot of TestFileMove.
QTEST_MAIN(TestFileMove)
#include "tst_filemove.moc"
