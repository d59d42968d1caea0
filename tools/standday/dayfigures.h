// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "standoperator.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class QTextStream;
class ZRKServer;

// The figures of a day at the stand, and whether they meet the goals: no key to a phone other than the one tapped, at
// most 3 taps for a key and 1 for a key given back, and the tabs and their buttons always on the screen.
class DayFigures
{
public:
    static constexpr int keyTapsGoal = 3;
    static constexpr int returnTapsGoal = 1;

    // How the window stands on its screen.
    struct Shape
    {
        QSize window;
        QSize screen;
        // The height the window's layout needs at least.
        int leastHeight = 0;
        int noticesHeight = 0;
        // The first of the tabs and their buttons that is not wholly on the screen; empty when none.
        QString offScreen;
    };
    static Shape shapeOf(const ZRKServer &window);

    void add(const StandOperator::Served &served);
    // Keeps the window's largest height and least height so far, and the first time a control left the screen.
    void noteWindow(const ZRKServer &window, const QString &when);
    // The window once that many failures were told and that many key lists arrived one after another.
    void measureAfterArrivals(const ZRKServer &window, int failures, int arrivals);
    // Every file the stand-in obexd sent with its session's phone, and the calls it got: which phone each key went to.
    void compareBeams(const QList<std::pair<QString, QString>> &sentFiles, const QStringList &obexCalls);
    void noteChoiceRows(int rows) { m_choiceRows.append(rows); }
    void setSurprises(const QStringList &surprises) { m_surprises = surprises; }
    void setStuck(const QString &why) { m_stuck = why; }
    // What the day was to be: its visitors and how many of their phones fail.
    void setPlan(int visitors, int failingPhones) { m_plannedVisitors = visitors, m_failingPhones = failingPhones; }

    void print(QTextStream &out) const;
    bool goalsMet() const;

private:
    // The taps of each turn of that kind, in the order served.
    QList<int> tapsFor(Turn::Kind kind) const;

    QList<StandOperator::Served> m_served;
    int m_plannedVisitors = 0;
    int m_failingPhones = 0;
    int m_largestHeight = 0;
    int m_largestLeastHeight = 0;
    QString m_firstOffScreen;
    std::optional<Shape> m_afterArrivals;
    int m_failuresMeasured = 0;
    int m_arrivalsMeasured = 0;
    bool m_beamsCompared = false;
    int m_filesSent = 0;
    QStringList m_wrongKeys;
    int m_sessions = 0;
    int m_straySessions = 0;
    int m_keysNeverBeamed = 0;
    QStringList m_otherPhonesOfTheName;
    QList<int> m_choiceRows;
    QStringList m_surprises;
    QString m_stuck;
};
