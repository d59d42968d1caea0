// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fileidentity.h"

#include <QListWidgetItem>

#include <utility>

class EntryPictures;

// An entry of one of the window's lists: its text is the full path of its file, and it knows which version of that
// file it shows (the file's identity when it was listed), so that a list brought in line with its folder keeps the
// entries whose files did not change. Its picture (Qt::DecorationRole) is the thumbnail of that version, which the
// entry does not hold: EntryPictures gives it whenever it is asked for.
class ListEntry : public QListWidgetItem
{
public:
    static constexpr int entryType = UserType + 1;

    // Without pictures, the entry has none (a key list's).
    ListEntry(const QString &path, const FileIdentity &identity, EntryPictures *pictures);

    // The entry, when item is one.
    static ListEntry *of(QListWidgetItem *item);

    QString path() const { return text(); }
    FileIdentity identity() const { return m_identity; }
    // The entry shows that version of its file, and its picture, from now on; whether that is another one.
    bool setIdentity(const FileIdentity &identity) { return std::exchange(m_identity, identity) != identity; }

    QVariant data(int role) const override;

private:
    FileIdentity m_identity;
    EntryPictures *m_pictures;
};
