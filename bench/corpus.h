// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QString>
#include <QStringList>

// A folder of photos to measure on, and the files in it that the scanner lists, in its order.
struct PhotoSet
{
    QString title;
    QString folder;
    QStringList files;
    // Every photo carries a camera's preview.
    bool previews = false;
};

// What the photos of a store are: tiny ones, whose pictures cost almost nothing to make, so that the figures show
// the lists' own cost; or camera photos without previews (4000 x 3000 baseline JPEGs) whose thumbnails the desktop
// keeps, as a file manager or an earlier start leaves them.
enum class StorePhotos { Tiny, Camera };

// The photos the figures are taken on.
namespace Corpus {

// Writes the default corpus below root: photoCount camera-like 4000 x 3000 baseline JPEGs (quality 90) in one
// folder, the same photos with a camera's EXIF block and 160 x 120 preview in a second, and a few progressive
// 12-megapixel ones with some 1-megapixel ones in a third.
QList<PhotoSet> make(const QString &root, int photoCount);

// Writes photoCount photos into root/name/Documents and returns that folder. Camera photos get their normal
// thumbnails in the desktop's cache below cacheHome (what XDG_CACHE_HOME names). To keep the store quick to write, a
// few pictures are encoded once and written again under every name, each a file of its own (its own inode) with the
// same bytes; the camera pictures have less detail than the camera-like ones, to keep the store small.
QString makePhotoStore(
    const QString &root, const QString &name, int photoCount, StorePhotos photos, const QString &cacheHome);

// The photos already in folder.
PhotoSet adopt(const QString &folder);

} // namespace Corpus
