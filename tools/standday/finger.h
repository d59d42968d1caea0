// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QElapsedTimer>
#include <QPoint>

class QWidget;
class QWindow;

// The operator's finger on the screen. A tap at a point of the screen (global logical pixels) reaches the window on
// top there through the platform's input, as a touchscreen's tap does: the window, not the tool, finds the widget
// under the finger, and a modal dialog keeps it from the window behind. The finger keeps a human's timing whatever
// the machine's lag: a touch lasts 70 ms, and a double tap lifts for 100 ms between its touches, while the events of
// that time are handled.
class Finger
{
public:
    // window: the main window, on top wherever no modal dialog is.
    explicit Finger(QWidget &window);

    // Each returns false, touching nothing, where the point is off the screen.
    bool tap(const QPoint &point);
    bool doubleTap(const QPoint &point);
    // A finger's drag from one point to another in small steps, as it scrolls a list on a touchscreen.
    bool drag(const QPoint &from, const QPoint &to);
    // A mouse's wheel turned by notches (negative: towards the user, scrolling down) with the pointer at point.
    bool turnWheel(const QPoint &point, int notches);

    // Taps so far: a double tap counts two, a drag or a turn of the wheel one.
    int taps() const { return m_taps; }

    static bool onScreen(const QPoint &point);
    // The modal dialog that shows on top of the window, if any.
    static QWidget *dialogOnTop();

private:
    QWidget *topAt(const QPoint &point) const;
    QWindow *windowAt(const QPoint &point) const;
    // The time of the next touch on the finger's clock, never before the last one.
    int touchTime(int after);
    void send(QWindow *window, const QPoint &point, int action, int at);

    QWidget &m_window;
    QElapsedTimer m_clock;
    int m_lastTouch = 0;
    int m_taps = 0;
};
