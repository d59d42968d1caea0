// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "beamtransfer.h"

namespace {
// Longer than a phone waits for its owner's tap (50 seconds), so that the phone's own refusal is what is told.
static_assert(BeamTransfer::defaultStallLimitMs >= 60 * 1000);
int stallLimit = BeamTransfer::defaultStallLimitMs;
} // namespace

BeamTransfer::BeamTransfer(const QString &device, QObject *parent) : QObject(parent), m_device(device)
{
    m_stallWatch.setSingleShot(true);
    connect(&m_stallWatch, &QTimer::timeout, this, [this] { fail(BeamFailure::stalled(m_device, stallLimit)); });
}

void BeamTransfer::fail(const BeamFailure &failure)
{
    if (m_ended)
        return;
    abort();
    end(failure);
}

int BeamTransfer::stallLimitMs()
{
    return stallLimit;
}

void BeamTransfer::setStallLimitForTesting(int milliseconds)
{
    stallLimit = milliseconds;
}

void BeamTransfer::madeProgress()
{
    if (!m_ended)
        m_stallWatch.start(stallLimit);
}

void BeamTransfer::end(const BeamFailure &failure)
{
    if (m_ended)
        return;
    m_ended = true;
    m_stallWatch.stop();
    Q_EMIT ended(failure);
}
