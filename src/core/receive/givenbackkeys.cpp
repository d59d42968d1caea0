// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "givenbackkeys.h"

#include "giveback.h"

#include <QTimer>

GivenBackKeys::GivenBackKeys(QObject *parent) : QObject(parent)
{
    // In the order they came, and a stand has few at a time: one thread leaves the others' cores to the thumbnails.
    m_worker.setMaxThreadCount(1);
}

void GivenBackKeys::takeFromPhone(
    const QString &address, const QString &name, const QString &stagedPath, const QString &sentName)
{
    auto gathering = m_phones.find(address);
    if (gathering == m_phones.end()) {
        GiveBack *giveBack = startGiveBack(name);
        auto *timer = new QTimer(giveBack);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, address, giveBack] {
            m_phones.remove(address);
            giveBack->close();
        });
        gathering = m_phones.insert(address, {giveBack, timer});
    }
    gathering->gatherTimer->start(m_gatherTime);
    gathering->giveBack->take(stagedPath, sentName);
}

GiveBack *GivenBackKeys::startGiveBack(const QString &sender)
{
    auto *giveBack = new GiveBack(sender, m_photos, m_worker, this);
    connect(giveBack, &GiveBack::listWritten, this,
        [this, sender](const QString &path, int keys) { Q_EMIT listWritten(path, sender, keys); });
    connect(giveBack, &GiveBack::notAKey, this, [this, sender] { Q_EMIT notAKey(sender); });
    connect(giveBack, &GiveBack::listFailed, this,
        [this, sender](const QString &reason) { Q_EMIT listFailed(sender, reason); });
    return giveBack;
}
