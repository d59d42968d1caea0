// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "windowtable.h"

#include "corpus.h"
#include "keystore.h"
#include "measure.h"
#include "moverecovery.h"
#include "routes.h"
#include "zrkserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QTextStream>
#include <QThread>

#include <iterator>

namespace {

// The screen the window is shown on, in logical pixels at every scale.
constexpr QSize logicalScreen(1280, 800);

// Marks a figure that was not taken or a goal that does not exist: withGoal prints such a figure
// as "none", and a goal equal to it drops the goal part of the cell. Comparisons against it are
// exact, so it must stay a value no real figure takes.
constexpr double notMeasured = -1;

// One probe's results, parsed from the child's output. An entries of -1 means the probe failed,
// and printFigures then prints "failed" instead of any figure.
struct Figures
{
    double startSeconds = notMeasured;
    double refreshSeconds = notMeasured;
    double arrivalSeconds = notMeasured;
    double peakMB = notMeasured;
    int entries = -1;
};

// What the window is held to: the refresh with nothing new and the peak memory at 7,000 photos on a high-density
// screen, and everything at 50,000 photos at scale 1. A photo shows within a second of its arrival, however many.
struct Goals
{
    // Only the arrival goal has a default, so any size and scale that goalsFor does not name is
    // still held to one second for an arrival.
    double startSeconds = notMeasured;
    double refreshSeconds = notMeasured;
    double arrivalSeconds = 1;
    double peakMB = notMeasured;
};

// For example, 7000 photos at scale 2 or more give no start goal, a 0.1 s refresh, a 1 s arrival
// and a 96 MB peak. 50000 photos count only at scale 1. Every other pair falls through to the
// defaults.
Goals goalsFor(int photos, int scale)
{
    if (photos == 7000 && scale >= 2)
        return {notMeasured, 0.1, 1, 96};
    if (photos == 50000 && scale == 1)
        return {4, 1, 1, 160};
    return {};
}

// Progress goes to stderr so that the table written to out stays clean, and endl flushes it so
// progress shows during long stores.
void progress(const QString &what)
{
    QTextStream(stderr) << what << Qt::endl;
}

// An offscreen screen of logicalScreen at that scale, as the platform plugin reads it.
QString writeScreen(const QString &root, int scale)
{
    // The file holds physical pixels, logical size times scale, with dpr 1. For example, scale 2
    // gives 2560x1600, and the QT_SCALE_FACTOR that probeIn sets brings that back to 1280x800
    // logical pixels. One file per scale is written once by run and reused by every store.
    const QString path = QStringLiteral("%1/screen-%2.json").arg(root).arg(scale);
    QFile file(path);
    const QByteArray json = QStringLiteral(R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": %1, )"
                                           R"("height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                                .arg(logicalScreen.width() * scale)
                                .arg(logicalScreen.height() * scale)
                                .toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size())
        qFatal("zrk-bench: cannot write the screen's description");
    return path;
}

// Runs the given build with --window-probe in a child process on the offscreen platform, with its
// own cache home and runtime folder. It reads back the five space-separated fields that probe
// prints, in the same order.
Figures probeIn(const QString &program, const QString &documents, const QString &cacheHome, const QString &screen,
    int scale, int rounds)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen);
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
    // The runtime folder sits beside the screen files and is made accessible to its owner only,
    // the permissions Qt expects of XDG_RUNTIME_DIR.
    const QString runtime = QFileInfo(screen).path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(
        program, {QStringLiteral("--window-probe"), documents, QStringLiteral("--rounds"), QString::number(rounds)});
    // -1 waits with no time limit. A crash, a non-zero exit or output of the wrong shape all count
    // as failure.
    const bool ran = child.waitForFinished(-1) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    const QList<QByteArray> fields = child.readAllStandardOutput().simplified().split(' ');
    // What the window says on the way (no session bus, a headless screen) is told only when it failed.
    if (!ran || fields.size() != 5) {
        QTextStream(stderr) << child.readAllStandardError();
        // Default Figures carry entries -1, which makes the row read "failed".
        return {};
    }
    // The peak arrives in KiB and is turned into 10^6-byte MB. For example, 100000 KiB gives 102.4
    // MB.
    return {fields.at(0).toDouble(), fields.at(1).toDouble(), fields.at(2).toDouble(),
        fields.at(3).toDouble() * 1024 / 1e6, fields.at(4).toInt()};
}

// The figure, and where it has a goal, the goal and whether it was met.
QString withGoal(double value, int decimals, double goal, const QString &unit)
{
    // For example, value 0.0834 with 3 decimals, goal 0.1 and unit " s" gives "0.083 s (<= 0.1 s
    // met)". The test uses the unrounded value.
    const QString figure = value == notMeasured ? QStringLiteral("none") : QString::number(value, 'f', decimals) + unit;
    if (goal == notMeasured)
        return figure;
    return QStringLiteral("%1 (<= %2%3 %4)")
        .arg(figure)
        .arg(goal)
        .arg(unit)
        .arg(value != notMeasured && value <= goal ? QStringLiteral("met") : QStringLiteral("MISSED"));
}

void printRow(QTextStream &out, const QStringList &columns)
{
    // A negative field width left-aligns each of the first five columns. Any further column is
    // appended unpadded, and trailing spaces are cut so that short rows end cleanly.
    const int widths[] = {20, 7, 22, 24, 22};
    QString row;
    for (qsizetype i = 0; i < columns.size(); ++i)
        row += i < qsizetype(std::size(widths)) ? QStringLiteral("%1 ").arg(columns.at(i), -widths[i]) : columns.at(i);
    while (row.endsWith(QLatin1Char(' ')))
        row.chop(1);
    out << row << Qt::endl;
}

void printFigures(QTextStream &out, const QString &label, const QString &build, const Figures &figures,
    const Goals &goals, int photos)
{
    // A failed probe still prints its label and build, so the table keeps one row per measurement.
    if (figures.entries < 0) {
        printRow(out, {label, build, QStringLiteral("failed")});
        return;
    }
    printRow(out,
        {label, build, withGoal(figures.startSeconds, 2, goals.startSeconds, QStringLiteral(" s")),
            withGoal(figures.refreshSeconds, 3, goals.refreshSeconds, QStringLiteral(" s")),
            withGoal(figures.arrivalSeconds, 2, goals.arrivalSeconds, QStringLiteral(" s")),
            withGoal(figures.peakMB, 1, goals.peakMB, QStringLiteral(" MB"))
                + (figures.entries == photos ? QString()
                                             : QStringLiteral("  NOTE: %1 entries listed").arg(figures.entries))});
}

// Any kind other than Tiny is named camera.
QString kindName(StorePhotos photos)
{
    return photos == StorePhotos::Tiny ? QStringLiteral("tiny") : QStringLiteral("camera");
}

// Every start first looks for moves that a power cut interrupted; with none there, this is its price.
double recoveryMs(const QString &documents, int rounds)
{
    // This sets the document folder for the whole process before timing. The result is the median
    // of rounds calls with nothing to recover.
    KeyStore::setDocumentFolderForTesting(documents);
    return medianMs({{[] { MoveRecovery::finishInterruptedMoves(); }, rounds}}).at(0);
}

// Runs the window's event loop until its Send list holds that many entries, for at most timeoutMs; whether it did.
bool listsPhotos(const ZRKServer &window, int photos, int timeoutMs)
{
    // Waits for an exact count, so the same loop serves both a list growing by one and a list
    // shrinking back. It polls in 5 ms slices.
    QElapsedTimer waited;
    waited.start();
    while (window.sendList->count() != photos && waited.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return window.sendList->count() == photos;
}

// A copy of a photo of the store written into its folder: seconds from its writing to its entry listed and drawn by
// the window following its folder. The copy goes again afterwards.
double arrivalSecondsOf(ZRKServer &window, const QString &documents)
{
    // The first entry's text is used as a photo path to copy from. The timer starts before the
    // copy is written, so the write is part of the figure.
    constexpr int timeoutMs = 10000;
    const int photos = window.sendList->count();
    const QString arrival = documents + QStringLiteral("/arrival.jpg");
    QFile photo(window.sendList->item(0)->text());
    if (!photo.open(QIODevice::ReadOnly))
        return notMeasured;
    const QByteArray bytes = photo.readAll();
    QElapsedTimer timer;
    timer.start();
    QFile copy(arrival);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size())
        return notMeasured;
    copy.close();
    // Being listed is not enough: the wait for drawing makes the figure include the new row's
    // picture.
    const bool listed = listsPhotos(window, photos + 1, timeoutMs);
    waitUntilDrawn(window);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(arrival);
    // Waits for the list to shrink back after the removal; this result is not used.
    listsPhotos(window, photos, timeoutMs);
    // A copy not listed within ten seconds yields notMeasured, not the elapsed time.
    return listed ? seconds : notMeasured;
}

} // namespace

namespace WindowTable {

// For each kind and photo count it writes one store, measures every scale with the before build
// (when given) and then this build, times recovery, and deletes the store. OtherLoad starts before
// any store is written, so its figure covers the whole run.
void run(const QString &root, const Options &options, QTextStream &out)
{
    const QString self = QCoreApplication::applicationFilePath();
    QList<QString> screens;
    for (int scale : options.scales)
        screens.append(writeScreen(root, scale));
    const OtherLoad otherLoad;
    out << Qt::endl
        << QStringLiteral("== The window over many photos, shown maximized on a %1x%2 offscreen screen: start, "
                          "refresh with nothing new (median of %3), a photo written into the folder until shown, and "
                          "the program's peak memory")
               .arg(logicalScreen.width())
               .arg(logicalScreen.height())
               .arg(options.rounds)
        << Qt::endl;
    printRow(out,
        {QStringLiteral("photos, screen scale"), QStringLiteral("build"), QStringLiteral("start"),
            QStringLiteral("refresh"), QStringLiteral("a photo arrives"), QStringLiteral("peak memory")});
    for (const StorePhotos kind : {StorePhotos::Tiny, StorePhotos::Camera}) {
        for (const int photos : options.photoCounts) {
            const QString name = QStringLiteral("%1-%2").arg(kindName(kind)).arg(photos);
            const QString storeRoot = root + QLatin1Char('/') + name;
            const QString cacheHome = storeRoot + QStringLiteral("/cache");
            progress(QStringLiteral("window: writing %1 %2 photos").arg(photos).arg(kindName(kind)));
            const QString documents = Corpus::makePhotoStore(root, name, photos, kind, cacheHome);
            for (qsizetype i = 0; i < options.scales.size(); ++i) {
                const int scale = options.scales.at(i);
                const QString label =
                    QStringLiteral("%1 %2 at %3").arg(QLocale::c().toString(photos), kindName(kind)).arg(scale);
                const Goals goals = goalsFor(photos, scale);
                const auto measure = [&](const QString &program, const QString &build) {
                    progress(QStringLiteral("  %1, %2").arg(label, build));
                    // Tiny photos are decoded as the window goes: no start finds what another one left the desktop.
                    if (kind == StorePhotos::Tiny)
                        QDir(cacheHome).removeRecursively();
                    const Figures figures =
                        probeIn(program, documents, cacheHome, screens.at(i), scale, options.rounds);
                    printFigures(out, label, build, figures, goals, photos);
                };
                if (!options.before.isEmpty())
                    measure(options.before, QStringLiteral("before"));
                // The build column stays empty when there is nothing to compare against.
                measure(self, options.before.isEmpty() ? QString() : QStringLiteral("after"));
            }
            printRow(out,
                {QString(), QString(),
                    QStringLiteral("finding no interrupted move at each start: %1 ms")
                        .arg(recoveryMs(documents, options.rounds), 0, 'f', 2)});
            // Only one store is on disk at a time.
            QDir(storeRoot).removeRecursively();
        }
    }
    out << QStringLiteral("(camera photos: 4000x3000 baseline JPEGs without previews, their desktop thumbnails "
                          "written beforehand; MB = 10^6 bytes; other processes kept %1 of %2 cores busy meanwhile)")
               .arg(otherLoad.cores(), 0, 'f', 2)
               .arg(QThread::idealThreadCount())
        << Qt::endl;
}

// This is the child side of probeIn. Start time runs from the caller's sinceStart to the first
// full drawing of the maximized window. Each refresh round clicks the button and waits for
// drawing, and the median is printed in seconds.
int probe(const QString &documents, const QElapsedTimer &sinceStart, int rounds)
{
    KeyStore::setDocumentFolderForTesting(documents);
    ZRKServer window;
    window.showMaximized();
    waitUntilDrawn(window);
    const double startSeconds = sinceStart.nsecsElapsed() / 1e9;
    const int photos = window.sendList->count();
    const QList<double> ms = medianMs({{[&] {
                                            window.refreshNewPhotosButton->click();
                                            waitUntilDrawn(window);
                                        },
        rounds}});
    // An arrival needs an existing entry to copy, so an empty store skips it.
    const double arrivalSeconds = photos > 0 ? arrivalSecondsOf(window, documents) : notMeasured;
    // The five fields and their order must match what probeIn parses.
    QTextStream(stdout) << startSeconds << ' ' << ms.at(0) / 1000 << ' ' << arrivalSeconds << ' ' << peakResidentKiB()
                        << ' ' << photos << Qt::endl;
    return 0;
}

} // namespace WindowTable
