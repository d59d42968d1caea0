// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

class QScreen;
class QWidget;

// A handheld's screen held upright: at most 600 logical pixels wide, narrower than any desktop or laptop.
namespace NarrowScreen {

bool is(const QScreen *screen);
// On such a screen a dialog covers its window, or the whole screen without one, so that nothing in it is cut.
void coverWindow(QWidget *dialog);

} // namespace NarrowScreen
