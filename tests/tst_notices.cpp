// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "beamnotices.h"
#include "testsupport.h"
#include "windowtestsupport.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>

// What each kind of notice offers, and which ones go by themselves.
namespace {

// Each value is one way tellTo reaches BeamNotices: add with a path and a detail, warn, tell
// without a path, or tell with a path.
enum class Told { Failure, Warning, GoodNews, Arrival };

// init shortens the good-news lifetime to this value so that notices expire quickly in toldTwice.
constexpr int lifetimeMs = 200;

// Every call uses the same text and path, so two calls give a true duplicate. toldTwice relies on
// this to see which kinds merge.
void tellTo(BeamNotices &notices, Told told)
{
    const QString text = QStringLiteral("Something to tell.");
    const QString path = QStringLiteral("/home/root/Documents/anna.list");
    switch (told) {
    case Told::Failure:
        notices.add(path, text, QStringLiteral("detail"));
        break;
    case Told::Warning:
        notices.warn(text);
        break;
    case Told::GoodNews:
        notices.tell(text);
        break;
    case Told::Arrival:
        notices.tell(text, path);
        break;
    }
}

// A phone-sized window with its notices, shown.
struct NoticeWindow
{
    // window is declared before area, so it is already built when &window is passed. As the
    // parent, it owns and deletes the notices.
    NoticeWindow() : area(new BeamNotices(&window))
    {
        window.resize(360, 720);
        window.show();
    }
    // The text of the notice in front.
    QString shownText() const
    {
        // Several notices may have a "noticeText" label, but shownText takes the first visible
        // one, or an empty string when none is visible.
        const QList<QLabel *> texts = area->findChildren<QLabel *>(QStringLiteral("noticeText"));
        const auto shown =
            std::find_if(texts.cbegin(), texts.cend(), [](const QLabel *text) { return text->isVisible(); });
        return shown == texts.cend() ? QString() : (*shown)->text();
    }

    QWidget window;
    BeamNotices *area;
};

} // namespace

class TestNotices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void toldTwice_data();
    void toldTwice();
    void frontNoticeHoldsItsPlace();
    void floodKeepsNoOtherFromTheFront();
};

void TestNotices::init()
{
    failOnUnexpectedWarnings();
    // Set again before every row, because some tests change it themselves.
    BeamNotices::setGoodNewsLifetimeForTesting(lifetimeMs);
}

void TestNotices::cleanup()
{
    // Restores a lifetime of ten seconds, so a shortened one does not reach the tests that run
    // after this one.
    BeamNotices::setGoodNewsLifetimeForTesting(10 * 1000);
}

void TestNotices::toldTwice_data()
{
    QTest::addColumn<Told>("told");
    QTest::addColumn<QStringList>("buttons");
    // The number of notices left after two identical tells. Duplicate failures and good news
    // stack, while a repeated warning does not.
    QTest::addColumn<int>("notices");
    QTest::addColumn<bool>("goesByItself");

    const QString dismiss = QStringLiteral("Dismiss");
    QTest::newRow("failed beam") << Told::Failure << QStringList {QStringLiteral("Beam Again"), dismiss} << 2 << false;
    QTest::newRow("warning, told once") << Told::Warning << QStringList {dismiss} << 1 << false;
    QTest::newRow("good news") << Told::GoodNews << QStringList {dismiss} << 2 << true;
    // News of one key list, told again as the list grows, takes the place of the earlier notice.
    QTest::newRow("key list arrived") << Told::Arrival << QStringList {QStringLiteral("Check"), dismiss} << 1 << true;
}

void TestNotices::toldTwice()
{
    QFETCH(Told, told);
    QFETCH(QStringList, buttons);
    QFETCH(int, notices);
    QFETCH(bool, goesByItself);

    QWidget window;
    window.resize(360, 720);
    auto *area = new BeamNotices(&window);
    window.show();
    // isVisible means nothing until the window is exposed, so the button checks below wait for it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    tellTo(*area, told);
    tellTo(*area, told);

    QCOMPARE(area->count(), notices);
    QStringList shown;
    const QList<QPushButton *> all = area->findChildren<QPushButton *>();
    for (const QPushButton *button : all) {
        // Only buttons of the notice in front are visible. moreNotices is left out because it
        // belongs to the area rather than to one notice.
        if (button->isVisible() && button->objectName() != QLatin1String("moreNotices"))
            shown.append(button->text());
    }
    QCOMPARE(shown, buttons);
    // The "more" button shows exactly when notices wait behind the front one.
    QCOMPARE(visibleButton(window, QStringLiteral("moreNotices")) != nullptr, notices > 1);
    if (goesByItself) {
        // QTRY_COMPARE polls for up to five seconds, well beyond the 200 ms lifetime.
        QTRY_COMPARE(area->count(), 0);
        QVERIFY(!area->isVisible());
        return;
    }
    // Well after good news would have gone, it is still there.
    QTest::qWait(lifetimeMs * 3);
    QCOMPARE(area->count(), notices);
}

void TestNotices::frontNoticeHoldsItsPlace()
{
    // With a lifetime of a minute, Anna's arrival cannot expire during the test, so any change at
    // the front comes from the queue itself.
    BeamNotices::setGoodNewsLifetimeForTesting(60 * 1000);
    NoticeWindow notices;
    QWidget &window = notices.window;
    BeamNotices *area = notices.area;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString list = QStringLiteral("/home/root/Documents/anna.list");
    const QString failure = QStringLiteral("Can't beam zrk_1804289383.key.jpg to Visitor Phone.");
    area->tell(QStringLiteral("A key list arrived from Anna."), list);
    // The button pointer is kept to show later that the same widget stays in front, not a new one.
    QPushButton *check = visibleButton(window, QStringLiteral("noticeCheck"));
    QVERIFY(check);

    // What arrives while the operator reaches for Check waits behind it; news of that same list takes its place.
    area->add(QStringLiteral("/home/root/Documents/.sentKeys/zrk_1804289383.key.jpg"), failure, QString());
    QCOMPARE(notices.shownText(), QStringLiteral("A key list arrived from Anna."));
    QCOMPARE(visibleButton(window, QStringLiteral("noticeCheck")), check);
    QCOMPARE(visibleButton(window, QStringLiteral("moreNotices"))->text(), QStringLiteral("1 more"));
    area->tell(QStringLiteral("Anna gave back 2 keys."), list);
    QCOMPARE(notices.shownText(), QStringLiteral("Anna gave back 2 keys."));
    // The failure and Anna's one updated notice, so the update added nothing.
    QCOMPARE(area->count(), 2);

    // Then the newest comes forward; and once the operator dismisses the notice in front, the next one shows at once.
    QTRY_COMPARE_WITH_TIMEOUT(notices.shownText(), failure, 10000);
    area->tell(QStringLiteral("A key list arrived from Bert."), QStringLiteral("/home/root/Documents/bert.list"));
    QCOMPARE(notices.shownText(), failure);
    // Dismiss is followed by QCOMPARE, not QTRY, so the next notice must show without any wait.
    visibleButton(window, QStringLiteral("noticeDismiss"))->click();
    QCOMPARE(notices.shownText(), QStringLiteral("A key list arrived from Bert."));
}

void TestNotices::floodKeepsNoOtherFromTheFront()
{
    BeamNotices::setGoodNewsLifetimeForTesting(60 * 1000);
    NoticeWindow notices;
    BeamNotices *area = notices.area;
    QVERIFY(QTest::qWaitForWindowExposed(&notices.window));
    const auto strangerList = [area](int list) {
        area->tell(QStringLiteral("A key list arrived from Stranger."),
            QStringLiteral("/home/root/Documents/stranger %1.list").arg(list), QStringLiteral("Stranger"));
    };
    // The queue: a failure, two stranger lists, Anna's list, then eight more stranger lists. The
    // third argument names the sender.
    area->add(QStringLiteral("/home/root/Documents/.sentKeys/zrk_1804289383.key.jpg"),
        QStringLiteral("Can't beam zrk_1804289383.key.jpg to Visitor Phone."), QString());
    strangerList(1);
    strangerList(2);
    area->tell(QStringLiteral("A key list arrived from Anna."), QStringLiteral("/home/root/Documents/anna.list"),
        QStringLiteral("Anna"));
    for (int list = 3; list <= 10; ++list)
        strangerList(list);

    // Anna's one list comes forward next, however many the stranger's phone pushed after it.
    QTRY_VERIFY_WITH_TIMEOUT(visibleButton(notices.window, QStringLiteral("noticeCheck")), 10000);
    // That arrival must be Anna's and not one of the stranger's ten.
    QCOMPARE(notices.shownText(), QStringLiteral("A key list arrived from Anna."));
}

// Widgets are shown here, so a full QApplication is needed, unlike the key-store test.
QTEST_MAIN(TestNotices)
#include "tst_notices.moc"
