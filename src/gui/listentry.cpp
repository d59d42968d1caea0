// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "listentry.h"

#include "entrypictures.h"

// The entry has no list yet; entryType lets of tell it apart from other items.
ListEntry::ListEntry(const QString &path, const FileIdentity &identity, EntryPictures *pictures)
    : QListWidgetItem(path, nullptr, entryType), m_identity(identity), m_pictures(pictures)
{ }

ListEntry *ListEntry::of(QListWidgetItem *item)
{
    // The type is checked before the cast, so a null item or an item of any other type gives null.
    return item && item->type() == entryType ? static_cast<ListEntry *>(item) : nullptr;
}

QVariant ListEntry::data(int role) const
{
    // The picture is asked for on each request, not stored; without pictures the base item's data
    // is returned.
    if (role == Qt::DecorationRole && m_pictures)
        return m_pictures->pictureOf(*this);
    return QListWidgetItem::data(role);
}
