// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "folderscan.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class EntryPictures;
class FolderWatch;
class ListEntry;
class QListWidget;
class QListWidgetItem;

// Keeps a list showing the files below the document folder whose names contain a pattern, as a scan lists them. Each
// update brings the list in line with a scan of the folder: the entries of files that went are removed, those of new
// files inserted at their place in the scan's order, and the entries of files that did not change are kept as they
// are, so that no file is read but for a picture drawn. The operator's current entry stays (it goes only with its
// file), and so do the rows in view; a file that arrives while nothing is selected is selected and scrolled into
// view.
class FolderList
{
public:
    // pictures gives the pictures of the list's entries; without it, entries have none. Every scan goes to watch.
    FolderList(QListWidget *list, const QString &pattern, EntryPictures *pictures, FolderWatch &watch);

    QString pattern() const { return m_pattern; }
    // Scans the folder afresh; returns the scan it brought the list in line with.
    FolderScan::Result update();
    // Brings the list in line with scan, a scan of the folder for the list's pattern.
    void update(const FolderScan::Result &scan);

private:
    // A row in view, and where its top edge was.
    struct InView
    {
        QListWidgetItem *item;
        int row;
        int top;
    };

    // Whether the list has an entry for each of the files and no other, in their order.
    bool showsJust(const QList<FolderScan::File> &files) const;
    // The entries show the files' versions now; whether one shows another.
    bool showVersions(const QList<FolderScan::File> &files);
    // The entries of files the scan did not list, and any second entry of one file.
    QSet<QListWidgetItem *> entriesGone(const QList<FolderScan::File> &files) const;
    void removeEntries(const QSet<QListWidgetItem *> &gone);
    // Puts an entry for every file at its place, and tells whether one had to move; returns the entries made.
    QList<ListEntry *> placeEntries(const QList<FolderScan::File> &files, bool &moved);
    // The topmost row in view that stays.
    std::optional<InView> firstInView(const QSet<QListWidgetItem *> &gone) const;
    void keepCurrent(QListWidgetItem *current, bool selected);
    // Scrolls so that the row is where it was.
    void keepInView(const InView &anchor);

    QListWidget *m_list;
    QString m_pattern;
    EntryPictures *m_pictures;
    FolderWatch &m_watch;
    bool m_filled = false;
};
