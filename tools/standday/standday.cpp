// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "standday.h"

#include "beamtransfer.h"
#include "dayfigures.h"
#include "devicechoice.h"
#include "ir.h"
#include "keystore.h"
#include "testsupport.h"
#include "zrkserver.h"

#include <QApplication>
#include <QDateTime>
#include <QListWidget>
#include <QTime>

#include <algorithm>
#include <numeric>

namespace {

// How the phones that do not take a key answer (see obexd-standin.py): the session refused ("Unable to connect",
// "Host is down", "Connection refused", "Connection timed out"), the owner who never answers, the owner who declines
// after a while, the transfer that breaks off.
constexpr int failingAnswers[] = {0xEE, 0xDD, 0xDA, 0xE1, 0xEF, 0xDD, 0xDA, 0xE2, 0xE3, 0xDA};
// Below every answer the stand-in gives a meaning to: the phone takes the key.
constexpr int acceptingAnswers = 0xC0;
constexpr int lateToShowPercent = 25;
// Of the next visitors in the queue, some have opened their phones' Bluetooth settings already.
constexpr int queueLength = 3;
constexpr int readyInQueuePercent = 33;
constexpr int turnsBeforeLeaving = 1;
constexpr int nearRssi = -52;
const QString strangerName = QStringLiteral("HONOR X8a");

// What Android inserts before the ending of a file it receives: the time on a 12-hour clock, "_031512".
QString androidTime(const QTime &time)
{
    return QStringLiteral("_%1%2")
        .arg((time.hour() + 11) % 12 + 1, 2, 10, QLatin1Char('0'))
        .arg(time.toString(QStringLiteral("mmss")));
}

} // namespace

StandDay::StandDay(ZRKServer &window, StandInBluetooth &bluetooth, const QString &documentFolder, const Plan &plan,
    DayFigures &figures, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_bluetooth(bluetooth)
    , m_documentFolder(documentFolder)
    , m_plan(plan)
    , m_figures(figures)
    , m_random(plan.seed)
    , m_crowd(bluetooth, m_random)
    , m_finger(window)
    , m_operator(window, m_finger, m_random, plan.patience)
{
    // Exactly the share asked for fails, spread over the day at random.
    m_failingPhones = (plan.visitors * plan.failingPercent + 50) / 100;
    QList<int> order(plan.visitors);
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), m_random);
    QList<bool> failing(plan.visitors, false);
    for (int i = 0; i < m_failingPhones; ++i)
        failing[order.at(i)] = true;
    int failures = 0;
    for (int i = 0; i < plan.visitors; ++i) {
        Visitor visitor;
        visitor.failing = failing.at(i);
        visitor.phone = m_crowd.newPhone(visitor.failing ? failingAnswers[failures++ % int(std::size(failingAnswers))]
                                                         : int(m_random.bounded(acceptingAnswers)));
        visitor.lateToShow = int(m_random.bounded(100)) < lateToShowPercent;
        m_visitors.append(visitor);
    }
    m_figures.setPlan(plan.visitors, m_failingPhones);
    connect(&m_operator, &StandOperator::served, this, &StandDay::served);
    connect(&m_operator, &StandOperator::stuck, this, [this](const QString &why) { end(why); });
    m_choiceWatch.setInterval(20);
    connect(&m_choiceWatch, &QTimer::timeout, this, &StandDay::watchChoice);
    m_endWatch.setInterval(100);
    connect(&m_endWatch, &QTimer::timeout, this, &StandDay::endOnceBeamsEnded);
}

StandDay::~StandDay() = default;

void StandDay::start()
{
    m_crowd.start();
    m_choiceWatch.start();
    nextTurn();
}

void StandDay::nextTurn()
{
    if (!m_crowd.error().isEmpty()) {
        end(m_crowd.error());
        return;
    }
    const auto due = std::min_element(m_returns.cbegin(), m_returns.cend(),
        [](const Return &a, const Return &b) { return a.dueAfterTurns < b.dueAfterTurns; });
    const bool visitorsLeft = m_nextVisitor < m_visitors.size();
    if (due != m_returns.cend() && (due->dueAfterTurns <= m_turnsDone || !visitorsLeft)) {
        const Return visit = *due;
        m_returns.erase(due);
        returnTurn(visit);
    } else if (visitorsLeft) {
        keyTurn(m_nextVisitor++);
    } else {
        m_endDeadline.setRemainingTime(BeamTransfer::stallLimitMs() + 60000);
        m_endWatch.start();
    }
}

void StandDay::keyTurn(int visitor)
{
    const Visitor &who = m_visitors.at(visitor);
    // The visitor steps up to the counter; the next ones wait in the queue, their phones a little further away.
    if (!who.lateToShow)
        m_crowd.arrive(who.phone, nearRssi + int(m_random.bounded(13)) - 6);
    for (int next = visitor + 1; next <= visitor + queueLength && next < m_visitors.size(); ++next) {
        const Visitor &waiting = m_visitors.at(next);
        if (!waiting.lateToShow && !m_crowd.isInRange(waiting.phone.address)
            && int(m_random.bounded(100)) < readyInQueuePercent)
            m_crowd.arrive(waiting.phone, -80 + int(m_random.bounded(13)));
    }
    m_turn = Turn();
    m_turn.kind = Turn::Kind::Key;
    m_turn.visitor = visitor + 1;
    m_turn.phone = who.phone;
    // The photographer takes the picture, and the operator waits for it.
    QTimer::singleShot(200 + int(m_random.bounded(800)), this, [this, visitor] {
        m_turn.photoPath = takePhoto(visitor);
        m_operator.serve(m_turn);
    });
}

QString StandDay::takePhoto(int visitor)
{
    // As a phone's camera names its photos, in the folder it makes at its first.
    const QString name = QStringLiteral("IMG_%1_%2.jpg")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")))
                             .arg(visitor + 1, 4, 10, QLatin1Char('0'));
    return writeFileAt(
        m_documentFolder + QStringLiteral("/DCIM/Camera/") + name, jpegBytes(QSize(640, 480), visitor + 1));
}

void StandDay::returnTurn(const Return &visit)
{
    m_turn = visit.turn;
    m_crowd.arrive(m_turn.phone, nearRssi);
    const QString keyName = KeyStore::fileNameOf(visit.keyPath);
    // The visitor opens the gallery, or the files, and shares with the stand.
    QTimer::singleShot(300 + int(m_random.bounded(700)), this, [this, keyName, keyPath = visit.keyPath] {
        const bool photo = m_turn.pushedName.endsWith(QLatin1String(".jpg"));
        const QByteArray content = photo ? readAll(keyPath) : keyName.toUtf8() + '\n';
        m_pushes.push_back(std::make_unique<PhonePush>(m_turn.phone.address, m_turn.pushedName, content));
        m_operator.serve(m_turn);
    });
}

void StandDay::served(const StandOperator::Served &served)
{
    m_figures.add(served);
    m_figures.noteWindow(m_window, QStringLiteral("after visitor %1's turn").arg(served.turn.visitor));
    ++m_turnsDone;
    if (served.turn.kind == Turn::Kind::Key) {
        const Visitor &visitor = m_visitors.at(served.turn.visitor - 1);
        m_failuresServed += visitor.failing ? 1 : 0;
        if (!visitor.failing && !served.keyPath.isEmpty() && int(m_random.bounded(100)) < m_plan.returningPercent) {
            Return visit;
            visit.dueAfterTurns = m_turnsDone + 3 + int(m_random.bounded(23));
            visit.turn = served.turn;
            visit.turn.kind = Turn::Kind::Return;
            visit.keyPath = served.keyPath;
            // Android stores a received file with the time inserted before its ending; a key list is text to share.
            const QString keyName = KeyStore::fileNameOf(served.keyPath);
            visit.turn.pushedName = m_random.bounded(2) == 0
                ? keyName.chopped(4) + androidTime(QTime::currentTime()) + QStringLiteral(".jpg")
                : QStringLiteral("keys.list.txt");
            m_returns.append(visit);
        }
    }
    // The visitor walks away; BlueZ forgets the phone after a while.
    if (m_crowd.isInRange(served.turn.phone.address))
        m_crowd.arrive(served.turn.phone, -78 + int(m_random.bounded(9)));
    leaveAfterTurns(served.turn.phone.address, turnsBeforeLeaving);
    for (auto it = m_leaving.begin(); it != m_leaving.end();) {
        if (it->first <= m_turnsDone) {
            m_crowd.leave(it->second);
            it = m_leaving.erase(it);
        } else {
            ++it;
        }
    }
    if (!m_strangerStarted && m_failuresServed >= std::min(m_plan.failuresBeforeStranger, m_failingPhones)) {
        m_strangerStarted = true;
        // Each of those failures is told by then, the slowest once its transfer stalled.
        QTimer::singleShot(BeamTransfer::stallLimitMs() + 1500, this, &StandDay::strangerPushes);
    }
    QTimer::singleShot(int(m_random.bounded(500)), this, &StandDay::nextTurn);
}

void StandDay::leaveAfterTurns(const QString &address, int turns)
{
    m_leaving.removeIf([&address](const std::pair<int, QString> &leaving) { return leaving.second == address; });
    m_leaving.append({m_turnsDone + turns, address});
}

void StandDay::watchChoice()
{
    const bool open = qobject_cast<DeviceChoice *>(Finger::dialogOnTop()) != nullptr;
    if (open == std::exchange(m_choiceOpen, open) || !open || m_turn.visitor == 0)
        return;
    m_figures.noteChoiceRows(Finger::dialogOnTop()->findChild<QListWidget *>(QStringLiteral("devices"))->count());
    // Asked, the visitor opens the phone's Bluetooth settings, and it shows up.
    const Visitor &visitor = m_visitors.at(m_turn.visitor - 1);
    if (m_turn.kind == Turn::Kind::Key && visitor.lateToShow && !m_crowd.isInRange(visitor.phone.address)) {
        QTimer::singleShot(300 + int(m_random.bounded(1700)), this,
            [this, phone = visitor.phone] { m_crowd.arrive(phone, nearRssi); });
    }
    // Someone walks by with a phone searching for Bluetooth devices.
    if (m_random.bounded(100) < 40)
        QTimer::singleShot(100 + int(m_random.bounded(800)), this, [this] { m_crowd.passBy(); });
}

void StandDay::strangerPushes()
{
    const Phone stranger {m_crowd.newPhone(0x42).address, strangerName};
    m_crowd.arrive(stranger, -85);
    const int failures = m_failuresServed;
    const size_t first = m_pushes.size();
    for (int list = 1; list <= m_plan.strangerLists; ++list) {
        m_pushes.push_back(std::make_unique<PhonePush>(stranger.address, QStringLiteral("list %1.list.txt").arg(list),
            QByteArrayLiteral("free T-shirts for everybody\n")));
    }
    auto *watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this, watch, first, failures] {
        const auto pushes = std::next(m_pushes.cbegin(), qsizetype(first));
        if (!std::all_of(pushes, m_pushes.cend(), [](const auto &push) { return push->hasEnded(); }))
            return;
        watch->deleteLater();
        const int arrived = int(std::count_if(
            pushes, m_pushes.cend(), [](const auto &push) { return push->answer().startsWith(u"complete"); }));
        // The window tells each arrival as its file is in place.
        QTimer::singleShot(1000, this, [this, failures, arrived] {
            m_figures.measureAfterArrivals(m_window, failures, arrived);
            m_strangerMeasured = true;
        });
    });
    watch->start(50);
}

void StandDay::endOnceBeamsEnded()
{
    const QList<Ir *> beams = m_window.findChildren<Ir *>();
    const bool beaming = std::any_of(beams.cbegin(), beams.cend(), [](const Ir *ir) { return ir->isPending(); });
    const bool pushing =
        std::any_of(m_pushes.cbegin(), m_pushes.cend(), [](const auto &push) { return !push->hasEnded(); });
    if ((beaming || pushing || (m_strangerStarted && !m_strangerMeasured)) && !m_endDeadline.hasExpired())
        return;
    end();
}

void StandDay::end(const QString &stuck)
{
    if (std::exchange(m_ended, true))
        return;
    m_endWatch.stop();
    m_choiceWatch.stop();
    m_figures.setStuck(stuck);
    m_figures.setSurprises(m_operator.surprises());
    m_figures.compareBeams(m_bluetooth.sentFiles(), m_bluetooth.obexCalls());
    Q_EMIT ended();
}
