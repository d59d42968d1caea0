// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Photos and key lists that arrive while the window runs show up by themselves, as a refresh would list them.
#include "keystore.h"
#include "testsupport.h"
#include "windowtestsupport.h"
#include "zrkserver.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMutex>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

namespace {

QImage pictureOf(const QListWidgetItem *item)
{
    return item->data(Qt::DecorationRole).value<QImage>();
}

// Whether the list shows an entry of that path.
bool lists(const QListWidget *list, const QString &path)
{
    return !list->findItems(path, Qt::MatchExactly).isEmpty();
}

// The entry of that path; null when there is none.
QListWidgetItem *entryOf(const QListWidget *list, const QString &path)
{
    const QList<QListWidgetItem *> entries = list->findItems(path, Qt::MatchExactly);
    return entries.isEmpty() ? nullptr : entries.constFirst();
}

// A file of that size that is no picture: its size alone sets its place in a list.
QByteArray bytesOfSize(int size)
{
    return QByteArray(size, 'x');
}

// Swallows, while it lives, the warnings and critical messages that match: those that a test provokes, however many
// there are.
class SwallowedWarnings
{
public:
    explicit SwallowedWarnings(const QRegularExpression &pattern)
    {
        const QMutexLocker lock(&mutex);
        swallowed = pattern;
        count = 0;
        previous = qInstallMessageHandler(&handle);
    }
    ~SwallowedWarnings() { qInstallMessageHandler(previous); }
    SwallowedWarnings(const SwallowedWarnings &) = delete;
    SwallowedWarnings &operator=(const SwallowedWarnings &) = delete;

    int swallowedCount() const
    {
        const QMutexLocker lock(&mutex);
        return count;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            const QMutexLocker lock(&mutex);
            if ((type == QtWarningMsg || type == QtCriticalMsg) && swallowed.match(message).hasMatch()) {
                ++count;
                return;
            }
        }
        previous(type, context, message);
    }

    static inline QMutex mutex;
    static inline QRegularExpression swallowed;
    static inline int count = 0;
    static inline QtMessageHandler previous = nullptr;
};

} // namespace

class TestArrivals : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void fileShowsUpByItself_data();
    void fileShowsUpByItself();
    void photoWrittenSlowly();
    void manyFilesAtOnce();
    void arrivalKeepsTheOperatorsView_data();
    void arrivalKeepsTheOperatorsView();
    void watchesRunOut();
};

void TestArrivals::init()
{
    failOnUnexpectedWarnings();
}

void TestArrivals::fileShowsUpByItself_data()
{
    QTest::addColumn<bool>("documentFolderAtStart");
    // Below the document folder: there before the start, written after it, and where it was written before it was
    // renamed into place (none when it was written in place).
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("arrival");
    QTest::addColumn<QString>("renamedFrom");
    // Written after the start too, but never listed.
    QTest::addColumn<QStringList>("hidden");

    const QStringList album {QStringLiteral("album/old.jpg"), QStringLiteral("old.list")};
    QTest::newRow("photo") << true << album << "new.jpg" << QString() << QStringList();
    QTest::newRow("photo renamed into place") << true << album << "new.jpg"
                                              << ".new.jpg.part" << QStringList();
    QTest::newRow("photo in a sub-folder") << true << album << "album/new.jpg" << QString() << QStringList();
    QTest::newRow("photo in a sub-folder made later")
        << true << album << "later/deeper/new.jpg" << QString() << QStringList();
    QTest::newRow("key list") << true << album << "visitor.list" << QString() << QStringList();
    QTest::newRow("key list in a sub-folder made later")
        << true << album << "inbox/visitor.list" << QString() << QStringList();
    QTest::newRow("document folder made after the start")
        << false << QStringList() << "new.jpg" << QString() << QStringList();
    QTest::newRow("hidden files stay out")
        << true << album << "new.jpg" << QString()
        << QStringList {QStringLiteral(".sentKeys/zrk_9.key.jpg"), QStringLiteral(".incoming/visitor.list"),
               QStringLiteral(".trash/old.jpg"), QStringLiteral(".later.jpg")};
}

void TestArrivals::fileShowsUpByItself()
{
    QFETCH(bool, documentFolderAtStart);
    QFETCH(QStringList, before);
    QFETCH(QString, arrival);
    QFETCH(QString, renamedFrom);
    QFETCH(QStringList, hidden);

    KeyStoreFixture store(
        documentFolderAtStart ? KeyStoreFixture::WithDocumentFolder : KeyStoreFixture::WithoutDocumentFolder);
    for (const QString &file : std::as_const(before))
        store.writePhoto(file);
    ZRKServer window;
    const QStringList given = textsOf(window.givenList);
    const bool photo = arrival.contains(KeyStore::photoPattern());
    QListWidget *list = photo ? window.sendList : window.checkList;
    const QStringList listedBefore = textsOf(list);

    for (const QString &file : std::as_const(hidden))
        store.writePhoto(file);
    const QString path = store.documents() + QLatin1Char('/') + arrival;
    if (renamedFrom.isEmpty()) {
        store.writePhoto(arrival);
    } else {
        QVERIFY(QFile::rename(store.writePhoto(renamedFrom), path));
    }

    QTRY_VERIFY(lists(list, path));
    QCOMPARE(list->count(), listedBefore.size() + 1);
    // Its picture follows, made off the window's thread; a key list has none.
    if (photo)
        QTRY_VERIFY(!pictureOf(entryOf(list, path)).isNull());
    else
        QVERIFY(pictureOf(entryOf(list, path)).isNull());
    // Just as a refresh lists it, and with nothing selected before, selected.
    const QStringList arrived = textsOf(list);
    window.refreshNewPhotosButton->click();
    window.refreshCheckButton->click();
    QCOMPARE(textsOf(list), arrived);
    QCOMPARE(list->currentItem(), entryOf(list, path));
    // The issued keys' list changes only by the window's own actions.
    QCOMPARE(textsOf(window.givenList), given);
    QCOMPARE(window.sendList->count() + window.checkList->count(), int(before.size()) + 1);
}

void TestArrivals::photoWrittenSlowly()
{
    KeyStoreFixture store;
    ZRKServer window;
    const QString path = store.writeFile(QStringLiteral("camera.jpg"));

    // Listed as soon as it is there, with nothing to show yet, and shown once written.
    QTRY_VERIFY(lists(window.sendList, path));
    QVERIFY(pictureOf(entryOf(window.sendList, path)).isNull());
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    const QByteArray photo = jpegBytes(QSize(120, 80), 3);
    QCOMPARE(file.write(photo), photo.size());
    file.close();

    QTRY_VERIFY(!pictureOf(entryOf(window.sendList, path)).isNull());
    const ZRKServer fresh;
    QCOMPARE(pictureOf(entryOf(window.sendList, path)), pictureOf(fresh.sendList->item(0)));
}

void TestArrivals::manyFilesAtOnce()
{
    KeyStoreFixture store;
    ZRKServer window;
    const int files = 300;
    for (int i = 0; i < files; ++i)
        store.writeFile(QStringLiteral("card %1/IMG_%2.jpg").arg(i % 3).arg(i), bytesOfSize(100 + i));

    QTRY_COMPARE(window.sendList->count(), files);
    const QStringList arrived = textsOf(window.sendList);
    window.refreshNewPhotosButton->click();
    QCOMPARE(textsOf(window.sendList), arrived);
}

void TestArrivals::arrivalKeepsTheOperatorsView_data()
{
    QTest::addColumn<QAbstractItemView::ScrollMode>("scrollMode");
    QTest::addColumn<bool>("photoSelected");

    QTest::newRow("a photo selected, scrolled by rows") << QAbstractItemView::ScrollPerItem << true;
    QTest::newRow("a photo selected, scrolled by pixels") << QAbstractItemView::ScrollPerPixel << true;
    QTest::newRow("nothing selected, scrolled by rows") << QAbstractItemView::ScrollPerItem << false;
    QTest::newRow("nothing selected, scrolled by pixels") << QAbstractItemView::ScrollPerPixel << false;
}

void TestArrivals::arrivalKeepsTheOperatorsView()
{
    QFETCH(QAbstractItemView::ScrollMode, scrollMode);
    QFETCH(bool, photoSelected);

    KeyStoreFixture store;
    // Larger first: the last written is listed first.
    const int photos = 60;
    for (int i = 0; i < photos; ++i)
        store.writeFile(QStringLiteral("IMG_%1.jpg").arg(i, 2, 10, QLatin1Char('0')), bytesOfSize(1000 + i));
    ZRKServer window;
    window.resize(400, 500);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QListWidget *list = window.sendList;
    list->setVerticalScrollMode(scrollMode);
    // The operator scrolled the list half-way down, the rows' edges where the finger left them.
    list->scrollToItem(list->item(photos / 2), QAbstractItemView::PositionAtTop);
    if (scrollMode == QAbstractItemView::ScrollPerPixel)
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 7);
    const QListWidgetItem *inView = list->itemAt(0, 0);
    const int inViewTop = list->visualItemRect(inView).top();
    QListWidgetItem *selected = photoSelected ? list->item(photos / 2 + 2) : nullptr;
    list->setCurrentItem(selected);

    // Larger than any: it takes the first row, far above the rows in view.
    const QString arrival = store.writeFile(QStringLiteral("arrival.jpg"), bytesOfSize(2000));
    QTRY_VERIFY(lists(list, arrival));

    QCOMPARE(list->item(0)->text(), arrival);
    if (photoSelected) {
        QCOMPARE(list->currentItem(), selected);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem *> {selected});
        QCOMPARE(list->itemAt(0, 0), inView);
        QCOMPARE(list->visualItemRect(inView).top(), inViewTop);
    } else {
        QCOMPARE(list->currentItem()->text(), arrival);
        QCOMPARE(list->selectedItems(), QList<QListWidgetItem *> {list->item(0)});
        QVERIFY(list->viewport()->rect().contains(list->visualItemRect(list->item(0))));
    }
}

void TestArrivals::watchesRunOut()
{
    // The kernel's watches are counted per user, and a private user namespace has a limit of its own; outside one the
    // limit is the whole machine's.
    if (!ScratchFileSystem::mountsPromised())
        QSKIP("needs the private user namespace that ctest runs it in");
    const QString limit = QStringLiteral("/proc/sys/user/max_inotify_watches");
    const QByteArray usual = readAll(limit);
    QFile limitFile(limit);
    QVERIFY2(limitFile.open(QIODevice::WriteOnly) && limitFile.write("1\n") > 0, qPrintable(limitFile.errorString()));
    limitFile.close();
    const auto restoreLimit = qScopeGuard([&] { writeFileAt(limit, usual); });
    KeyStoreFixture store;
    store.writePhoto(QStringLiteral("album/day 1/old.jpg"));
    // Qt tells of every watch refused.
    const SwallowedWarnings noWatchLeft(QRegularExpression(QStringLiteral("^inotify_add_watch.*")));
    ZRKServer window;

    const QString arrival = store.writePhoto(QStringLiteral("album/day 1/new.jpg"));

    // The folder the system has no watch for is looked at instead.
    QTRY_VERIFY(lists(window.sendList, arrival));
    QVERIFY(noWatchLeft.swallowedCount() > 0);
}

QTEST_MAIN(TestArrivals)
#include "tst_arrivals.moc"
