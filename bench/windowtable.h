// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QString>

class QElapsedTimer;
class QTextStream;

// The window over many photos as the program runs it: built over a key store, shown maximized on an offscreen
// screen of 1280 x 800 logical pixels at a screen scale, so that the rows in view are drawn, then refreshed with
// nothing new. Each configuration runs in a child process of its own, so that the peak resident memory is the
// program's own.
namespace WindowTable {

struct Options
{
    QList<int> photoCounts;
    QList<int> scales;
    // Refreshes per configuration; the figure is their median.
    int rounds = 3;
    // Another build of zrk-bench whose window is measured too, each configuration right before this one's, on the
    // same stores; empty for none.
    QString before;
};

// Writes the stores below root, tiny photos and camera photos, one count at a time, and prints the figures with
// their goals.
void run(const QString &root, const Options &options, QTextStream &out);

// The child's side: the window over the key store whose document folder is documents, started, drawn and refreshed;
// prints its figures on standard output. sinceStart began when the process did.
int probe(const QString &documents, const QElapsedTimer &sinceStart, int rounds);

} // namespace WindowTable
