// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "folderscan.h"
#include "folderwatch.h"
#include "testsupport.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <ctime>

namespace {

// How far the wall clock, which stamps the files' changes, runs from the monotonic one: it moves only when the
// clock is set.
std::chrono::nanoseconds wallClockOffset()
{
    struct timespec wall, monotonic;
    ::clock_gettime(CLOCK_REALTIME, &wall);
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    return std::chrono::seconds(wall.tv_sec - monotonic.tv_sec)
        + std::chrono::nanoseconds(wall.tv_nsec - monotonic.tv_nsec);
}

enum class AfterTheScan { NothingChanged, FileWritten, FolderMade, DocumentFolderMade };

} // namespace

Q_DECLARE_METATYPE(AfterTheScan)

class TestFolderWatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void changeBeforeTheWatchIsTold_data();
    void changeBeforeTheWatchIsTold();
};

void TestFolderWatch::init()
{
    failOnUnexpectedWarnings();
}

void TestFolderWatch::changeBeforeTheWatchIsTold_data()
{
    QTest::addColumn<AfterTheScan>("afterTheScan");
    QTest::addColumn<bool>("told");

    QTest::newRow("nothing changed") << AfterTheScan::NothingChanged << false;
    QTest::newRow("a photo written") << AfterTheScan::FileWritten << true;
    QTest::newRow("a folder made") << AfterTheScan::FolderMade << true;
    QTest::newRow("the document folder made") << AfterTheScan::DocumentFolderMade << true;
}

// What changes between a scan and the watch of what it found would be seen by neither.
void TestFolderWatch::changeBeforeTheWatchIsTold()
{
    QFETCH(AfterTheScan, afterTheScan);
    QFETCH(bool, told);

    const std::chrono::nanoseconds offsetBefore = wallClockOffset();
    KeyStoreFixture store(afterTheScan == AfterTheScan::DocumentFolderMade ? KeyStoreFixture::WithoutDocumentFolder
                                                                           : KeyStoreFixture::WithDocumentFolder);
    if (afterTheScan != AfterTheScan::DocumentFolderMade)
        store.writePhoto(QStringLiteral("album/old.jpg"));
    // File systems stamp changes with a coarse clock: what was made a moment ago may look made after the scan.
    QTest::qWait(100);
    const FolderScan::Result scan = FolderScan::scan(store.documents(), QStringLiteral(".jpg"));
    switch (afterTheScan) {
    case AfterTheScan::NothingChanged:
        break;
    case AfterTheScan::FileWritten:
        store.writePhoto(QStringLiteral("album/new.jpg"));
        break;
    case AfterTheScan::FolderMade:
        QVERIFY(QDir(store.documents()).mkdir(QStringLiteral("later")));
        break;
    case AfterTheScan::DocumentFolderMade:
        QVERIFY(QDir(store.root()).mkdir(QStringLiteral("Documents")));
        break;
    }
    FolderWatch watch(store.documents());
    const QSignalSpy changed(&watch, &FolderWatch::changed);

    watch.watch(QStringLiteral(".jpg"), scan);

    // A clock set back meanwhile makes what was there before look changed since; that costs a scan and proves nothing.
    if (!told && watch.isPending()
        && std::chrono::abs(wallClockOffset() - offsetBefore) > std::chrono::milliseconds(10))
        QSKIP("the wall clock was set while the test ran");
    QCOMPARE(watch.isPending(), told);
    QTest::qWait(int(FolderWatch::delay().count()) * 2);
    QCOMPARE(changed.size(), told ? 1 : 0);
}

QTEST_MAIN(TestFolderWatch)
#include "tst_folderwatch.moc"
