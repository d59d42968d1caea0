// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "turn.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>

class Finger;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QRandomGenerator;
class ZRKServer;

// The operator at the stand, who has only the window: looks at it every 20 ms, as far as it shows (texts, where
// things are, what is selected), and acts with the finger only, at the places the widgets are on the screen, a human
// reaction time (200 to 800 ms) after reading them. For a key: waits for the visitor's photo to show selected, taps
// Send New Key, finds the row that names the visitor's phone (with the end of its address where two share the name)
// and double-taps where it read it. For a key given back: taps Check on the notice that names the phone, reads the
// verdict and closes it. Where the window does not do its part within the operator's patience, the operator does
// what a person would: taps Refresh, taps the photo's row, scrolls, looks behind "N more", goes to the Check tab; and
// closes whatever box or choice comes unasked. Every tap counts.
class StandOperator : public QObject
{
    Q_OBJECT
public:
    // How a turn went, as the operator counts it.
    struct Served
    {
        Turn turn;
        // Taps until the key was on its way, or until the verdict showed.
        int taps = 0;
        // Taps after the verdict showed: its Ok, and the way back to the Send tab.
        int closingTaps = 0;
        // Key: the key issued; empty when none was.
        QString keyPath;
        // Return: the verdict as shown; empty when nothing came back.
        QString verdict;
        // Key: from the turn's start, just after the camera wrote the photo, until it showed selected; -1 when never.
        qint64 photoShownMs = -1;
        // Double taps on the phone's row after which the choice was still open.
        int missedDoubleTaps = 0;
        // Key: the phone of the row the operator read and double-tapped last.
        QString tappedAddress;
        // What the operator tapped, in order.
        QStringList trail;
    };

    StandOperator(ZRKServer &window, Finger &finger, QRandomGenerator &random, std::chrono::milliseconds patience,
        QObject *parent = nullptr);

    void serve(const Turn &turn);
    // What the operator met that no turn brings, and dealt with: message boxes, device choices nobody asked for.
    QStringList surprises() const { return m_surprises; }

Q_SIGNALS:
    void served(const StandOperator::Served &served);
    // The operator cannot go on, and says why.
    void stuck(const QString &why);

private:
    enum class Step {
        Idle,
        AwaitPhoto,
        AwaitChoice,
        ReadChoice,
        AwaitAccept,
        AwaitKey,
        AwaitNotice,
        PickFromNoticeList,
        AwaitVerdict,
        AwaitVerdictGone,
        FindList,
        BackToSend,
    };
    enum class Touch { Tap, DoubleTap };

    void look();
    void lookForPhoto();
    void lookForChoice(QWidget *modal);
    void readChoice(QWidget *modal);
    void lookForKey(QWidget *modal);
    void lookForNotice();
    void pickFromNoticeList(QWidget *modal);
    void lookForVerdict(QWidget *modal);
    void findList();
    void backToSend();

    // Moves the finger to point, read now, and touches what, as the operator calls it, a reaction time later; then
    // goes on at next.
    void reach(const QPoint &point, const QString &what, Step next, Touch touch = Touch::Tap);
    // The same at the middle of a widget, making room first where it is off the screen.
    void reach(const QWidget *widget, Step next);
    void reachTab(const QString &title, Step next);
    // Scrolls the list towards the row, as a finger or a mouse does there.
    void scrollToward(QListWidget *list, const QListWidgetItem *row);
    // A box or choice the step does not expect: noted, and closed with the answer that changes nothing.
    void dealWith(QWidget *modal);
    void enter(Step step);
    void finish();

    QPushButton *noticeButton(const QString &text) const;

    ZRKServer &m_window;
    Finger &m_finger;
    QRandomGenerator &m_random;
    std::chrono::milliseconds m_patience;
    QTimer m_eyes;
    Step m_step = Step::Idle;
    bool m_handMoving = false;
    QElapsedTimer m_stepClock;
    QElapsedTimer m_turnClock;
    Served m_served;
    int m_tapsAtStart = 0;
    QSet<QString> m_givenAtStart;
    bool m_refreshed = false;
    // The Check list as the operator last left it: a list that came back is one not seen there before.
    QSet<QString> m_checkListSeen;
    QStringList m_surprises;
};
