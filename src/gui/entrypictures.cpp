// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "entrypictures.h"

#include "keystore.h"
#include "listentry.h"
#include "scanprogress.h"
#include "thumbnailcache.h"

#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <QtConcurrent/QtConcurrentMap>

EntryPictures::EntryPictures(QListWidget *list, ThumbnailCache &thumbnails) : m_list(list), m_thumbnails(thumbnails) { }

EntryPictures::~EntryPictures()
{
    for (Watcher *watcher : std::as_const(m_running)) {
        watcher->future().cancel();
        watcher->future().waitForFinished();
    }
}

void EntryPictures::makeMissing()
{
    QList<Version> wanted;
    for (int row = 0; row < m_list->count(); ++row) {
        ListEntry *entry = ListEntry::of(m_list->item(row));
        if (!entry || entry->hasPicture())
            continue;
        if (KeyStore::fileNameOf(entry->path()).contains(KeyStore::keyListPattern())) {
            entry->setPicture({});
            continue;
        }
        const Version version {entry->path(), entry->identity()};
        if (!m_inMaking.contains(version) && !m_made.contains(version)) {
            m_inMaking.insert(version);
            wanted.append(version);
        }
    }
    if (wanted.isEmpty())
        return;
    auto *watcher = new Watcher(this);
    connect(watcher, &Watcher::resultsReadyAt, this,
        [this, watcher](int begin, int end) { gather(watcher->future(), begin, end); });
    connect(watcher, &Watcher::finished, this, [this, watcher] { finished(watcher); });
    m_running.append(watcher);
    // Made at the screen's own pixels, so that they show sharp at their size whatever the scale.
    const qreal ratio = m_list->devicePixelRatioF();
    ThumbnailCache &thumbnails = m_thumbnails;
    // Decoding dominates, so it runs on every core; the entries are touched on this thread only.
    watcher->setFuture(QtConcurrent::mapped(std::move(wanted), [&thumbnails, ratio](const Version &version) {
        return Made {version, thumbnails.thumbnailOf(version.path, ratio)};
    }));
}

void EntryPictures::makeMissingAndWait(QWidget *window)
{
    makeMissing();
    if (!m_inMaking.isEmpty()) {
        ScanProgress progress(window, int(m_inMaking.size()));
        QEventLoop untilMade;
        m_progress = &progress;
        m_waiting = &untilMade;
        m_waitedFor = m_inMaking.size();
        // The window repaints meanwhile, but the operator's clicks and keys wait: no button runs in the middle.
        untilMade.exec(QEventLoop::ExcludeUserInputEvents);
        m_progress = nullptr;
        m_waiting = nullptr;
    }
    // The loop also ends when the application quits; the pictures are made all the same, as the callers expect.
    for (const Watcher *watcher : std::as_const(m_running)) {
        watcher->future().waitForFinished();
        gather(watcher->future(), 0, watcher->future().resultCount());
    }
    setOnEntries();
}

void EntryPictures::gather(const QFuture<Made> &made, int begin, int end)
{
    for (int i = begin; i < end; ++i) {
        const Made result = made.resultAt(i);
        m_inMaking.remove(result.version);
        m_made.insert(result.version, result.picture);
    }
    if (m_progress)
        m_progress->setFilesDone(int(m_waitedFor - m_inMaking.size()));
    if (m_waiting && m_inMaking.isEmpty())
        m_waiting->quit();
    // Pictures that come close together are set together, each set costing a walk over the list.
    if (!m_waiting && !m_settingScheduled) {
        m_settingScheduled = true;
        QTimer::singleShot(0, this, [this] {
            m_settingScheduled = false;
            setOnEntries();
        });
    }
}

void EntryPictures::finished(Watcher *watcher)
{
    // Every result was told before the end; what a wait already took is taken once more, which changes nothing.
    gather(watcher->future(), 0, watcher->future().resultCount());
    m_running.removeOne(watcher);
    watcher->deleteLater();
}

void EntryPictures::setOnEntries()
{
    if (m_made.isEmpty())
        return;
    for (int row = 0; row < m_list->count(); ++row) {
        ListEntry *entry = ListEntry::of(m_list->item(row));
        if (!entry || entry->hasPicture())
            continue;
        if (const auto made = m_made.constFind({entry->path(), entry->identity()}); made != m_made.cend())
            entry->setPicture(*made);
    }
    // A picture of a version that no entry shows any more is of no use.
    m_made.clear();
}
