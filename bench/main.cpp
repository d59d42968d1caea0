// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "corpus.h"
#include "filemove.h"
#include "keystore.h"
#include "measure.h"
#include "movemarker.h"
#include "routes.h"
#include "windowtable.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

// The number of photos in each of the two camera folders of the generated corpus.
constexpr int defaultPhotoCount = 100;
// A refresh of the window that decodes many photos anew takes seconds.
constexpr int maxWindowRounds = 3;
// The slow route takes some 8 s a round on the default corpus.
constexpr int maxFullDecodeRounds = 3;
// As many keys as a list within the size bound holds: some 22 bytes a line.
constexpr int checkKeyCount = 45000;
// A visitor's list of blank lines that once froze the window for minutes.
constexpr qint64 overlongListBytes = 99000000;

// The targets the refresh and the check are held to.
constexpr double eighthScaleGoal = 1.0;
// The ratio goals are met at or below the goal. The memory, check and refusal goals are met only
// strictly below it.
constexpr double previewRefreshGoal = 0.01;
constexpr double nothingNewGoal = 0.002;
constexpr double fullDecodeOneCoreGoal = 0.15;
constexpr double fullDecodeAllCoresGoal = 0.08;
constexpr double vipsGoal = 0.4;
constexpr double memoryGoalMiB = 40;
constexpr double checkGoalMs = 150;
constexpr double refusalGoalMs = 1;

// Marks a figure that was not taken, because a route is missing or a probe failed; the printing
// code tests for it before showing anything.
constexpr double notMeasured = -1;

// The figures for one set: times in milliseconds and fault counts, each divided by the set's photo
// count.
struct SetFigures
{
    // The CPU the one-core rounds ran on, as OneCore reports it.
    int cpu = -1;
    // How many cores other processes kept busy over the whole measurement of the set.
    double otherLoad = 0;
    double refreshOneCore = notMeasured;
    double refreshAllCores = notMeasured;
    double eighthScale = notMeasured;
    double refreshFaults = notMeasured;
    double eighthScaleFaults = notMeasured;
    double fullDecodeOneCore = notMeasured;
    double fullDecodeAllCores = notMeasured;
    double vips = notMeasured;
    double memoryOneCore = notMeasured;
    double memoryAllCores = notMeasured;
    // Whether the refresh listed the set's files in the scanner's order, and how many entries got
    // a picture.
    Listing listing;
};

// Scratch space for the whole run: the window's empty key store, a tiny photo, the thumbnails vipsthumbnail writes.
class Scratch
{
public:
    // Everything below is made inside the temporary folder as soon as the Scratch is built, so
    // every measurement finds it.
    Scratch()
    {
        QDir(root()).mkpath(QStringLiteral("Documents"));
        QDir(root()).mkpath(QStringLiteral("vips"));
        QImage tiny(16, 16, QImage::Format_RGB32);
        tiny.fill(Qt::gray);
        tiny.save(tinyPhoto(), "jpeg");
    }
    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString documents() const { return root() + QStringLiteral("/Documents"); }
    QString vipsOutput() const { return root() + QStringLiteral("/vips"); }
    // Measures what starting a decoder costs, apart from decoding.
    QString tinyPhoto() const { return root() + QStringLiteral("/tiny.jpg"); }

private:
    // With its default settings it is removed, with its contents, when the Scratch is destroyed.
    QTemporaryDir m_dir;
};

// One stream on stdout is shared by every figure, so its buffered output stays in order. Progress
// goes to stderr, which leaves the memory probe's stdout holding a single number.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

void progress(const QString &what)
{
    QTextStream(stderr) << what << Qt::endl;
}

enum Cores { OneCoreOnly, AllCores };

// The peak memory growth of a first refresh, in a process that has done nothing else: memory that the allocator kept
// after earlier work would hide growth, and it keeps what a refresh frees for the next one.
double firstRefreshGrowthMiB(const QString &folder, Cores cores)
{
    // The probe is this same program, started again with --memory-probe.
    QProcess probe;
    // The probe's stderr passes through to ours; its stdout is kept so the figure can be read.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A first refresh decodes: it finds no thumbnail the desktop kept.
    forgetDesktopThumbnails();
    probe.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--memory-probe"), cores == OneCoreOnly ? QStringLiteral("one") : QStringLiteral("all"),
            folder});
    // Waits with no time limit. A crash or a non-zero exit gives no figure.
    if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return notMeasured;
    bool ok = false;
    // Any other text on the probe's stdout fails the parse and leaves the figure unmeasured.
    const double mib = probe.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? mib : notMeasured;
}

// The other side of firstRefreshGrowthMiB.
void probeMemory(const QString &folder, Cores cores)
{
    // A fresh scanner in a fresh process, so the growth counts everything the first refresh
    // allocates.
    ScannerRoute scanner;
    // Kept until the function returns, so it spans the refresh; for all cores it stays empty.
    std::optional<OneCore> oneCore;
    if (cores == OneCoreOnly)
        oneCore.emplace();
    out() << peakGrowthMiB([&] { scanner.refresh(folder); }) << Qt::endl;
}

// Times the refresh against djpeg and the full decode on one core, then against the full decode
// and vipsthumbnail on all cores, then takes the memory growth in child processes.
SetFigures measureSet(const PhotoSet &set, ScannerRoute &scanner, const Scratch &scratch, int rounds)
{
    SetFigures figures;
    const OtherLoad otherLoad;
    const double photos = set.files.size();
    // The full decode is slow, so its rounds are capped: asking for 5 rounds gives it 3.
    const int fullDecodeRounds = std::min(rounds, maxFullDecodeRounds);
    // As many copies of the tiny photo as the set has files. djpeg on these costs the same number
    // of process starts with almost no decoding.
    const QStringList tinyPhotos(set.files.size(), scratch.tinyPhoto());
    // A run on the tiny photo shows whether djpeg can run at all; if it cannot, its figures stay
    // unmeasured. vipsthumbnail is tested the same way.
    const bool haveDjpeg = djpegEighthScale({scratch.tinyPhoto()});
    const bool haveVips = vipsThumbnails({scratch.tinyPhoto()}, scratch.vipsOutput());
    const auto refresh = [&] { scanner.refresh(set.folder); };
    // Each timed refresh round runs this first; without it, every refresh after the first would
    // find its thumbnails remembered.
    const auto forget = [&] { scanner.forgetThumbnails(); };
    const auto fullDecode = [&] { fullDecodeThumbnails(set.files); };

    // The first refresh reads the files into the page cache and starts the pool threads.
    refresh();
    // The listing comes from the warm-up refresh, before any timing.
    figures.listing = scanner.listing(set.files);
    {
        const OneCore oneCore;
        figures.cpu = oneCore.cpu();
        progress(QStringLiteral("  one core"));
        // Every refresh timed here is a cold one: the window remembers no thumbnail yet.
        QList<TimedWork> works {{refresh, rounds, forget}, {fullDecode, fullDecodeRounds}};
        if (haveDjpeg) {
            works.append({[&] { djpegEighthScale(set.files); }, rounds});
            works.append({[&] { djpegEighthScale(tinyPhotos); }, rounds});
        }
        // One median per work, in the order the works were added, so indices 2 and 3 exist only
        // when djpeg was found.
        const QList<double> ms = medianMs(works);
        figures.refreshOneCore = ms.at(0) / photos;
        figures.fullDecodeOneCore = ms.at(1) / photos;
        if (haveDjpeg)
            figures.eighthScale = (ms.at(2) - ms.at(3)) / photos;
        // Faults are counted on one more round of each, the refresh a cold one again.
        forget();
        // The refresh runs in this process, so its own faults are counted. djpeg runs in child
        // processes, so its faults are read from the children.
        figures.refreshFaults = pageFaultsDuring(refresh).own / photos;
        if (haveDjpeg) {
            const qint64 tinyFaults = pageFaultsDuring([&] { djpegEighthScale(tinyPhotos); }).children;
            const qint64 allFaults = pageFaultsDuring([&] { djpegEighthScale(set.files); }).children;
            // The faults of starting djpeg on the tiny photos are taken off, as with the time.
            figures.eighthScaleFaults = (allFaults - tinyFaults) / photos;
        }
    }
    progress(QStringLiteral("  all cores"));
    // Qt scales and converts large images on several threads, so the old route gains from more cores too.
    QList<TimedWork> works {{refresh, rounds, forget}, {fullDecode, fullDecodeRounds}};
    if (haveVips)
        works.append({[&] { vipsThumbnails(set.files, scratch.vipsOutput()); }, rounds});
    // Index 2 exists only when vipsthumbnail ran.
    const QList<double> ms = medianMs(works);
    figures.refreshAllCores = ms.at(0) / photos;
    figures.fullDecodeAllCores = ms.at(1) / photos;
    if (haveVips)
        figures.vips = ms.at(2) / photos;
    // Taken after all the timing, each in a new child process.
    figures.memoryOneCore = firstRefreshGrowthMiB(set.folder, OneCoreOnly);
    figures.memoryAllCores = firstRefreshGrowthMiB(set.folder, AllCores);
    // Read at the end, so it covers every measurement of the set.
    figures.otherLoad = otherLoad.cores();
    return figures;
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

void printRow(const QString &label, const QString &value, const QString &ratio = {}, const QString &goal = {})
{
    // The label is left-aligned in 56 characters and the value right-aligned in 16, so the columns
    // line up.
    QString row = QStringLiteral("%1 %2").arg(label, -56).arg(value, 16);
    // The ratio and goal are added only when there is a goal, so a heading row passes "goal" to
    // show the column names.
    if (!goal.isEmpty())
        row += QStringLiteral(" %1  %2").arg(ratio, 6).arg(goal);
    out() << row << Qt::endl;
}

QString msPerPhoto(double ms)
{
    return QStringLiteral("%1 ms/photo").arg(ms, 0, 'f', 2);
}

// A route the refresh is compared with: its own cost and the refresh's share of it.
void printComparison(const QString &label, double refresh, double route, double goal)
{
    if (route == notMeasured) {
        printRow(label, QStringLiteral("not installed"));
        return;
    }
    // Met when the ratio is at or below the goal: a refresh of 0.9 ms against a full decode of 12
    // ms gives 0.075, under the 0.15 goal.
    const double ratio = refresh / route;
    printRow(label, msPerPhoto(route), QString::number(ratio, 'f', 3),
        QStringLiteral("<= %1  %2").arg(goal, 0, 'f', 2).arg(verdict(ratio <= goal)));
}

void printMemory(const QString &label, double mib, double goalMiB = memoryGoalMiB)
{
    if (mib == notMeasured) {
        printRow(label, QStringLiteral("unavailable"));
        return;
    }
    // Met only strictly below the goal. Memory has no ratio column.
    printRow(label, QStringLiteral("%1 MiB").arg(mib, 0, 'f', 1), {},
        QStringLiteral("<  %1  %2").arg(goalMiB).arg(verdict(mib < goalMiB)));
}

void printListing(const PhotoSet &set, const Listing &listing)
{
    printRow(QStringLiteral("entries: the %1 files in the scanner's order").arg(set.files.size()),
        listing.sameEntries ? QStringLiteral("yes") : QStringLiteral("NO"));
    printRow(QStringLiteral("entries with a 33x22 picture"),
        QStringLiteral("%1 of %2").arg(listing.pictures).arg(set.files.size()));
}

void printSet(const PhotoSet &set, const SetFigures &figures, int rounds)
{
    out() << Qt::endl << "== " << set.title << Qt::endl;
    printRow(QStringLiteral("route (ratio = refresh / route; one core = CPU %1)").arg(figures.cpu),
        QStringLiteral("cost"), QStringLiteral("ratio"), QStringLiteral("goal"));
    printRow(QStringLiteral("refresh of the Send list, one core"), msPerPhoto(figures.refreshOneCore));
    printComparison(QStringLiteral("  1/8-scale decode floor, djpeg -scale 1/8 (one core)"), figures.refreshOneCore,
        figures.eighthScale, eighthScaleGoal);
    printRow(QStringLiteral("page faults per photo: the refresh / djpeg (less its start)"),
        QStringLiteral("%1 / %2").arg(figures.refreshFaults, 0, 'f', 0).arg(figures.eighthScaleFaults, 0, 'f', 0));
    printComparison(QStringLiteral("  full decode, QPixmap::load + smooth scale (one core)"), figures.refreshOneCore,
        figures.fullDecodeOneCore, fullDecodeOneCoreGoal);
    printRow(QStringLiteral("refresh of the Send list, all %1 cores").arg(QThread::idealThreadCount()),
        msPerPhoto(figures.refreshAllCores));
    printComparison(QStringLiteral("  full decode, QPixmap::load + smooth scale (all cores)"), figures.refreshAllCores,
        figures.fullDecodeAllCores, fullDecodeAllCoresGoal);
    printComparison(QStringLiteral("  vipsthumbnail --size 33x22! (one process, all cores)"), figures.refreshAllCores,
        figures.vips, vipsGoal);
    printMemory(QStringLiteral("peak memory growth, first refresh in a process, one core"), figures.memoryOneCore);
    printMemory(QStringLiteral("peak memory growth, first refresh in a process, all cores"), figures.memoryAllCores);
    printListing(set, figures.listing);
    if (figures.listing.pictures < set.files.size())
        out() << "NOTE: the refresh made fewer pictures than there are photos, so its ratios compare unequal work."
              << Qt::endl;
    out() << QStringLiteral("(median of %1 rounds, full decode of %2; files in the page cache; djpeg less its process "
                            "start; other processes kept %3 of %4 cores busy meanwhile)")
                 .arg(rounds)
                 .arg(std::min(rounds, maxFullDecodeRounds))
                 .arg(figures.otherLoad, 0, 'f', 2)
                 .arg(QThread::idealThreadCount())
          << Qt::endl;
}

// The positive numbers in a comma-separated list.
QList<int> numbersOf(const QString &list)
{
    QList<int> numbers;
    // Items that are not numbers become 0 and are dropped along with any other number below 1:
    // "7000, x,0,50000" gives 7000 and 50000, and "0" gives an empty list.
    for (const QString &item : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (const int number = item.trimmed().toInt(); number > 0)
            numbers.append(number);
    }
    return numbers;
}

// Installed while the key list is checked, so debug output costs nothing to print.
void discardMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

// Camera photos with previews: a cold refresh, which reads the previews, and one with nothing new, which reads
// nothing, against the full decode of the same files.
void measurePreviewSet(const PhotoSet &set, ScannerRoute &scanner, int rounds)
{
    progress(QStringLiteral("  cold and with nothing new, all cores"));
    const OtherLoad otherLoad;
    const double photos = set.files.size();
    // Forgets first, so the first refresh here reads the previews and not thumbnails kept from an
    // earlier set.
    scanner.forgetThumbnails();
    scanner.refresh(set.folder);
    const Listing listing = scanner.listing(set.files);
    const auto refresh = [&] { scanner.refresh(set.folder); };
    // Three works: cold refreshes, each after a forget; refreshes with nothing new, with no
    // forget, so each finds what was remembered before; and the full decode, with its rounds
    // capped.
    const QList<double> ms = medianMs({{refresh, rounds, [&] { scanner.forgetThumbnails(); }}, {refresh, rounds},
        {[&] { fullDecodeThumbnails(set.files); }, std::min(rounds, maxFullDecodeRounds)}});
    const double cold = ms.at(0) / photos;
    const double nothingNew = ms.at(1) / photos;
    const double fullDecode = ms.at(2) / photos;

    out() << Qt::endl << "== " << set.title << Qt::endl;
    printRow(QStringLiteral("route (ratio = refresh / route)"), QStringLiteral("cost"), QStringLiteral("ratio"),
        QStringLiteral("goal"));
    printRow(QStringLiteral("full decode, QPixmap::load + smooth scale (all cores)"), msPerPhoto(fullDecode));
    const auto ratioRow = [&](const QString &label, double refresh, double goal) {
        // Both refreshes are compared with the full decode of the same files. The ratio gets four
        // decimals because the goals are 0.01 and 0.002.
        const double ratio = refresh / fullDecode;
        printRow(label, QStringLiteral("%1 ms/photo").arg(refresh, 0, 'f', 3), QString::number(ratio, 'f', 4),
            QStringLiteral("<= %1  %2").arg(goal).arg(verdict(ratio <= goal)));
    };
    ratioRow(QStringLiteral("  cold refresh, from the previews (all %1 cores)").arg(QThread::idealThreadCount()), cold,
        previewRefreshGoal);
    ratioRow(QStringLiteral("  refresh with nothing new (all cores)"), nothingNew, nothingNewGoal);
    printListing(set, listing);
    out() << QStringLiteral("(median of %1 rounds, full decode of %2; files in the page cache; other processes kept %3 "
                            "of %4 cores busy meanwhile)")
                 .arg(rounds)
                 .arg(std::min(rounds, maxFullDecodeRounds))
                 .arg(otherLoad.cores(), 0, 'f', 2)
                 .arg(QThread::idealThreadCount())
          << Qt::endl;
}

// Refused from its size alone, however many keys were issued.
void measureOverlongList(const Scratch &scratch, const KeyListFixture &fixture, double checkMs, int rounds)
{
    progress(QStringLiteral("key list over the size bound"));
    const QString path = scratch.root() + QStringLiteral("/blank-lines.list");
    QFile list(path);
    // If the file cannot be opened, the section is skipped and nothing is printed.
    if (!list.open(QIODevice::WriteOnly))
        return;
    const QByteArray blankLines(1024 * 1024, '\n');
    // Written in 1 MiB pieces, the last one shorter: 99000000 bytes are 94 whole pieces and then
    // 433856 bytes.
    for (qint64 left = overlongListBytes; left > 0; left -= blankLines.size())
        list.write(blankLines.constData(), std::min(left, qint64(blankLines.size())));
    list.close();
    // Both fixtures share the list, one with no issued keys and one with all of them; each must be
    // refused as TooLong.
    const KeyListFixture alone {{}, path};
    const KeyListFixture withKeys {fixture.issuedKeyPaths, path};
    // Each is checked once before timing, and the verdict row shows the outcome.
    const bool refused = checkKeyList(alone, true).outcome == KeyListVerdict::TooLong
        && checkKeyList(withKeys, true).outcome == KeyListVerdict::TooLong;
    const QList<double> ms =
        medianMs({{[&] { checkKeyList(alone, true); }, rounds}, {[&] { checkKeyList(withKeys, true); }, rounds}});
    QFile::remove(path);

    out() << Qt::endl
          << QStringLiteral("== Key list of %1 MB of blank lines, over the %2 MiB bound (median of %3 rounds)")
                 .arg(overlongListBytes / 1e6, 0, 'f', 1)
                 .arg(KeyListCheck::maxListBytes / 1048576)
                 .arg(rounds)
          << Qt::endl;
    printRow(QStringLiteral("route (ratio = refusal / check of the list above)"), QStringLiteral("cost"),
        QStringLiteral("ratio"), QStringLiteral("goal"));
    const QStringList labels {QStringLiteral("refused: open, size, verdict"),
        QStringLiteral("the same against %1 issued keys").arg(fixture.issuedKeyPaths.size())};
    for (qsizetype i = 0; i < labels.size(); ++i)
        printRow(labels.at(i), QStringLiteral("%1 ms").arg(ms.at(i), 0, 'f', 3),
            QString::number(ms.at(i) / checkMs, 'f', 4),
            QStringLiteral("<  %1 ms  %2").arg(refusalGoalMs).arg(verdict(ms.at(i) < refusalGoalMs)));
    printRow(QStringLiteral("verdict"), refused ? QStringLiteral("Key list too long.") : QStringLiteral("WRONG"));
}

void measureCheck(const Scratch &scratch, int rounds)
{
    progress(QStringLiteral("key list check"));
    // A list of 45000 lines and as many issued keys, written below the scratch root.
    const KeyListFixture fixture = writeKeyList(scratch.root(), checkKeyCount);
    // Checked once before timing, while the default message handler is still in place; a list of
    // valid lines should win the prize.
    const bool prize = checkKeyList(fixture, false).outcome == KeyListVerdict::Prize;
    // Debug lines would measure the terminal; they go nowhere instead.
    const QtMessageHandler previous = qInstallMessageHandler(discardMessage);
    // The second work passes true, which gives the per-line debug line. Its median is the check
    // time the refusal is compared with.
    const QList<double> ms =
        medianMs({{[&] { checkKeyList(fixture, false); }, rounds}, {[&] { checkKeyList(fixture, true); }, rounds}});

    out() << Qt::endl
          << QStringLiteral("== Key list check: %1 lines (%2 KiB) against %1 issued keys, every line valid, every "
                            "photo looked at (median of %3 rounds)")
                 .arg(checkKeyCount)
                 .arg(QFileInfo(fixture.listPath).size() / 1024)
                 .arg(rounds)
          << Qt::endl;
    const QStringList labels {
        QStringLiteral("no per-line callback"), QStringLiteral("one qDebug line per line read, into a no-op handler")};
    for (qsizetype i = 0; i < labels.size(); ++i)
        printRow(labels.at(i), QStringLiteral("%1 ms").arg(ms.at(i), 0, 'f', 1), {},
            QStringLiteral("<  %1  %2").arg(checkGoalMs).arg(verdict(ms.at(i) < checkGoalMs)));
    printRow(QStringLiteral("verdict"), prize ? QStringLiteral("prize") : QStringLiteral("WRONG"));
    // Runs while the no-op handler is still installed; the previous handler comes back only after
    // it.
    measureOverlongList(scratch, fixture, ms.at(1), rounds);
    qInstallMessageHandler(previous);
}

dev_t deviceOf(const QString &path)
{
    struct stat status;
    // Gives 0 when stat fails, so two folders that both fail compare equal and count as one file
    // system.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_dev : 0;
}

// One photo moved there and back, the program's way and Qt's way, so that the price of never losing it shows: a
// copy to another file system is flushed to the disk, and so is the folder it lands in, before the original goes.
void measureMoves(const QString &photo, const Scratch &scratch, const QString &otherFileSystem, int rounds)
{
    progress(QStringLiteral("moves"));
    const QString here = scratch.root() + QStringLiteral("/move.jpg");
    const QString near = scratch.documents() + QStringLiteral("/move.jpg");
    // A new folder on the other file system, removed with its contents when the function returns.
    QTemporaryDir elsewhere(otherFileSystem + QStringLiteral("/zrk-bench-XXXXXX"));
    const QString far = elsewhere.path() + QStringLiteral("/move.jpg");
    // The folder must exist and sit on a different device from the scratch folder; otherwise only
    // the move within one file system is timed.
    const bool haveOtherFileSystem = elsewhere.isValid() && deviceOf(elsewhere.path()) != deviceOf(scratch.root());
    // The photo is copied into the scratch root first, so the moves never touch the set's own
    // file.
    if (!QFile::copy(photo, here))
        return;
    const auto thereAndBack = [&here](const QString &there, const std::function<bool(QString, QString)> &move) {
        // Each round ends with the photo back at here, so every round starts the same way.
        if (!move(here, there) || !move(there, here))
            qFatal("zrk-bench: a move failed");
    };
    // Only whether the program's move succeeded is used.
    const auto program = [](const QString &from, const QString &to) { return FileMove::move(from, to).moved; };
    const auto qt = [](const QString &from, const QString &to) { return QFile::rename(from, to); };
    QList<TimedWork> works {{[&] { thereAndBack(near, program); }, rounds}};
    if (haveOtherFileSystem) {
        works.append({[&] { thereAndBack(far, program); }, rounds});
        works.append({[&] { thereAndBack(far, qt); }, rounds});
    }
    // Index 0 is the move within one file system; indices 1 and 2 exist only when there is another
    // file system.
    const QList<double> ms = medianMs(works);

    out() << Qt::endl
          << QStringLiteral("== Moving one %1 MB photo (per move, the mean of there and back; median of %2 rounds)")
                 .arg(QFileInfo(here).size() / 1e6, 0, 'f', 1)
                 .arg(rounds)
          << Qt::endl;
    printRow(QStringLiteral("route (ratio = the program's move / Qt's rename)"), QStringLiteral("cost"),
        QStringLiteral("ratio"), QStringLiteral("goal"));
    // Halved because each round is two moves.
    printRow(QStringLiteral("within one file system: a rename"), QStringLiteral("%1 ms").arg(ms.at(0) / 2, 0, 'f', 3));
    if (!haveOtherFileSystem) {
        printRow(QStringLiteral("to %1").arg(otherFileSystem), QStringLiteral("no other file system"));
        return;
    }
    // The ratio is the program's move over Qt's rename; there is no goal, so the column reads
    // "none".
    printRow(QStringLiteral("to %1 and back: copy, flushes, then remove").arg(otherFileSystem),
        QStringLiteral("%1 ms").arg(ms.at(1) / 2, 0, 'f', 2), QString::number(ms.at(1) / ms.at(2), 'f', 2),
        QStringLiteral("none"));
    printRow(QStringLiteral("  QFile::rename: copy and remove, nothing flushed"),
        QStringLiteral("%1 ms").arg(ms.at(2) / 2, 0, 'f', 2));
}

// A photo of that many MiB: a small JPEG, then bytes of no picture, so that its thumbnail costs little and every byte
// is on the disk.
bool writeLargePhoto(const QString &path, int mebibytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The picture part is a small JPEG, so making its thumbnail costs little however large the
    // file is.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QBuffer jpeg;
    jpeg.open(QIODevice::WriteOnly);
    picture.save(&jpeg, "jpeg");
    QByteArray filler(1024 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same filler bytes on every run.
    QRandomGenerator generator(11);
    generator.fillRange(reinterpret_cast<quint32 *>(filler.data()), filler.size() / sizeof(quint32));
    bool written = file.write(jpeg.data()) == jpeg.data().size();
    // The file totals exactly the MiB asked for, JPEG included: for 1 MiB after a 700-byte JPEG,
    // one write of 1048576 - 700 = 1047876 bytes.
    for (qint64 left = qint64(mebibytes) * 1024 * 1024 - jpeg.data().size(); written && left > 0; left -= filler.size())
        written = file.write(filler.constData(), std::min<qint64>(left, filler.size())) > 0;
    // flush hands Qt's buffer to the file before the size is read back and the file is copied.
    return written && file.flush();
}

// The start over a key store whose one large photo is named by planted move markers that give its true size and a
// wrong checksum, their targets either issued keys' photos or a whole copy of the photo: what a forged marker can
// make the operator wait.
void measurePlantedMarkers(const Scratch &scratch, int photoMiB, int rounds)
{
    constexpr int keyCount = 20;
    const QString documents = scratch.root() + QStringLiteral("/planted/Documents");
    // The key store moves to a folder of its own below the scratch root, so the keys and markers
    // stay out of the window's empty store. It is set back at the end.
    KeyStore::setDocumentFolderForTesting(documents);
    QDir().mkpath(KeyStore::sentKeysFolder());
    const QString photo = documents + QStringLiteral("/large.jpg");
    progress(QStringLiteral("planted markers: writing a %1 MiB photo and a copy of it").arg(photoMiB));
    QImage keyPicture(64, 48, QImage::Format_RGB32);
    keyPicture.fill(Qt::darkYellow);
    // Keys 1 to 20 each get a small photo in the sent keys folder; key 0 is kept for the copy of
    // the large photo.
    for (int key = 1; key <= keyCount; ++key)
        keyPicture.save(KeyStore::sentPath(KeyStore::keyName(key)), "jpeg");
    const QString copyName = KeyStore::keyName(0);
    // If either write fails, a message goes to stderr and the section is skipped.
    if (!writeLargePhoto(photo, photoMiB) || !QFile::copy(photo, KeyStore::sentPath(copyName))) {
        progress(QStringLiteral("zrk-bench: cannot write the large photo"));
        return;
    }
    const QByteArray source = QFile::encodeName(photo);
    const qint64 size = QFileInfo(photo).size();
    // A SHA-256 of unrelated text, so no marker's checksum matches the photo.
    const QByteArray wrongChecksum = QCryptographicHash::hash("another photo", QCryptographicHash::Sha256);
    // Returns the preparation for one row. It puts the photo back if it is gone, then writes that
    // many markers, numbered from 1 and rewritten every round.
    const auto plant = [&](int markers, bool namingTheCopy) {
        // Captures by value, as the row's count and flag must outlive this call.
        return [=] {
            // A marker beside a whole copy rightly finishes the move, which takes the photo away: it comes back, so
            // that every round finds the two alike.
            if (!QFileInfo::exists(photo) && !QFile::copy(KeyStore::sentPath(copyName), photo))
                qFatal("zrk-bench: cannot put the large photo back");
            for (int marker = 1; marker <= markers; ++marker) {
                // The target is a different key's photo for each marker, or the copy for all of
                // them.
                const QByteArray target = QFile::encodeName(namingTheCopy ? copyName : KeyStore::keyName(marker));
                QFile file(KeyStore::sentKeysFolder() + QStringLiteral("/.zrk-moving-bench%1").arg(marker));
                // Each marker records the large photo as its source, its target, the photo's true
                // size and the wrong checksum.
                if (!file.open(QIODevice::WriteOnly)
                    || !file.write(MoveMarker {source, target, size, wrongChecksum}.encoded()))
                    qFatal("zrk-bench: cannot plant a marker");
            }
        };
    };
    // Stays true only if every start listed what was expected.
    bool listed = true;
    // A marker beside the whole copy finishes the move: the photo is listed once, as a key.
    const auto startListing = [&](int photos) {
        // The expected photo count is copied in, while listed is shared by every round.
        return [&listed, photos] {
            bool roundListed = false;
            // Given the photos and the 21 keys the window should list; roundListed reports whether
            // it did.
            startUpSeconds(photos, keyCount + 1, roundListed);
            listed = listed && roundListed;
        };
    };
    // The first start writes the desktop's thumbnails and reads the files into the page cache.
    startListing(1)();
    const OtherLoad otherLoad;
    struct Row
    {
        int markers;
        bool namingTheCopy;
        QString label;
    };
    // The first row is the baseline that the extra time of every other row is measured from.
    const QList<Row> rows {{0, false, QStringLiteral("no marker")},
        {1, false, QStringLiteral("1 marker, its target an issued key's photo")},
        {keyCount, false, QStringLiteral("%1 markers, each naming another key's photo").arg(keyCount)},
        {1, true, QStringLiteral("1 marker, its target a whole copy of the photo")},
        {keyCount, true, QStringLiteral("%1 markers, all naming that copy").arg(keyCount)}};
    QList<TimedWork> works;
    for (const Row &row : rows)
        works.append({startListing(row.namingTheCopy ? 0 : 1), rounds, plant(row.markers, row.namingTheCopy)});
    const QList<double> ms = medianMs(works);

    out() << Qt::endl
          << QStringLiteral("== Start-up with move markers planted beside a %1 MiB photo: its true size, a wrong "
                            "checksum (median of %2 rounds)")
                 .arg(photoMiB)
                 .arg(rounds)
          << Qt::endl;
    printRow(QStringLiteral("markers"), QStringLiteral("start-up"), QStringLiteral("more"), QStringLiteral("goal"));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Seconds over the start with no marker: 2.4 s against 1.9 s gives 0.5 s, which meets the
        // 1 s goal.
        const double more = (ms.at(i) - ms.at(0)) / 1000;
        printRow(rows.at(i).label, QStringLiteral("%1 s").arg(ms.at(i) / 1000, 0, 'f', 3),
            i == 0 ? QString() : QStringLiteral("%1 s").arg(more, 0, 'f', 3),
            i == 0 ? QString() : QStringLiteral("<= 1 s  %1").arg(verdict(more <= 1)));
    }
    if (!listed)
        out() << "NOTE: the window did not list the photo and every key." << Qt::endl;
    out() << QStringLiteral("(files in the page cache; other processes kept %1 of %2 cores busy meanwhile)")
                 .arg(otherLoad.cores(), 0, 'f', 2)
                 .arg(QThread::idealThreadCount())
          << Qt::endl;
    // Points the key store back at the empty Documents folder, then deletes the planted one.
    KeyStore::setDocumentFolderForTesting(scratch.documents());
    QDir(scratch.root() + QStringLiteral("/planted")).removeRecursively();
}

} // namespace

int main(int argc, char **argv)
{
    // Started first and passed to the window probe, which reports the start among its figures.
    QElapsedTimer sinceStart;
    sinceStart.start();
    // Figures only: the windows are shown on a screen of their own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built after the platform variable is set, as QApplication picks its platform when it is
    // built.
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the refresh of the Send list against other ways of making the thumbnails, and the key list check."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("folder"),
        QStringLiteral("Photos to measure on; without it, a generated corpus."), QStringLiteral("[folder]"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"), QStringLiteral("Rounds per figure (default 5)."),
        QStringLiteral("n"), QStringLiteral("5"));
    parser.addOption(roundsOption);
    const QCommandLineOption otherFileSystemOption(QStringLiteral("other-file-system"),
        QStringLiteral(
            "A folder on another file system, such as a memory card, to move a photo to (default /dev/shm)."),
        QStringLiteral("folder"), QStringLiteral("/dev/shm"));
    parser.addOption(otherFileSystemOption);
    const QCommandLineOption windowPhotosOption(QStringLiteral("window-photos"),
        QStringLiteral("Photo counts the window is measured over, comma-separated (default 7000,50000; 0 skips "
                       "the window)."),
        QStringLiteral("n,..."), QStringLiteral("7000,50000"));
    parser.addOption(windowPhotosOption);
    const QCommandLineOption windowScalesOption(QStringLiteral("window-scales"),
        QStringLiteral("Screen scales the window is measured at, comma-separated (default 1,2,3)."),
        QStringLiteral("n,..."), QStringLiteral("1,2,3"));
    parser.addOption(windowScalesOption);
    const QCommandLineOption windowOnlyOption(
        QStringLiteral("window-only"), QStringLiteral("Measure only the window."));
    parser.addOption(windowOnlyOption);
    const QCommandLineOption beforeOption(QStringLiteral("before"),
        QStringLiteral("Another build's zrk-bench, whose window is measured too, right before this one's, on the same "
                       "photos."),
        QStringLiteral("program"));
    parser.addOption(beforeOption);
    const QCommandLineOption plantedMarkersOption(QStringLiteral("planted-markers"),
        QStringLiteral("Measure only the start-up with forged move markers naming a photo of that many MiB."),
        QStringLiteral("MiB"));
    parser.addOption(plantedMarkersOption);
    QCommandLineOption memoryProbeOption(QStringLiteral("memory-probe"),
        QStringLiteral("Print the memory growth of one refresh of folder on one or all cores."),
        QStringLiteral("cores"));
    memoryProbeOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(memoryProbeOption);
    QCommandLineOption windowProbeOption(QStringLiteral("window-probe"),
        QStringLiteral("Print the start, refresh and peak memory of the window over the key store of documents."),
        QStringLiteral("documents"));
    windowProbeOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(windowProbeOption);
    // Handles --help and unknown options, which end the program here.
    parser.process(app);
    // A value that is not a number, or is below 1, gives one round.
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    // The window probe runs before any scratch folder exists, on the documents folder it is given.
    if (parser.isSet(windowProbeOption))
        return WindowTable::probe(parser.value(windowProbeOption), sinceStart, rounds);

    const Scratch scratch;
    if (!scratch.isValid()) {
        progress(QStringLiteral("zrk-bench: cannot make a temporary folder"));
        return 1;
    }
    // The window scans its key store when built; it gets an empty one and never the real folders, nor the desktop's
    // real thumbnails.
    KeyStore::setDocumentFolderForTesting(scratch.documents());
    // A memory probe inherits its parent's environment, so it keeps the cache the parent set
    // instead of pointing at its own scratch folder.
    if (!parser.isSet(memoryProbeOption))
        qputenv("XDG_CACHE_HOME", QFile::encodeName(scratch.root() + QStringLiteral("/cache")));
    if (parser.isSet(memoryProbeOption)) {
        const bool one = parser.value(memoryProbeOption) == QStringLiteral("one");
        probeMemory(parser.positionalArguments().value(0), one ? OneCoreOnly : AllCores);
        return 0;
    }

    // The planted markers are measured alone, and then the program ends.
    if (parser.isSet(plantedMarkersOption)) {
        measurePlantedMarkers(scratch, std::max(1, parser.value(plantedMarkersOption).toInt()), rounds);
        return 0;
    }

    // Window rounds are capped at 3.
    WindowTable::Options window {numbersOf(parser.value(windowPhotosOption)),
        numbersOf(parser.value(windowScalesOption)), std::min(rounds, maxWindowRounds), parser.value(beforeOption)};
    if (parser.isSet(windowOnlyOption)) {
        WindowTable::run(scratch.root(), window, out());
        return 0;
    }

    // Without a folder, the generated corpus gives three sets; a given folder gives one.
    QList<PhotoSet> sets;
    if (parser.positionalArguments().isEmpty()) {
        progress(QStringLiteral("making the corpus in %1").arg(scratch.root()));
        sets = Corpus::make(scratch.root(), defaultPhotoCount);
    } else {
        sets = {Corpus::adopt(parser.positionalArguments().constFirst())};
    }

    // One scanner serves every set in turn.
    ScannerRoute scanner;
    for (const PhotoSet &set : std::as_const(sets)) {
        if (set.files.isEmpty()) {
            progress(QStringLiteral("no photos in %1").arg(set.folder));
            continue;
        }
        progress(QStringLiteral("measuring %1").arg(set.title));
        if (set.previews)
            measurePreviewSet(set, scanner, rounds);
        else
            printSet(set, measureSet(set, scanner, scratch, rounds), rounds);
    }
    // An empty count list, from "0", skips the window.
    if (!window.photoCounts.isEmpty())
        WindowTable::run(scratch.root(), window, out());
    // sets always holds at least one set here, since make returns three and adopt returns one; the
    // move needs that set's first photo.
    if (!sets.constFirst().files.isEmpty())
        measureMoves(sets.constFirst().files.constFirst(), scratch, parser.value(otherFileSystemOption), rounds);
    // The key list check runs last and does not depend on the photo sets.
    measureCheck(scratch, rounds);
    return 0;
}
