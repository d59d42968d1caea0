// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "finger.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace {

constexpr int touchMs = 70;
constexpr int liftedMs = 100;
// A drag moves every 16 ms, 8 pixels at a time along its longer axis.
constexpr int dragStepMs = 16;
constexpr int dragStepPixels = 8;
// Qt's angle delta for one notch, in eighths of a degree: 15 degrees.
constexpr int wheelNotch = 120;

// Lets the application handle what comes meanwhile, as it does while a finger moves.
void handleEventsFor(int milliseconds)
{
    // A local loop runs timers and events until its own timer quits it after the given time.
    QEventLoop meanwhile;
    QTimer::singleShot(milliseconds, &meanwhile, &QEventLoop::quit);
    meanwhile.exec();
}

} // namespace

Finger::Finger(QWidget &window) : m_window(window)
{
    m_clock.start();
}

bool Finger::onScreen(const QPoint &point)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen && screen->availableGeometry().contains(point);
}

QWidget *Finger::dialogOnTop()
{
    QWidget *modal = QApplication::activeModalWidget();
    return modal && modal->isVisible() ? modal : nullptr;
}

QWidget *Finger::topAt(const QPoint &point) const
{
    // A modal dialog lies on top of its window; outside it, the window behind takes the touch, and refuses it.
    QWidget *modal = dialogOnTop();
    return modal && modal->frameGeometry().contains(point) ? modal : &m_window;
}

QWindow *Finger::windowAt(const QPoint &point) const
{
    return topAt(point)->windowHandle();
}

int Finger::touchTime(int after)
{
    // Advances by at least after, and catches up with the real clock when the machine lagged: last
    // 1000, after 70, elapsed 1020 gives 1070; elapsed 1200 gives 1200.
    m_lastTouch = std::max(m_lastTouch + after, int(m_clock.elapsed()));
    return m_lastTouch;
}

void Finger::send(QWindow *window, const QPoint &point, int action, int at)
{
    // QTest stamps each event with its own clock plus the delay given: the finger's time it is.
    QTest::lastMouseTimestamp = at - 1;
    // With a delay of 1 the event is stamped exactly at; the point goes in the window's own
    // coordinates.
    QTest::mouseEvent(QTest::MouseAction(action), window, Qt::LeftButton, {}, window->mapFromGlobal(point), 1);
}

bool Finger::tap(const QPoint &point)
{
    QWindow *window = windowAt(point);
    if (!onScreen(point) || !window)
        return false;
    ++m_taps;
    const int down = touchTime(1);
    send(window, point, QTest::MousePress, down);
    send(window, point, QTest::MouseRelease, touchTime(touchMs));
    return true;
}

bool Finger::doubleTap(const QPoint &point)
{
    // QPointer turns null if the window is destroyed while events are handled between touches.
    QPointer<QWindow> window = windowAt(point);
    if (!onScreen(point) || !window)
        return false;
    m_taps += 2;
    send(window, point, QTest::MousePress, touchTime(1));
    send(window, point, QTest::MouseRelease, touchTime(touchMs));
    handleEventsFor(liftedMs);
    // The second touch lands on whatever is there now.
    window = windowAt(point);
    // Nothing under the finger: the second touch is lost, yet both taps were counted.
    if (!window)
        return true;
    send(window, point, QTest::MousePress, touchTime(liftedMs));
    send(window, point, QTest::MouseRelease, touchTime(touchMs));
    return true;
}

bool Finger::drag(const QPoint &from, const QPoint &to)
{
    QPointer<QWindow> window = windowAt(from);
    if (!onScreen(from) || !onScreen(to) || !window)
        return false;
    ++m_taps;
    send(window, from, QTest::MousePress, touchTime(1));
    const QPoint way = to - from;
    // Steps of about 8 pixels along the longer axis, at least one: (0,0) to (20,-50) takes 6
    // steps, and the last lands exactly on to.
    const int steps = std::max(1, int(std::max(std::abs(way.x()), std::abs(way.y())) / dragStepPixels));
    // A window that goes away mid-drag ends the moves and skips the release; the drag still
    // reports true.
    for (int step = 1; step <= steps && window; ++step) {
        handleEventsFor(dragStepMs);
        if (window)
            send(window, from + way * step / steps, QTest::MouseMove, touchTime(dragStepMs));
    }
    if (window)
        send(window, to, QTest::MouseRelease, touchTime(dragStepMs));
    return true;
}

bool Finger::turnWheel(const QPoint &point, int notches)
{
    if (!onScreen(point))
        return false;
    QWidget *top = topAt(point);
    // The wheel goes straight to the deepest widget under the point, or to the top widget where
    // none is, not through the platform window.
    QWidget *under = top->childAt(top->mapFromGlobal(point));
    QWidget *target = under ? under : top;
    ++m_taps;
    QWheelEvent wheel(target->mapFromGlobal(QPointF(point)), QPointF(point), QPoint(), QPoint(0, notches * wheelNotch),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    wheel.setTimestamp(ulong(touchTime(1)));
    // Marked spontaneous so that it passes as input from the platform.
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::sendEvent(target, &wheel);
    return true;
}
