// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fileidentity.h"

#include <QListWidgetItem>

// An entry of one of the window's lists: its text is the full path of its file, and it knows which version of that
// file it shows (the file's identity when it was listed), so that a list brought in line with its folder keeps the
// entries whose files did not change, and their pictures. The picture (Qt::DecorationRole) is the thumbnail of that
// version once made: an entry listed without it gets it from EntryPictures.
class ListEntry : public QListWidgetItem
{
public:
    static constexpr int entryType = UserType + 1;

    ListEntry(const QString &path, const FileIdentity &identity);

    // The entry, when item is one.
    static ListEntry *of(QListWidgetItem *item);

    QString path() const { return text(); }
    FileIdentity identity() const { return m_identity; }
    // The file changed in place: its picture is to be made again.
    void setIdentity(const FileIdentity &identity);

    bool hasPicture() const { return m_pictureMade; }
    // The thumbnail of the version it shows; a null one when the file is no picture. Entries that show no pictures at
    // all (key lists) are given one straight away.
    void setPicture(const QImage &thumbnail);

private:
    FileIdentity m_identity;
    bool m_pictureMade = false;
};
