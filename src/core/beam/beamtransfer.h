// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "beamfailure.h"

#include <QObject>
#include <QString>
#include <QTimer>

// One file on its way to one receiving device, by whichever link. It ends exactly once, in success or in a failure
// that says why; a transfer that makes no progress for the stall limit ends as a failure too. A phone asks its owner
// to accept the file and waits 50 seconds for the tap before it refuses, so the limit is well beyond that.
class BeamTransfer : public QObject
{
    Q_OBJECT
public:
    // device: the receiver as the operator knows it, for the reasons of a failure.
    BeamTransfer(const QString &device, QObject *parent);

    virtual void start(const QString &fileName) = 0;
    // Stops the transfer where it is and ends it with failure; nothing once it has ended.
    void fail(const BeamFailure &failure);

    static int stallLimitMs();
    static constexpr int defaultStallLimitMs = 2 * 60 * 1000;
    // Tests shorten the two minutes a transfer may go without progress.
    static void setStallLimitForTesting(int milliseconds);

Q_SIGNALS:
    void ended(const BeamFailure &failure);
    // The receiver has been offered the file and asks its owner to accept it; nothing has arrived yet.
    void awaitingAcceptance();
    // How much of the file has arrived, in per cent.
    void progressed(int percent);

protected:
    // Restarts the stall watch; start() calls it once too.
    void madeProgress();
    void end(const BeamFailure &failure);
    QString device() const { return m_device; }
    bool hasEnded() const { return m_ended; }
    // Stops the transfer, after a stall or when it fails from outside; end() follows.
    virtual void abort() = 0;

private:
    QString m_device;
    QTimer m_stallWatch;
    bool m_ended = false;
};
