// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

// zrk-standday plays a day at the stand against the real window, over the tests' stand-in Bluetooth, with an operator
// who only taps the screen, and prints what it measured: keys beamed to another phone than the one tapped, the
// operator's taps per visitor, and how the window stands on its screen after a pile of notices. It ends with exit
// status 0 when the goals are met, 1 when not, 2 when it cannot run. Give the platform a phone's screen to play the day
// on a phone.
#include "beamtransfer.h"
#include "dayfigures.h"
#include "keystore.h"
#include "phonenetwork.h"
#include "qpeapplication.h"
#include "standday.h"
#include "testsupport.h"
#include "zrkserver.h"

#include <QCommandLineParser>
#include <QDir>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

namespace {

constexpr int defaultStallLimitMs = 3000;

// The value of a whole-number option, at least lowest; nullopt, after saying why, when it is not one.
std::optional<int> number(const QCommandLineParser &options, const QString &name, int lowest)
{
    bool ok = false;
    const int value = options.value(name).toInt(&ok);
    if (ok && value >= lowest)
        return value;
    qCritical("zrk-standday: --%s takes a whole number of at least %d", qPrintable(name), lowest);
    return std::nullopt;
}

// The window's debug lines (each key issued, each line of a key list checked) and the headless platform's notice that
// it has no window manager would bury the figures; warnings go on.
void dropChatter(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtDebugMsg || message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    qt_message_output(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    // The key store, the desktop's thumbnails and the runtime folder of the day, in a folder of its own.
    QTemporaryDir day;
    const QString documents = day.path() + QStringLiteral("/Documents");
    const QString runtime = day.path() + QStringLiteral("/runtime");
    if (!day.isValid() || !QDir().mkpath(documents) || !QDir().mkpath(runtime)
        || !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCritical("zrk-standday: no temporary folder: %s", qPrintable(day.errorString()));
        return 2;
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(day.path() + QStringLiteral("/cache")));
    qInstallMessageHandler(dropChatter);
    QPEApplication app(argc, argv, QPEApplication::GuiClient);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("Plays a day at the stand against the real window."));
    options.addHelpOption();
    options.addOptions({
        {QStringLiteral("visitors"), QStringLiteral("Visitors of the day."), QStringLiteral("n"),
            QStringLiteral("300")},
        {QStringLiteral("failing"), QStringLiteral("Visitors whose phones refuse, never answer or stall, in %."),
            QStringLiteral("percent"), QStringLiteral("15")},
        {QStringLiteral("returning"), QStringLiteral("Visitors who come back with their key, in %."),
            QStringLiteral("percent"), QStringLiteral("20")},
        {QStringLiteral("patience"), QStringLiteral("How long the operator waits for the window, in ms."),
            QStringLiteral("ms"), QStringLiteral("5000")},
        {QStringLiteral("stall-limit"), QStringLiteral("How long a beam may go without progress, in ms."),
            QStringLiteral("ms"), QString::number(defaultStallLimitMs)},
        {QStringLiteral("seed"), QStringLiteral("Seed of the day's chances."), QStringLiteral("n"),
            QStringLiteral("1")},
    });
    options.process(app);
    const std::optional<int> visitors = number(options, QStringLiteral("visitors"), 1);
    const std::optional<int> failing = number(options, QStringLiteral("failing"), 0);
    const std::optional<int> returning = number(options, QStringLiteral("returning"), 0);
    const std::optional<int> patience = number(options, QStringLiteral("patience"), 100);
    const std::optional<int> stallLimit = number(options, QStringLiteral("stall-limit"), 100);
    const std::optional<int> seed = number(options, QStringLiteral("seed"), 0);
    if (!visitors || !failing || !returning || !patience || !stallLimit || !seed || *failing > 100 || *returning > 100)
        return 2;

    KeyStore::setDocumentFolderForTesting(documents);
    // Before the window: Qt keeps its first connection to each bus.
    StandInBluetooth bluetooth;
    if (!bluetooth.error().isEmpty() || !bluetooth.addAdapter()) {
        qCritical("zrk-standday: the stand-in Bluetooth did not start: %s", qPrintable(bluetooth.error()));
        return 2;
    }
    // The device's hotspot, which phones reach, so that the device choice offers the QR code as at a stand.
    PhoneNetwork::setForTesting(
        PhoneNetwork::TestNetwork {{{QStringLiteral("wlan0"), QHostAddress(QHostAddress::LocalHost)}}, QString()});
    // A phone that never answers is given up on in seconds, not minutes, so that the day runs in minutes.
    BeamTransfer::setStallLimitForTesting(*stallLimit);

    ZRKServer window;
    window.showMaximized();
    if (!QTest::qWaitForWindowExposed(&window)) {
        qCritical("zrk-standday: the window did not show");
        return 2;
    }
    StandDay::Plan plan;
    plan.visitors = *visitors;
    plan.failingPercent = *failing;
    plan.returningPercent = *returning;
    plan.patience = std::chrono::milliseconds(*patience);
    plan.seed = quint32(*seed);
    DayFigures figures;
    StandDay stand(window, bluetooth, documents, plan, figures);
    QObject::connect(&stand, &StandDay::ended, &app, &QCoreApplication::quit);
    const QRect screen = window.screen()->geometry();
    QTextStream out(stdout);
    out << "A day at the stand: seed " << plan.seed << ", a screen of " << screen.width() << " x " << screen.height()
        << " at ratio " << window.screen()->devicePixelRatio() << ", the operator's patience " << *patience
        << " ms, beams given up after " << *stallLimit << " ms without progress" << Qt::endl;
    stand.start();
    app.exec();
    figures.print(out);
    return figures.goalsMet() ? 0 : 1;
}
