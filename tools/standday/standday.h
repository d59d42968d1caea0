// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "crowd.h"
#include "finger.h"
#include "standoperator.h"
#include "turn.h"

#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

class DayFigures;
class PhonePush;
class StandInBluetooth;
class ZRKServer;

// A day at the stand, played against the real window over the stand-in Bluetooth: visitors step up one after another,
// each with a phone (a few of them late to show, as their owners open the Bluetooth settings only when asked), the
// camera writes each one's photo into the document folder, and the operator gives the key; some phones refuse the
// key, never answer or stall. Visitors who got their key come back later and share the key photo or a key list from
// their phone. Once enough failures were told, a stranger's phone pushes a pile of key lists. Meanwhile passers-by's
// phones come and go and every phone's signal changes.
class StandDay : public QObject
{
    Q_OBJECT
public:
    struct Plan
    {
        int visitors = 300;
        // The visitors whose phones refuse the key, never answer or stall, in per cent.
        int failingPercent = 15;
        // The visitors who got their key and come back with it, in per cent.
        int returningPercent = 20;
        // Once this many failures were told (or all of the day's, where it has fewer), a stranger's phone pushes that
        // many key lists one after another.
        int failuresBeforeStranger = 10;
        int strangerLists = 40;
        // How long the operator waits for the window before doing its part by hand.
        std::chrono::milliseconds patience {5000};
        quint32 seed = 1;
    };

    StandDay(ZRKServer &window, StandInBluetooth &bluetooth, const QString &documentFolder, const Plan &plan,
        DayFigures &figures, QObject *parent = nullptr);
    ~StandDay() override;

    void start();

Q_SIGNALS:
    // The figures are complete.
    void ended();

private:
    struct Visitor
    {
        Phone phone;
        bool failing = false;
        bool lateToShow = false;
    };
    struct Return
    {
        int dueAfterTurns = 0;
        Turn turn;
        QString keyPath;
    };

    void nextTurn();
    void keyTurn(int visitor);
    void returnTurn(const Return &visit);
    void served(const StandOperator::Served &served);
    void leaveAfterTurns(const QString &address, int turns);
    void watchChoice();
    void strangerPushes();
    void endOnceBeamsEnded();
    void end(const QString &stuck = QString());
    QString takePhoto(int visitor);

    ZRKServer &m_window;
    StandInBluetooth &m_bluetooth;
    QString m_documentFolder;
    Plan m_plan;
    DayFigures &m_figures;
    QRandomGenerator m_random;
    Crowd m_crowd;
    Finger m_finger;
    StandOperator m_operator;
    QList<Visitor> m_visitors;
    int m_failingPhones = 0;
    int m_nextVisitor = 0;
    int m_turnsDone = 0;
    Turn m_turn;
    QList<Return> m_returns;
    QList<std::pair<int, QString>> m_leaving;
    int m_failuresServed = 0;
    bool m_strangerStarted = false;
    bool m_strangerMeasured = false;
    std::vector<std::unique_ptr<PhonePush>> m_pushes;
    QTimer m_choiceWatch;
    bool m_choiceOpen = false;
    QTimer m_endWatch;
    QDeadlineTimer m_endDeadline;
    bool m_ended = false;
};
