// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "entrypictures.h"

#include "keystore.h"
#include "listentry.h"
#include "thumbnail.h"
#include "thumbnailcache.h"

#include <QListWidget>
#include <QtConcurrent/QtConcurrentMap>

#include <utility>

namespace {

// The drawing under way on this thread, if any.
thread_local const EntryPictures::Drawing *drawing = nullptr;

} // namespace

EntryPictures::Drawing::Drawing(Purpose purpose) : m_outer(std::exchange(drawing, this)), m_purpose(purpose) { }

EntryPictures::Drawing::~Drawing()
{
    drawing = m_outer;
}

EntryPictures::EntryPictures(QWidget *window, ThumbnailCache &thumbnails) : m_window(window), m_thumbnails(thumbnails)
{ }

EntryPictures::~EntryPictures()
{
    for (Watcher *watcher : std::as_const(m_running)) {
        watcher->future().cancel();
        watcher->future().waitForFinished();
    }
}

QVariant EntryPictures::pictureOf(const ListEntry &entry)
{
    if (!hasPicture(entry))
        return {};
    const qreal ratio = devicePixelRatioOf(entry);
    const auto shown = [](const QImage &picture) { return picture.isNull() ? QVariant() : QVariant(picture); };
    if (!drawing)
        return shown(m_thumbnails.thumbnailOf(entry.path(), entry.identity(), ratio));
    if (drawing->purpose() == Drawing::Measure)
        return placeholder(ratio);
    if (const std::optional<QImage> held = m_thumbnails.held(entry.identity(), ratio))
        return shown(*held);
    ask({entry.path(), entry.identity(), ratio}, entry.listWidget());
    return placeholder(ratio);
}

void EntryPictures::adopt(const ListEntry &entry, const QImage &picture)
{
    m_thumbnails.insert(entry.identity(), picture.devicePixelRatio(), picture);
}

bool EntryPictures::hasPicture(const ListEntry &entry)
{
    return !KeyStore::fileNameOf(entry.path()).contains(KeyStore::keyListPattern());
}

qreal EntryPictures::devicePixelRatioOf(const ListEntry &entry) const
{
    // Made at the screen's own pixels, so that they show sharp at their size whatever the scale.
    return entry.listWidget() ? entry.listWidget()->devicePixelRatioF() : m_window->devicePixelRatioF();
}

// A pixmap, so that drawing and measuring a row convert nothing.
QPixmap EntryPictures::placeholder(qreal devicePixelRatio)
{
    if (m_placeholder.isNull() || m_placeholder.devicePixelRatio() != devicePixelRatio) {
        m_placeholder = QPixmap(Thumbnail::pixelSize(devicePixelRatio));
        m_placeholder.fill(Qt::transparent);
        m_placeholder.setDevicePixelRatio(devicePixelRatio);
    }
    return m_placeholder;
}

void EntryPictures::ask(const Wanted &wanted, QAbstractItemView *view)
{
    if (view && !m_waiting.contains(view))
        m_waiting.append(view);
    if (m_inMaking.contains(wanted))
        return;
    m_inMaking.insert(wanted);
    m_wanted.append(wanted);
    // The rows drawn together are made together, once the drawing is done.
    if (m_wanted.size() == 1)
        QMetaObject::invokeMethod(this, &EntryPictures::startMaking, Qt::QueuedConnection);
}

void EntryPictures::startMaking()
{
    auto *watcher = new Watcher(this);
    connect(
        watcher, &Watcher::resultsReadyAt, this, [this, watcher](int begin, int end) { made(watcher, begin, end); });
    connect(watcher, &Watcher::finished, this, [this, watcher] { finished(watcher); });
    m_running.append(watcher);
    ThumbnailCache &thumbnails = m_thumbnails;
    // Decoding dominates, so it runs on every core; the pictures go into the memory of thumbnails, where the rows
    // drawn again find them.
    watcher->setFuture(QtConcurrent::mapped(std::exchange(m_wanted, {}), [&thumbnails](const Wanted &wanted) {
        thumbnails.thumbnailOf(wanted.path, wanted.version, wanted.devicePixelRatio);
        return wanted;
    }));
}

void EntryPictures::made(Watcher *watcher, int begin, int end)
{
    for (int i = begin; i < end; ++i)
        m_inMaking.remove(watcher->resultAt(i));
    // Rows still waiting for another picture ask for it again as they are drawn.
    for (const QPointer<QAbstractItemView> &view : std::exchange(m_waiting, {})) {
        if (view)
            view->viewport()->update();
    }
}

void EntryPictures::finished(Watcher *watcher)
{
    m_running.removeOne(watcher);
    watcher->deleteLater();
}
