// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "folderlist.h"

#include "folderwatch.h"
#include "keystore.h"
#include "listentry.h"

#include <QHash>
#include <QListWidget>
#include <QScrollBar>
#include <QSet>

// The watch is held by reference, so it must outlive this list; m_filled starts false, so the
// first fill selects nothing on its own.
FolderList::FolderList(QListWidget *list, const QString &pattern, EntryPictures *pictures, FolderWatch &watch)
    : m_list(list), m_pattern(pattern), m_pictures(pictures), m_watch(watch)
{ }

FolderScan::Result FolderList::update()
{
    const FolderScan::Result scan = FolderScan::scan(KeyStore::documentFolder(), m_pattern);
    update(scan);
    return scan;
}

void FolderList::update(const FolderScan::Result &scan)
{
    // The watch gets every scan, even one that leaves the list as it is.
    m_watch.watch(m_pattern, scan);
    // Mostly nothing arrived, went or moved: then only the files' versions are looked at.
    if (showsJust(scan.files)) {
        if (showVersions(scan.files))
            m_list->viewport()->update();
        // m_filled is set on every path, so only updates after the first one select files that
        // arrive.
        m_filled = true;
        return;
    }
    const QSet<QListWidgetItem *> gone = entriesGone(scan.files);
    // The current item is read before any row is deleted; if its row is among those going, it is
    // treated as null so that keepCurrent clears it.
    QListWidgetItem *current = m_list->currentItem();
    if (gone.contains(current))
        current = nullptr;
    // Removing and moving rows can change the selection, so its state is taken now and given back
    // by keepCurrent.
    const bool selected = current && current->isSelected();
    // The anchor is found before anything is removed, while the rows still sit where the operator
    // saw them.
    const std::optional<InView> anchor = firstInView(gone);

    removeEntries(gone);
    bool moved = false;
    const QList<ListEntry *> arrived = placeEntries(scan.files, moved);
    // The pictures of files changed in place are drawn anew.
    if (showVersions(scan.files))
        m_list->viewport()->update();
    // The current row and the scroll position are restored only when a row was removed, moved or
    // inserted.
    if (!gone.isEmpty() || moved || !arrived.isEmpty()) {
        keepCurrent(current, selected);
        if (anchor)
            keepInView(*anchor);
    }
    // With several new files, the one first in scan order is chosen, which is the topmost new row.
    if (m_filled && !arrived.isEmpty() && !m_list->selectionModel()->hasSelection()) {
        m_list->setCurrentItem(arrived.constFirst());
        m_list->scrollToItem(arrived.constFirst());
    }
    m_filled = true;
}

bool FolderList::showsJust(const QList<FolderScan::File> &files) const
{
    // For example, three rows and three files with the same paths in the same order give true; two
    // paths swapped give false.
    if (m_list->count() != files.size())
        return false;
    for (int row = 0; row < files.size(); ++row) {
        const ListEntry *entry = ListEntry::of(m_list->item(row));
        if (!entry || entry->path() != files.at(row).path)
            return false;
    }
    return true;
}

bool FolderList::showVersions(const QList<FolderScan::File> &files)
{
    bool changed = false;
    // Every row here must hold a ListEntry, which showsJust or placeEntries ensures; |= updates
    // every entry instead of stopping at the first change.
    for (int row = 0; row < files.size(); ++row)
        changed |= ListEntry::of(m_list->item(row))->setIdentity(files.at(row).identity);
    return changed;
}

QSet<QListWidgetItem *> FolderList::entriesGone(const QList<FolderScan::File> &files) const
{
    QSet<QString> listed;
    listed.reserve(files.size());
    for (const FolderScan::File &file : files)
        listed.insert(file.path);
    QSet<QListWidgetItem *> gone;
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        // An entry of another kind, or a second one of a file, has no place in the list as a scan fills it.
        const ListEntry *entry = ListEntry::of(item);
        // remove fails when a path is not listed or an earlier row already took it, so only the
        // first row of each path stays.
        if (!entry || !listed.remove(entry->path()))
            gone.insert(item);
    }
    return gone;
}

void FolderList::removeEntries(const QSet<QListWidgetItem *> &gone)
{
    // When every row goes, clear empties the list at once.
    if (gone.size() == m_list->count()) {
        m_list->clear();
        return;
    }
    for (QListWidgetItem *item : gone)
        delete item;
}

QList<ListEntry *> FolderList::placeEntries(const QList<FolderScan::File> &files, bool &moved)
{
    // This runs after removeEntries, so each row left is a ListEntry with its own path.
    QHash<QString, ListEntry *> listed;
    for (int row = 0; row < m_list->count(); ++row) {
        ListEntry *entry = ListEntry::of(m_list->item(row));
        listed.insert(entry->path(), entry);
    }
    QList<ListEntry *> arrived;
    for (int row = 0; row < files.size(); ++row) {
        const FolderScan::File &file = files.at(row);
        ListEntry *entry = listed.value(file.path);
        if (!entry) {
            entry = new ListEntry(file.path, file.identity, m_pictures);
            // Rows below shift down: with rows [a, c] and files [a, b, c], b goes in at row 1 and
            // c then already sits at row 2.
            m_list->insertItem(row, entry);
            arrived.append(entry);
        } else if (m_list->item(row) != entry) {
            // A file whose size changed takes another place in the order.
            m_list->insertItem(row, m_list->takeItem(m_list->row(entry)));
            moved = true;
        }
    }
    return arrived;
}

std::optional<FolderList::InView> FolderList::firstInView(const QSet<QListWidgetItem *> &gone) const
{
    const int height = m_list->viewport()->height();
    // The search starts at the row under the viewport's top-left corner; a row below 0 ends the
    // loop at once.
    for (int row = m_list->row(m_list->itemAt(0, 0)); row >= 0 && row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const int top = m_list->visualItemRect(item).top();
        // A row whose top is below the viewport is out of view, so no later row can be the anchor.
        if (top >= height)
            break;
        if (!gone.contains(item))
            return InView {item, row, top};
    }
    return std::nullopt;
}

void FolderList::keepCurrent(QListWidgetItem *current, bool selected)
{
    if (!current) {
        // The operator's entry went with its file: nothing takes its place.
        if (m_list->currentItem())
            m_list->setCurrentItem(nullptr);
        return;
    }
    // NoUpdate leaves the selection as it is, so an entry that was current but unselected stays
    // unselected.
    if (m_list->currentItem() != current || current->isSelected() != selected)
        m_list->setCurrentItem(current, selected ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::NoUpdate);
}

void FolderList::keepInView(const InView &anchor)
{
    QScrollBar *scrollBar = m_list->verticalScrollBar();
    // Per pixel, the anchor's top is brought back: it was at 40 and is now at 10, so the value
    // drops by 30; per item, it counts rows, so an anchor moved from row 5 to row 3 drops the
    // value by 2.
    if (m_list->verticalScrollMode() == QAbstractItemView::ScrollPerPixel)
        scrollBar->setValue(scrollBar->value() + m_list->visualItemRect(anchor.item).top() - anchor.top);
    else
        scrollBar->setValue(scrollBar->value() + m_list->row(anchor.item) - anchor.row);
}
