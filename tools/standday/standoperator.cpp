// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "standoperator.h"

#include "devicechoice.h"
#include "finger.h"
#include "zrkserver.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScroller>
#include <QTabBar>

namespace {

constexpr int lookEveryMs = 20;
constexpr int shortestReactionMs = 200;
constexpr int longestReactionMs = 800;
// A double tap that picks a row closes the choice at once; one still open after this did not.
constexpr int acceptWithinMs = 1000;

// What a button or a tab says, without the mark of its keyboard shortcut.
QString shownText(const QString &text)
{
    return QString(text).remove(QLatin1Char('&'));
}

// The middle of the part of the row that shows, when at least half of it does.
std::optional<QPoint> rowPoint(const QListWidget *list, const QListWidgetItem *row)
{
    const QRect rect = list->visualItemRect(row);
    const QRect shown = rect & list->viewport()->rect();
    // A row not laid out yet does not show at all.
    if (!list->isVisible() || !rect.isValid() || shown.height() * 2 < rect.height())
        return std::nullopt;
    return list->viewport()->mapToGlobal(shown.center());
}

QString firstLine(const QString &text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

// How sure the operator wants to be of a row that bears the visitor's phone's name before tapping it.
enum class Trust {
    // Only a row marked "near", the phone held at the counter rather than one of the same model in the queue, and not
    // telling of a key beamed to its phone before.
    NearOnly,
    // Any row but those that tell of a key beamed to their phone before: another visitor's phones.
    NotServedBefore,
    // Asked, the visitor says one of those is the phone.
    Any,
};

bool trusted(const QString &state, Trust trust)
{
    const bool servedBefore = state.contains(QLatin1String("got a key")) || state.contains(QLatin1String("take a key"));
    switch (trust) {
    case Trust::NearOnly:
        return !servedBefore && state.split(QStringLiteral(" \u00b7 ")).contains(QLatin1String("near"));
    case Trust::NotServedBefore:
        return !servedBefore;
    case Trust::Any:
        break;
    }
    return true;
}

// The row that names the visitor's phone: by its name, or, where the choice adds the end of the address to the name
// because two phones share it, by both, the visitor reading out the end of the address from the phone's settings.
QListWidgetItem *rowNaming(const QListWidget *devices, const Phone &phone, Trust trust)
{
    const QString withAddress = QStringLiteral("%1 (%2)").arg(phone.name, phone.addressEnd());
    for (int row = 0; row < devices->count(); ++row) {
        const QString text = devices->item(row)->text();
        const QString name = firstLine(text);
        if ((name == phone.name || name == withAddress) && trusted(text.section(QLatin1Char('\n'), 1), trust))
            return devices->item(row);
    }
    return nullptr;
}

// The news that keys came back from the phone: "A key list arrived from Pixel 8." or "Pixel 8 gave back 1 key.".
bool isNewsOfKeysFrom(const QString &text, const Phone &phone)
{
    return text.startsWith(phone.name + QStringLiteral(" gave back "))
        || text.startsWith(QStringLiteral("A key list arrived from %1.").arg(phone.name));
}

bool listsSettled(const QListWidget *list)
{
    return !QScroller::hasScroller(list->viewport())
        || QScroller::scroller(list->viewport())->state() == QScroller::Inactive;
}

} // namespace

StandOperator::StandOperator(
    ZRKServer &window, Finger &finger, QRandomGenerator &random, std::chrono::milliseconds patience, QObject *parent)
    : QObject(parent), m_window(window), m_finger(finger), m_random(random), m_patience(patience)
{
    for (int row = 0; row < m_window.checkList->count(); ++row)
        m_checkListSeen.insert(m_window.checkList->item(row)->text());
    m_eyes.setInterval(lookEveryMs);
    connect(&m_eyes, &QTimer::timeout, this, &StandOperator::look);
    m_eyes.start();
}

void StandOperator::serve(const Turn &turn)
{
    m_served = Served();
    m_served.turn = turn;
    m_tapsAtStart = m_finger.taps();
    m_givenAtStart.clear();
    for (int row = 0; row < m_window.givenList->count(); ++row)
        m_givenAtStart.insert(m_window.givenList->item(row)->text());
    m_refreshed = false;
    m_turnClock.start();
    enter(turn.kind == Turn::Kind::Key ? Step::AwaitPhoto : Step::AwaitNotice);
}

void StandOperator::enter(Step step)
{
    m_step = step;
    m_stepClock.start();
}

void StandOperator::look()
{
    if (m_handMoving || m_step == Step::Idle)
        return;
    // A person gives up on a turn long before this; the window no longer does what it should.
    const qint64 longest = std::max<qint64>(60000, 20 * m_patience.count());
    if (m_turnClock.elapsed() > longest) {
        const Step was = std::exchange(m_step, Step::Idle);
        Q_EMIT stuck(QStringLiteral("visitor %1's turn took more than %2 s (at step %3; tapped %4)")
                         .arg(m_served.turn.visitor)
                         .arg(longest / 1000)
                         .arg(int(was))
                         .arg(m_served.trail.join(QStringLiteral(", "))));
        return;
    }
    QWidget *modal = Finger::dialogOnTop();
    switch (m_step) {
    case Step::Idle:
        break;
    case Step::AwaitPhoto:
    case Step::AwaitNotice:
    case Step::FindList:
    case Step::BackToSend:
        if (modal) {
            dealWith(modal);
            return;
        }
        if (m_step == Step::AwaitPhoto)
            lookForPhoto();
        else if (m_step == Step::AwaitNotice)
            lookForNotice();
        else if (m_step == Step::FindList)
            findList();
        else
            backToSend();
        break;
    case Step::AwaitChoice:
        lookForChoice(modal);
        break;
    case Step::ReadChoice:
    case Step::AwaitAccept:
        readChoice(modal);
        break;
    case Step::AwaitKey:
        lookForKey(modal);
        break;
    case Step::PickFromNoticeList:
        pickFromNoticeList(modal);
        break;
    case Step::AwaitVerdict:
    case Step::AwaitVerdictGone:
        lookForVerdict(modal);
        break;
    }
}

void StandOperator::lookForPhoto()
{
    if (m_window.tabWidget->currentIndex() != 0) {
        reachTab(QStringLiteral("Send"), Step::AwaitPhoto);
        return;
    }
    QListWidget *list = m_window.sendList;
    const QList<QListWidgetItem *> found = list->findItems(m_served.turn.photoPath, Qt::MatchExactly);
    QListWidgetItem *photo = found.isEmpty() ? nullptr : found.constFirst();
    const std::optional<QPoint> shown = photo && listsSettled(list) ? rowPoint(list, photo) : std::nullopt;
    if (shown && photo->isSelected()) {
        if (m_served.photoShownMs < 0)
            m_served.photoShownMs = m_turnClock.elapsed();
        reach(m_window.sendNewKeyButton, Step::AwaitChoice);
        return;
    }
    if (m_stepClock.elapsed() < m_patience.count())
        return;
    // The window did not bring the photo forward by itself: the operator does.
    if (!photo)
        reach(m_window.refreshNewPhotosButton, Step::AwaitPhoto);
    else if (shown)
        reach(*shown, QStringLiteral("the photo"), Step::AwaitPhoto);
    else
        scrollToward(list, photo);
}

void StandOperator::lookForChoice(QWidget *modal)
{
    if (qobject_cast<DeviceChoice *>(modal)) {
        enter(Step::ReadChoice);
        readChoice(modal);
    } else if (modal) {
        dealWith(modal);
        enter(Step::AwaitPhoto);
    } else if (m_stepClock.elapsed() > m_patience.count()) {
        // The tap changed nothing that shows: look again.
        enter(Step::AwaitPhoto);
    }
}

void StandOperator::readChoice(QWidget *modal)
{
    auto *choice = qobject_cast<DeviceChoice *>(modal);
    if (!choice) {
        if (modal)
            dealWith(modal);
        else
            enter(Step::AwaitKey);
        return;
    }
    if (m_step == Step::AwaitAccept) {
        if (m_stepClock.elapsed() < acceptWithinMs)
            return;
        // The double tap did not pick the phone: read the choice again.
        ++m_served.missedDoubleTaps;
        enter(Step::ReadChoice);
    }
    auto *devices = choice->findChild<QListWidget *>(QStringLiteral("devices"));
    if (!devices || !listsSettled(devices))
        return;
    // A phone that is not listed yet is waited for: its owner opens its Bluetooth settings. The longer that takes, the
    // less sure of a row the operator needs to be.
    const qint64 waited = m_stepClock.elapsed();
    const Trust trust = waited < m_patience.count() ? Trust::NearOnly
        : waited < 2 * m_patience.count()           ? Trust::NotServedBefore
                                                    : Trust::Any;
    const QListWidgetItem *row = rowNaming(devices, m_served.turn.phone, trust);
    if (!row)
        return;
    if (const std::optional<QPoint> point = rowPoint(devices, row)) {
        // Which phone that row stands for, to compare with where the key goes: the tool's bookkeeping, not the
        // operator's reading.
        m_served.tappedAddress = row->data(Qt::UserRole).toString();
        reach(*point, firstLine(row->text()), Step::AwaitAccept, Touch::DoubleTap);
    } else {
        scrollToward(devices, row);
    }
}

void StandOperator::lookForKey(QWidget *modal)
{
    if (modal) {
        dealWith(modal);
        return;
    }
    const bool photoGone = m_window.sendList->findItems(m_served.turn.photoPath, Qt::MatchExactly).isEmpty();
    // The key issued is the one entry of the Given Keys list that was not there before.
    for (int row = 0; photoGone && row < m_window.givenList->count(); ++row) {
        const QString key = m_window.givenList->item(row)->text();
        if (!m_givenAtStart.contains(key)) {
            m_served.keyPath = key;
            m_served.taps = m_finger.taps() - m_tapsAtStart;
            finish();
            return;
        }
    }
    if (!photoGone && m_stepClock.elapsed() > m_patience.count()) {
        // No key was issued: the photo waits on the Send tab again.
        enter(Step::AwaitPhoto);
    }
}

void StandOperator::lookForNotice()
{
    if (QPushButton *check = noticeButton(QStringLiteral("Check"))) {
        reach(check, Step::AwaitVerdict);
        return;
    }
    if (m_stepClock.elapsed() < m_patience.count())
        return;
    // Another notice may have come in front of it.
    const QList<QPushButton *> buttons = m_window.findChildren<QPushButton *>();
    for (const QPushButton *button : buttons) {
        static const QRegularExpression more(QStringLiteral("^\\d+ more$"));
        if (button->isVisible() && more.match(button->text()).hasMatch()) {
            reach(button, Step::PickFromNoticeList);
            return;
        }
    }
    enter(Step::FindList);
}

void StandOperator::pickFromNoticeList(QWidget *modal)
{
    if (!modal) {
        if (m_stepClock.elapsed() > m_patience.count())
            enter(Step::AwaitNotice);
        return;
    }
    auto *entries = modal->findChild<QListWidget *>();
    if (qobject_cast<DeviceChoice *>(modal) || qobject_cast<QMessageBox *>(modal) || !entries) {
        dealWith(modal);
        enter(Step::AwaitNotice);
        return;
    }
    for (int row = 0; row < entries->count(); ++row) {
        QListWidgetItem *entry = entries->item(row);
        if (!isNewsOfKeysFrom(entry->text(), m_served.turn.phone))
            continue;
        if (const std::optional<QPoint> point = rowPoint(entries, entry))
            reach(*point, QStringLiteral("the notice in the list"), Step::AwaitNotice);
        else
            scrollToward(entries, entry);
        return;
    }
    // Not there either: the list of notices is closed, and the Check tab is the way.
    dealWith(modal);
    enter(Step::FindList);
}

void StandOperator::lookForVerdict(QWidget *modal)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (m_step == Step::AwaitVerdictGone) {
        if (modal)
            return;
        if (m_window.tabWidget->currentIndex() != 0)
            enter(Step::BackToSend);
        else
            finish();
        return;
    }
    if (box) {
        m_served.verdict = box->text();
        m_served.taps = m_finger.taps() - m_tapsAtStart;
        reach(box->buttons().constFirst(), Step::AwaitVerdictGone);
    } else if (modal) {
        // The tap found another notice's button in its place.
        dealWith(modal);
        enter(Step::AwaitNotice);
    } else if (m_stepClock.elapsed() > 3 * m_patience.count()) {
        enter(Step::AwaitNotice);
    }
}

void StandOperator::findList()
{
    if (m_window.tabWidget->currentIndex() != 1) {
        reachTab(QStringLiteral("Check"), Step::FindList);
        return;
    }
    QListWidget *list = m_window.checkList;
    QListWidgetItem *arrived = nullptr;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *entry = list->item(row);
        if (m_checkListSeen.contains(entry->text()))
            continue;
        if (!arrived || entry->text().contains(m_served.turn.phone.name))
            arrived = entry;
    }
    if (!arrived) {
        if (!m_refreshed) {
            m_refreshed = true;
            reach(m_window.refreshCheckButton, Step::FindList);
        } else if (m_stepClock.elapsed() > 3 * m_patience.count()) {
            // Nothing came back.
            m_served.taps = m_finger.taps() - m_tapsAtStart;
            enter(Step::BackToSend);
        }
        return;
    }
    const std::optional<QPoint> shown = listsSettled(list) ? rowPoint(list, arrived) : std::nullopt;
    if (shown && arrived->isSelected())
        reach(m_window.checkButton, Step::AwaitVerdict);
    else if (shown)
        reach(*shown, QStringLiteral("the key list"), Step::FindList);
    else
        scrollToward(list, arrived);
}

void StandOperator::backToSend()
{
    if (m_window.tabWidget->currentIndex() != 0)
        reachTab(QStringLiteral("Send"), Step::BackToSend);
    else
        finish();
}

void StandOperator::finish()
{
    if (m_served.turn.kind == Turn::Kind::Return) {
        m_served.closingTaps = m_finger.taps() - m_tapsAtStart - m_served.taps;
        for (int row = 0; row < m_window.checkList->count(); ++row)
            m_checkListSeen.insert(m_window.checkList->item(row)->text());
    }
    enter(Step::Idle);
    Q_EMIT served(m_served);
}

void StandOperator::reach(const QPoint &point, const QString &what, Step next, Touch touch)
{
    m_handMoving = true;
    const int reactionMs = shortestReactionMs + int(m_random.bounded(longestReactionMs - shortestReactionMs + 1));
    QTimer::singleShot(reactionMs, this, [this, point, what, next, touch] {
        m_handMoving = false;
        enter(next);
        m_served.trail.append(touch == Touch::DoubleTap ? what + QStringLiteral(" (double tap)") : what);
        // A tap that opens a dialog returns once it has closed; the eyes go on meanwhile.
        if (touch == Touch::DoubleTap)
            m_finger.doubleTap(point);
        else
            m_finger.tap(point);
    });
}

void StandOperator::reach(const QWidget *widget, Step next)
{
    const QPoint middle = widget->mapToGlobal(widget->rect().center());
    if (Finger::onScreen(middle)) {
        reach(middle, shownText(widget->property("text").toString()), next);
        return;
    }
    // Out of the finger's reach: a notice's Dismiss may give the window its room back.
    if (QPushButton *dismiss = noticeButton(QStringLiteral("Dismiss"))) {
        m_surprises.append(
            QStringLiteral("%1 was off the screen: a notice dismissed to bring it back").arg(widget->objectName()));
        reach(dismiss->mapToGlobal(dismiss->rect().center()), dismiss->text(), m_step);
        return;
    }
    const Step was = std::exchange(m_step, Step::Idle);
    Q_EMIT stuck(QStringLiteral("%1 is off the screen at %2,%3 (visitor %4, step %5)")
                     .arg(widget->objectName())
                     .arg(middle.x())
                     .arg(middle.y())
                     .arg(m_served.turn.visitor)
                     .arg(int(was)));
}

void StandOperator::reachTab(const QString &title, Step next)
{
    const QTabBar *tabs = m_window.tabWidget->tabBar();
    for (int tab = 0; tab < tabs->count(); ++tab) {
        if (shownText(tabs->tabText(tab)) == title) {
            reach(tabs->mapToGlobal(tabs->tabRect(tab).center()), QStringLiteral("the %1 tab").arg(title), next);
            return;
        }
    }
}

void StandOperator::scrollToward(QListWidget *list, const QListWidgetItem *row)
{
    QWidget *viewport = list->viewport();
    const bool down = list->visualItemRect(row).top() > viewport->rect().top();
    const QPoint middle = viewport->mapToGlobal(viewport->rect().center());
    m_handMoving = true;
    QTimer::singleShot(shortestReactionMs, this, [this, viewport, middle, down] {
        m_handMoving = false;
        m_served.trail.append(QStringLiteral("a scroll"));
        // A finger drags the rows up to see those below; a mouse turns its wheel towards the user.
        if (QScroller::hasScroller(viewport))
            m_finger.drag(middle, middle + QPoint(0, (down ? -1 : 1) * viewport->height() / 3));
        else
            m_finger.turnWheel(middle, down ? -1 : 1);
    });
}

void StandOperator::dealWith(QWidget *modal)
{
    QPushButton *answer = nullptr;
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        m_surprises.append(QStringLiteral("a message: ") + box->text());
        answer = box->defaultButton() ? box->defaultButton() : qobject_cast<QPushButton *>(box->buttons().value(0));
    } else if (auto *buttons = modal->findChild<QDialogButtonBox *>()) {
        m_surprises.append(QStringLiteral("a dialog nobody asked for: ") + modal->windowTitle());
        answer = buttons->button(QDialogButtonBox::Cancel) ? buttons->button(QDialogButtonBox::Cancel)
                                                           : buttons->button(QDialogButtonBox::Close);
    }
    if (!answer) {
        const Step was = std::exchange(m_step, Step::Idle);
        Q_EMIT stuck(QStringLiteral("no way to close \"%1\" (step %2)").arg(modal->windowTitle()).arg(int(was)));
        return;
    }
    reach(answer->mapToGlobal(answer->rect().center()), shownText(answer->text()), m_step);
}

QPushButton *StandOperator::noticeButton(const QString &text) const
{
    const QList<QPushButton *> buttons = m_window.findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (!button->isVisible() || m_window.tabWidget->isAncestorOf(button) || shownText(button->text()) != text)
            continue;
        const QList<QLabel *> texts = button->parentWidget()->findChildren<QLabel *>();
        const bool naming = std::any_of(texts.cbegin(), texts.cend(),
            [this](const QLabel *label) { return isNewsOfKeysFrom(label->text(), m_served.turn.phone); });
        // Dismiss is any notice's; the other buttons act on the visitor's.
        if (naming || text == QLatin1String("Dismiss"))
            return button;
    }
    return nullptr;
}
