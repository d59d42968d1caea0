// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QStyledItemDelegate>

class QFontMetrics;

// Draws a list entry, its thumbnail and its path, within the list's width, so that no list ever scrolls sideways.
// Where the whole path does not fit, folders give way in the middle before the file name does, since the file name
// (a key's number) is what the operator reads: "/home/root/…/zrk_16505627.key.jpg". The entry's text stays the full
// path. In a list with status lines, a short line under the path says what happened to the entry (StatusRole); every
// row keeps room for it, so that no row changes its height under a finger when its status comes or goes.
class EntryDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Lines { PathOnly, PathAndStatus };
    // The entry's status line, a string.
    static constexpr int StatusRole = Qt::UserRole + 1;

    EntryDelegate(Lines lines, QObject *parent);

    // path as it fits in width: whole, else with as many whole leading folders as fit, "…/" and the file name, else
    // the file name alone with its middle elided.
    static QString elidedPath(const QString &path, const QFontMetrics &metrics, int width);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintWithStatus(QPainter *painter, QStyleOptionViewItem &entry, const QString &status) const;

    Lines m_lines;
};
