// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "beamfailure.h"

#include <QDBusError>

namespace {

// Joins the error's name and message as "name: message", or gives the name alone when the message
// is empty, as it is when obexd does not know why a session failed.
QString detailOf(const QDBusError &error)
{
    return error.message().isEmpty() ? error.name() : error.name() + QStringLiteral(": ") + error.message();
}

// Whole minutes only when the time is at least a minute and divides evenly into minutes, otherwise
// whole seconds rounded down: 120000 gives "2 minutes", 60000 gives "1 minute", 90000 gives "90
// seconds".
QString durationText(int milliseconds)
{
    constexpr int minute = 60 * 1000;
    if (milliseconds >= minute && milliseconds % minute == 0) {
        const int minutes = milliseconds / minute;
        return minutes == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutes);
    }
    const int seconds = milliseconds / 1000;
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

// Errors of the bus itself, where no answer came from the service at all, rather than obexd
// answering with a failure of its own.
bool obexdAbsent(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::ServiceUnknown:
    case QDBusError::NoReply:
    case QDBusError::Disconnected:
    case QDBusError::NoServer:
    case QDBusError::Timeout:
        return true;
    default:
        return false;
    }
}

} // namespace

BeamFailure BeamFailure::sessionNotOpened(const QString &device, const QDBusError &error)
{
    // The checks run in order and the first that matches wins: an unreachable service first, then
    // words in the message, matched without regard to case.
    const QString message = error.message();
    if (obexdAbsent(error))
        return {QStringLiteral("%1 was not reached: Bluetooth's file service (obexd) does not answer. Restart the "
                               "device, or install bluez-obexd.")
                    .arg(device),
            detailOf(error), QStringLiteral("Bluetooth's file service does not answer")};
    if (message.contains(QLatin1String("Connection refused"), Qt::CaseInsensitive))
        return {QStringLiteral("%1 answered but takes no files over Bluetooth now: ask the visitor to allow "
                               "receiving files, then beam again.")
                    .arg(device),
            detailOf(error), QStringLiteral("takes no files now")};
    // Both spellings are matched, so a message with either one reads as a cancelled connection.
    if (message.contains(QLatin1String("canceled"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("cancelled"), Qt::CaseInsensitive))
        return {QStringLiteral("The connection to %1 was cancelled: beam again, and accept on the phone if it asks.")
                    .arg(device),
            detailOf(error), QStringLiteral("connection cancelled")};
    // Any other error, including one whose message is empty, is read as the device not answering.
    return {QStringLiteral("%1 did not answer: is its Bluetooth on and visible?").arg(device), detailOf(error),
        QStringLiteral("did not answer")};
}

BeamFailure BeamFailure::fileNotSent(const QString &device, const QDBusError &error)
{
    return {QStringLiteral("The key could not be sent to %1: is its file still in the sent-keys folder?").arg(device),
        detailOf(error), QStringLiteral("key file not sent")};
}

BeamFailure BeamFailure::notAccepted(const QString &device)
{
    // obexd's status carries no reason, so the detail is the same fixed text for every device.
    return {QStringLiteral("%1 did not accept the key (declined, or not accepted within 50 seconds).").arg(device),
        QStringLiteral("Transfer status: error"), QStringLiteral("did not accept")};
}

BeamFailure BeamFailure::notTaken(const QString &device)
{
    return {QStringLiteral("%1 did not take the key.").arg(device), QStringLiteral("Transfer status: error"),
        QStringLiteral("did not take the key")};
}

BeamFailure BeamFailure::stalled(const QString &device, int milliseconds)
{
    const QString duration = durationText(milliseconds);
    // No system error lies behind a stall, so the detail stays empty; the same duration text
    // appears in the reason and the brief.
    return {QStringLiteral("Nothing arrived at %1 for %2.").arg(device, duration), QString(),
        QStringLiteral("nothing arrived for %1").arg(duration)};
}

BeamFailure BeamFailure::obexdEnded()
{
    return {QStringLiteral("Bluetooth file transfer stopped (obexd ended): beam again."),
        QStringLiteral("org.bluez.obex left the session bus"), QStringLiteral("Bluetooth's file service ended")};
}

BeamFailure BeamFailure::infraredFailed(const QString &tool)
{
    // tool, how obexftp ended, becomes the detail as it stands.
    return {QStringLiteral("No device took the key over infrared: hold the phone's infrared port facing this one, "
                           "then beam again."),
        tool, QStringLiteral("no device took it")};
}

BeamFailure BeamFailure::infraredCannotStart(const QString &tool)
{
    return {QStringLiteral("Infrared beaming does not work on this device: reinstall obexftp."), tool,
        QStringLiteral("infrared does not work here")};
}
