// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "listentry.h"

#include <QImage>

ListEntry::ListEntry(const QString &path, const FileIdentity &identity)
    : QListWidgetItem(path, nullptr, entryType), m_identity(identity)
{ }

ListEntry *ListEntry::of(QListWidgetItem *item)
{
    return item && item->type() == entryType ? static_cast<ListEntry *>(item) : nullptr;
}

void ListEntry::setIdentity(const FileIdentity &identity)
{
    if (identity == m_identity)
        return;
    m_identity = identity;
    m_pictureMade = false;
}

void ListEntry::setPicture(const QImage &thumbnail)
{
    // The entry holds the remembered image itself, so that its pixels are held once, whatever the screen: a pixmap
    // made from it would keep a converted copy wherever the screen's format differs from the image's.
    setData(Qt::DecorationRole, thumbnail.isNull() ? QVariant() : QVariant(thumbnail));
    m_pictureMade = true;
}
