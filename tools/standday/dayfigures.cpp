// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dayfigures.h"

#include "beamnotices.h"
#include "keystore.h"
#include "zrkserver.h"

#include <QHash>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTextStream>

#include <algorithm>

namespace {

// goalsMet needs every turn that is not a key turn to end in exactly this verdict.
const QString prize = QStringLiteral("Give them a T-Shirt!");

// Sorts a copy; with an even count the upper middle value wins: {1, 3, 5, 7} gives 5. Empty gives
// 0.
int median(QList<int> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int largest(const QList<int> &values)
{
    // Empty gives 0, so a kind with no turns meets any taps goal.
    return values.isEmpty() ? 0 : *std::max_element(values.cbegin(), values.cend());
}

QString spread(const QList<int> &values, const QString &unit = QString())
{
    if (values.isEmpty())
        return QStringLiteral("none");
    // The unit follows both numbers: {300, 80, 120} with " ms" gives "median 120 ms, max 300 ms (3
    // of them)".
    return QStringLiteral("median %1%3, max %2%3 (%4 of them)")
        .arg(median(values))
        .arg(largest(values))
        .arg(unit)
        .arg(values.size());
}

QString yesNo(bool yes)
{
    return yes ? QStringLiteral("yes") : QStringLiteral("no");
}

} // namespace

DayFigures::Shape DayFigures::shapeOf(const ZRKServer &window)
{
    Shape shape;
    // The available geometry leaves out the areas the platform reserves; the window's size
    // includes its frame.
    const QRect screen = window.screen()->availableGeometry();
    shape.window = window.frameGeometry().size();
    shape.screen = screen.size();
    shape.leastHeight = window.minimumSizeHint().height();
    shape.noticesHeight = window.findChild<BeamNotices *>()->height();
    const auto onScreen = [&screen](const QWidget *widget) {
        // Wholly inside or off: a control cut by the screen's edge counts as off.
        return screen.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    };
    // The tabs come first; when they are off the screen, the buttons are not looked at.
    if (!onScreen(window.tabWidget->tabBar())) {
        shape.offScreen = QStringLiteral("the tabs");
        return shape;
    }
    // The page's buttons, and the buttons of the notice that shows.
    const QList<QPushButton *> buttons = window.findChildren<QPushButton *>();
    for (const QPushButton *button : buttons) {
        // Buttons on the pages of other tabs are skipped; buttons outside the tab widget count
        // only while visible.
        const bool onPage = window.tabWidget->currentWidget()->isAncestorOf(button);
        const bool onNotice = !window.tabWidget->isAncestorOf(button) && button->isVisible();
        if ((onPage || onNotice) && !onScreen(button)) {
            // Drops the shortcut markers, so "&Send" reads "Send".
            shape.offScreen = QString(button->text()).remove(QLatin1Char('&'));
            return shape;
        }
    }
    return shape;
}

void DayFigures::add(const StandOperator::Served &served)
{
    m_served.append(served);
}

void DayFigures::noteWindow(const ZRKServer &window, const QString &when)
{
    const Shape shape = shapeOf(window);
    // Maxima over every call; only the first control off the screen is kept, with the moment it
    // was seen.
    m_largestHeight = std::max(m_largestHeight, shape.window.height());
    m_largestLeastHeight = std::max(m_largestLeastHeight, shape.leastHeight);
    if (m_firstOffScreen.isEmpty() && !shape.offScreen.isEmpty())
        m_firstOffScreen = QStringLiteral("%1 off the screen %2").arg(shape.offScreen, when);
}

void DayFigures::measureAfterArrivals(const ZRKServer &window, int failures, int arrivals)
{
    // goalsMet requires this measurement to have been taken.
    m_afterArrivals = shapeOf(window);
    m_failuresMeasured = failures;
    m_arrivalsMeasured = arrivals;
    noteWindow(window, QStringLiteral("after %1 failures and %2 arrivals").arg(failures).arg(arrivals));
}

void DayFigures::compareBeams(const QList<std::pair<QString, QString>> &sentFiles, const QStringList &obexCalls)
{
    QHash<QString, QString> meant;
    QHash<QString, int> keysMeant;
    for (const StandOperator::Served &served : std::as_const(m_served)) {
        // A turn that issued no key has nothing to compare.
        if (served.keyPath.isEmpty())
            continue;
        // The key's file name tells which tapped phone it was meant for; keysMeant counts the keys
        // meant for each phone.
        meant.insert(KeyStore::fileNameOf(served.keyPath), served.tappedAddress);
        ++keysMeant[served.tappedAddress];
        // Printed, but not part of the goals.
        if (served.tappedAddress != served.turn.phone.address) {
            m_otherPhonesOfTheName.append(
                QStringLiteral("visitor %1's %2 is %3, tapped %4")
                    .arg(served.turn.visitor)
                    .arg(served.turn.phone.name, served.turn.phone.address, served.tappedAddress));
        }
    }
    m_beamsCompared = true;
    m_filesSent = int(sentFiles.size());
    for (const auto &[address, path] : sentFiles) {
        const QString key = KeyStore::fileNameOf(path);
        // A file meant for nobody finds an empty address, so it counts as wrong and reads "tapped
        // no phone".
        if (meant.value(key) != address)
            m_wrongKeys.append(QStringLiteral("%1 went to %2, tapped %3")
                                   .arg(key, address, meant.value(key, QStringLiteral("no phone"))));
    }
    // A phone that refuses the session gets no file: the sessions asked of each phone tell where its key was sent.
    QHash<QString, int> sessions;
    for (const QString &call : obexCalls) {
        if (call.startsWith(QLatin1String("CreateSession\t"))) {
            // The second tab-separated field is the phone's address, upper-cased so that letter
            // case does not split one phone's count.
            ++sessions[call.section(QLatin1Char('\t'), 1).toUpper()];
            ++m_sessions;
        }
    }
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        m_straySessions += std::max(0, it.value() - keysMeant.value(it.key()));
    for (auto it = keysMeant.cbegin(); it != keysMeant.cend(); ++it)
        m_keysNeverBeamed += std::max(0, it.value() - sessions.value(it.key()));
}

QList<int> DayFigures::tapsFor(Turn::Kind kind) const
{
    QList<int> taps;
    for (const StandOperator::Served &served : m_served) {
        if (served.turn.kind == kind)
            taps.append(served.taps);
    }
    return taps;
}

// Each key turn adds its missed double taps and photo time; each turn of another kind adds its
// closing taps, its verdict and the kind of return.
void DayFigures::print(QTextStream &out) const
{
    QList<int> photoShown;
    QList<int> closingTaps;
    QHash<QString, int> verdicts;
    int keys = 0;
    int missedDoubleTaps = 0;
    int photoReturns = 0;
    for (const StandOperator::Served &served : m_served) {
        if (served.turn.kind == Turn::Kind::Key) {
            // Only turns that wrote a key file count as keys issued.
            keys += served.keyPath.isEmpty() ? 0 : 1;
            missedDoubleTaps += served.missedDoubleTaps;
            // Negative times stay out of the spread.
            if (served.photoShownMs >= 0)
                photoShown.append(int(served.photoShownMs));
        } else {
            closingTaps.append(served.closingTaps);
            ++verdicts[served.verdict.isEmpty() ? QStringLiteral("(nothing came back)") : served.verdict];
            // A return counts as sharing the photo when its pushed file name ends in ".jpg", with
            // letter case counting.
            photoReturns += served.turn.pushedName.endsWith(QLatin1String(".jpg")) ? 1 : 0;
        }
    }
    const QList<int> forKeys = tapsFor(Turn::Kind::Key);
    const QList<int> forReturns = tapsFor(Turn::Kind::Return);
    // Visitors served are the key turns, set against the planned count from setPlan.
    out << "Visitors: " << forKeys.size() << " of " << m_plannedVisitors << " served, " << keys
        << " keys issued; phones that refuse, never answer or stall: " << m_failingPhones << '\n';
    out << "Visitors back with their key: " << forReturns.size() << " (" << photoReturns << " sharing the key photo, "
        << forReturns.size() - photoReturns << " a key list)\n";
    if (m_beamsCompared) {
        out << "Keys beamed to another phone than the one tapped: " << m_wrongKeys.size() << " (of " << m_filesSent
            << " files the stand-in obexd sent)\n";
        for (const QString &wrong : m_wrongKeys)
            out << "  " << wrong << '\n';
        out << "Sessions opened with a phone that was not tapped for them: " << m_straySessions << " (of " << m_sessions
            << "); keys never beamed: " << m_keysNeverBeamed << '\n';
        out << "Keys for a phone of the visitor's phone's name, not the visitor's (the visitor's not listed yet): "
            << m_otherPhonesOfTheName.size() << '\n';
        for (const QString &other : m_otherPhonesOfTheName)
            out << "  " << other << '\n';
    }
    out << "Taps for a key (photo arrives, Send New Key, the phone): " << spread(forKeys) << "; goal at most "
        << keyTapsGoal << '\n';
    out << "Taps for a key given back (until the verdict shows): " << spread(forReturns) << "; goal at most "
        << returnTapsGoal << '\n';
    out << "  then to close the verdict and be back on the Send tab: " << spread(closingTaps) << '\n';
    // Lists every turn above its goal, with its trail.
    for (const StandOperator::Served &served : m_served) {
        const int goal = served.turn.kind == Turn::Kind::Key ? keyTapsGoal : returnTapsGoal;
        if (served.taps > goal)
            out << "  visitor " << served.turn.visitor << " took " << served.taps
                << " taps: " << served.trail.join(QStringLiteral(", ")) << '\n';
    }
    out << "Double taps on the phone's row that did not pick it: " << missedDoubleTaps << '\n';
    out << "Photo written until shown selected: " << spread(photoShown, QStringLiteral(" ms")) << '\n';
    out << "Phones listed as the device choice opened: " << spread(m_choiceRows) << '\n';
    // QHash order: the verdicts' lines come in no set order.
    for (auto it = verdicts.cbegin(); it != verdicts.cend(); ++it)
        out << "Verdict \"" << it.key() << "\": " << it.value() << '\n';
    // Set only by measureAfterArrivals.
    if (m_afterArrivals) {
        const Shape &shape = *m_afterArrivals;
        out << "After " << m_failuresMeasured << " failures and " << m_arrivalsMeasured << " arrivals: window "
            << shape.window.width() << " x " << shape.window.height() << ", least height " << shape.leastHeight
            << ", notices " << shape.noticesHeight << " high, on a screen of " << shape.screen.width() << " x "
            << shape.screen.height() << "; tabs and buttons on the screen: " << yesNo(shape.offScreen.isEmpty());
        if (!shape.offScreen.isEmpty())
            out << " (" << shape.offScreen << " is not)";
        out << '\n';
    } else {
        out << "The key lists of the stranger never all arrived: no measurement after failures and arrivals\n";
    }
    out << "All day: largest window height " << m_largestHeight << ", largest least height " << m_largestLeastHeight
        << "; controls off the screen: "
        << (m_firstOffScreen.isEmpty() ? QStringLiteral("never") : QStringLiteral("yes, first ") + m_firstOffScreen)
        << '\n';
    for (const QString &surprise : m_surprises)
        out << "The operator met " << surprise << '\n';
    if (!m_stuck.isEmpty())
        out << "The day ended early: " << m_stuck << '\n';
    out << "Goals " << (goalsMet() ? "met" : "missed") << '\n';
}

bool DayFigures::goalsMet() const
{
    const QList<int> forKeys = tapsFor(Turn::Kind::Key);
    // Needs compareBeams to have run, with no wrong file, stray session or key never beamed.
    const bool keysWentWhereTapped =
        m_beamsCompared && m_wrongKeys.isEmpty() && m_straySessions == 0 && m_keysNeverBeamed == 0;
    // The count of key turns must equal the planned visitors, and the most taps of each kind must
    // stay within its goal.
    const bool fewTaps = forKeys.size() == m_plannedVisitors && largest(forKeys) <= keyTapsGoal
        && largest(tapsFor(Turn::Kind::Return)) <= returnTapsGoal;
    // The measurement after arrivals must exist, and no control may have left the screen at any
    // noteWindow call.
    const bool controlsOnScreen = m_afterArrivals && m_firstOffScreen.isEmpty();
    const bool everyReturnPrized =
        std::all_of(m_served.cbegin(), m_served.cend(), [](const StandOperator::Served &served) {
            // Key turns pass; with no return turns this is true.
            return served.turn.kind == Turn::Kind::Key || served.verdict == prize;
        });
    // A day that ended early misses the goals whatever else it met.
    return m_stuck.isEmpty() && keysWentWhereTapped && fewTaps && controlsOnScreen && everyReturnPrized;
}
