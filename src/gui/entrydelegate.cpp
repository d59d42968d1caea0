// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "entrydelegate.h"

#include "entrypictures.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

const QChar separator = QLatin1Char('/');

QStyle *styleOf(const QStyleOptionViewItem &option)
{
    return option.widget ? option.widget->style() : QApplication::style();
}

QPalette::ColorGroup colorGroupOf(const QStyleOptionViewItem &option)
{
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

// The status reads as a note under the path: its colour halfway to the background.
QColor statusColor(const QStyleOptionViewItem &option)
{
    const QPalette::ColorGroup group = colorGroupOf(option);
    const bool selected = option.state & QStyle::State_Selected;
    QColor text = option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
    if (!selected)
        text.setAlphaF(0.7f);
    return text;
}

bool isPrintableAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

} // namespace

EntryDelegate::EntryDelegate(Lines lines, QObject *parent) : QStyledItemDelegate(parent), m_lines(lines) { }

QString EntryDelegate::elidedPath(const QString &path, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(path) <= width)
        return path;
    const qsizetype lastSeparator = path.lastIndexOf(separator);
    const QString fileName = path.mid(lastSeparator + 1);
    const QString elidedFolders = QStringLiteral("\u2026/") + fileName;
    for (qsizetype end = lastSeparator; end > 0;) {
        end = path.lastIndexOf(separator, end - 1);
        if (end < 0)
            break;
        const QString shortened = path.left(end + 1) + elidedFolders;
        if (metrics.horizontalAdvance(shortened) <= width)
            return shortened;
    }
    return metrics.elidedText(fileName, Qt::ElideMiddle, width);
}

void EntryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A row never waits for its picture: it shows a placeholder until the picture is made.
    const EntryPictures::Drawing drawing(EntryPictures::Drawing::Paint);
    QStyleOptionViewItem entry = option;
    initStyleOption(&entry, index);
    if (m_lines == PathAndStatus) {
        paintWithStatus(painter, entry, index.data(StatusRole).toString());
        return;
    }
    const QStyle *style = styleOf(entry);
    // The style keeps a margin on either side of the text within its rectangle.
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &entry, entry.widget) + 1;
    const int textWidth = style->subElementRect(QStyle::SE_ItemViewItemText, &entry, entry.widget).width();
    entry.text = elidedPath(entry.text, entry.fontMetrics, textWidth - 2 * textMargin);
    entry.textElideMode = Qt::ElideMiddle;
    style->drawControl(QStyle::CE_ItemViewItem, &entry, painter, entry.widget);
}

// The style draws the row without its text, which then goes in as two lines of their own: the path, then the status
// in a quieter colour.
void EntryDelegate::paintWithStatus(QPainter *painter, QStyleOptionViewItem &entry, const QString &status) const
{
    const QStyle *style = styleOf(entry);
    const int textMargin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &entry, entry.widget) + 1;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &entry, entry.widget)
                               .adjusted(textMargin, 0, -textMargin, 0);
    const QString path = elidedPath(entry.text, entry.fontMetrics, textRect.width());
    entry.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &entry, painter, entry.widget);

    const QFontMetrics &metrics = entry.fontMetrics;
    const int lineHeight = metrics.lineSpacing();
    QRect line(textRect.left(), textRect.center().y() - lineHeight + 1, textRect.width(), lineHeight);
    painter->save();
    painter->setFont(entry.font);
    const bool selected = entry.state & QStyle::State_Selected;
    painter->setPen(entry.palette.color(colorGroupOf(entry), selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, path);
    line.translate(0, lineHeight);
    painter->setPen(statusColor(entry));
    painter->drawText(line, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(status, Qt::ElideRight, line.width()));
    painter->restore();
}

QSize EntryDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Every row of a list is measured, whether or not it is ever drawn: no picture is made for that.
    const EntryPictures::Drawing measuring(EntryPictures::Drawing::Measure);
    QStyleOptionViewItem entry = option;
    initStyleOption(&entry, index);
    if (m_lines == PathAndStatus) {
        // As high as two lines, whatever the status says now.
        entry.text = QStringLiteral("/") + QChar(QChar::LineSeparator) + QStringLiteral("/");
    } else if (isPrintableAscii(entry.text)) {
        // One line in the list's font, as high as any other such path: a list of thousands is measured without
        // laying out each path.
        entry.text = QStringLiteral("/");
    }
    QSize hint = styleOf(entry)->sizeFromContents(QStyle::CT_ItemViewItem, &entry, QSize(), entry.widget);
    // A list lays its rows out as wide as the widest hint or the list, whichever is wider: the path asks for no
    // width, so a row is as wide as the list and no wider.
    hint.setWidth(option.decorationSize.width());
    return hint;
}
