// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "narrowscreen.h"

#include <QScreen>
#include <QWidget>

namespace {

constexpr int maxNarrowWidth = 600;

} // namespace

bool NarrowScreen::is(const QScreen *screen)
{
    // A null screen is never narrow; 600 pixels wide counts as narrow, 601 does not.
    return screen && screen->availableGeometry().width() <= maxNarrowWidth;
}

void NarrowScreen::coverWindow(QWidget *dialog)
{
    if (!is(dialog->screen()))
        return;
    const QWidget *parent = dialog->parentWidget();
    // With a parent, the dialog takes its top-level window's geometry, otherwise the screen's
    // available area.
    dialog->setGeometry(parent ? parent->window()->geometry() : dialog->screen()->availableGeometry());
}
