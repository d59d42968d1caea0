// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "fileidentity.h"

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>

class ListEntry;
class QAbstractItemView;
class QWidget;
class ThumbnailCache;

// The pictures of the window's list entries: each the thumbnail of the version of its file that its entry shows, at
// its list's device pixel ratio, held by the memory of thumbnails alone, so that entries hold no pixels and the rows
// far from the screen give theirs back as the memory lets the oldest go. A picture costs only once it is wanted:
// asked for while its row is drawn (in a Drawing), an entry answers at once, with its picture when it is in memory,
// else with a placeholder of its size while the picture is made on the worker threads and its row drawn again when
// it comes; asked otherwise, it answers with its picture, made then if need be. A key list gets no picture and is
// never opened for one: it is no image, and it may lie on a card too slow to wait for.
class EntryPictures : public QObject
{
    Q_OBJECT
public:
    // window gives the device pixel ratio of an entry in no list.
    EntryPictures(QWidget *window, ThumbnailCache &thumbnails);
    // Stops what was not started yet and waits for what runs: the thumbnails may go right after.
    ~EntryPictures() override;

    // While one lives, entries asked for their picture on this thread are being drawn (Paint: what is missing is
    // made meanwhile) or measured (Measure: every entry that can have a picture is measured with one, so that no
    // row changes its size when its picture comes).
    class Drawing
    {
    public:
        enum Purpose { Paint, Measure };
        explicit Drawing(Purpose purpose);
        ~Drawing();
        Drawing(const Drawing &) = delete;
        Drawing &operator=(const Drawing &) = delete;

        Purpose purpose() const { return m_purpose; }

    private:
        const Drawing *m_outer;
        Purpose m_purpose;
    };

    // The entry's picture as Qt::DecorationRole gives it: an image, or nothing when the file is no picture; while it
    // is drawn, the placeholder (a pixmap) until its picture is made.
    QVariant pictureOf(const ListEntry &entry);
    // The entry shows picture from now on, as if made for the version it shows: a photo issued as a key keeps its
    // picture.
    void adopt(const ListEntry &entry, const QImage &picture);

private:
    struct Wanted
    {
        QString path;
        FileIdentity version;
        qreal devicePixelRatio;
        bool operator==(const Wanted &other) const
        {
            return path == other.path && version == other.version && devicePixelRatio == other.devicePixelRatio;
        }
        friend size_t qHash(const Wanted &wanted, size_t seed)
        {
            return qHashMulti(seed, wanted.path, wanted.version, wanted.devicePixelRatio);
        }
    };
    using Watcher = QFutureWatcher<Wanted>;

    static bool hasPicture(const ListEntry &entry);
    qreal devicePixelRatioOf(const ListEntry &entry) const;
    QPixmap placeholder(qreal devicePixelRatio);
    void ask(const Wanted &wanted, QAbstractItemView *view);
    void startMaking();
    void made(Watcher *watcher, int begin, int end);
    void finished(Watcher *watcher);

    QWidget *m_window;
    ThumbnailCache &m_thumbnails;
    QPixmap m_placeholder;
    // Asked for and not started yet, and asked for and not made yet: no picture is asked for twice.
    QList<Wanted> m_wanted;
    QSet<Wanted> m_inMaking;
    QList<Watcher *> m_running;
    // The lists whose rows wait for a picture, to be drawn again when it comes.
    QList<QPointer<QAbstractItemView>> m_waiting;
};
