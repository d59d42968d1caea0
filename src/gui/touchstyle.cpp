// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "touchstyle.h"

#include "narrowscreen.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QInputDevice>
#include <QScroller>

#include <algorithm>

namespace {

bool touchscreenAttached()
{
    const QList<const QInputDevice *> devices = QInputDevice::devices();
    return std::any_of(devices.cbegin(), devices.cend(),
        [](const QInputDevice *device) { return device->type() == QInputDevice::DeviceType::TouchScreen; });
}

} // namespace

#ifdef ZRK_SANITIZED
// Qt keeps no owner for a scroller's gesture recognizer once the scroller lets it go (QTBUG-82355): 16 bytes a list
// for as long as the program runs, which the leak checker of a sanitizer build would report at every exit.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QScroller::grabGesture\n";
}
#endif

bool TouchStyle::wanted()
{
    return touchscreenAttached() || NarrowScreen::is(QGuiApplication::primaryScreen());
}

QSize TouchStyle::sizeFromContents(
    ContentsType type, const QStyleOption *option, const QSize &contentsSize, const QWidget *widget) const
{
    QSize size = QProxyStyle::sizeFromContents(type, option, contentsSize, widget);
    switch (type) {
    case CT_PushButton:
    case CT_ToolButton:
    case CT_TabBarTab:
    case CT_ItemViewItem:
        size.setHeight(std::max(size.height(), fingerHeight));
        break;
    default:
        break;
    }
    return size;
}

void TouchStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // A finger drags a list to scroll it and taps an entry to select it; rows glide by the pixel, not jump by the row.
    // A touchscreen's touches reach the list as the mouse's presses and moves do. A widget may be polished more than
    // once: a second grab replaces the first.
    auto *view = qobject_cast<QAbstractItemView *>(widget);
    if (!view)
        return;
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    QScroller::grabGesture(view->viewport(), QScroller::LeftMouseButtonGesture);
    QScroller *scroller = QScroller::scroller(view->viewport());
    QScrollerProperties properties = scroller->scrollerProperties();
    // A press selects at once, however short: a tap is a tap as long as it moves less than a drag starts with.
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0);
    // The scroller measures in metres on the screen.
    properties.setScrollMetric(
        QScrollerProperties::DragStartDistance, QApplication::startDragDistance() / scroller->pixelPerMeter().y());
    scroller->setScrollerProperties(properties);
}

void TouchStyle::unpolish(QWidget *widget)
{
    if (auto *view = qobject_cast<QAbstractItemView *>(widget))
        QScroller::ungrabGesture(view->viewport());
    QProxyStyle::unpolish(widget);
}
