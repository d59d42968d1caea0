// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QWidget>

#include <functional>

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// What happened meanwhile, told inside the window above the tabs: failed beams, lasting warnings and the good news of
// a key list that arrived. A notice never takes the focus or covers a dialog, so it never lands on the device choice
// open for the next visitor. The area shows one notice, the newest, with "3 more" opening all of them as a list, and
// takes at most a quarter of the window's height, a long text giving way before the buttons do: however much arrives,
// the tabs and their buttons stay where they are, and the window never needs more room than without notices. A notice
// that comes to the front stays there for 3 seconds whatever arrives meanwhile, so that a finger on its way to a
// button lands on the notice it was read on; the newest comes forward then, unless it is one more from a phone whose
// news already fills the area: one phone pushing many lists does not keep another's list from the front.
class BeamNotices : public QWidget
{
    Q_OBJECT
public:
    explicit BeamNotices(QWidget *window);

    // A beam of the key at sentPath failed: the notice names the key, the device and the reason, with "Beam Again"
    // and "Dismiss"; the system's own words are in its tool tip. It stays until dismissed or the key goes out again.
    void add(const QString &sentPath, const QString &text, const QString &detail);
    // Good news, with "Dismiss", that goes by itself after 10 seconds. About a key list at listPath, it has "Check"
    // too, and goes once that list is checked; news of a list already told of takes the place of the earlier notice.
    // sender: the phone the list came from, if any.
    void tell(const QString &text, const QString &listPath = QString(), const QString &sender = QString());
    // Something the operator must put right, in the failures' colours with only "Dismiss"; it stays until dismissed.
    // The same text is not told twice while it shows.
    void warn(const QString &text);
    // The warning of that text no longer holds.
    void dismissWarning(const QString &text);
    // What was said about the key or key list at path no longer holds.
    void dismiss(const QString &path);
    void dismissAll();
    int count() const { return int(m_notices.size()); }
    // Every notice's text, newest first.
    QStringList texts() const;
    // Shows the list of every notice, to bring one to the front or dismiss them all.
    void showList();

    QSize minimumSizeHint() const override;

    static void setGoodNewsLifetimeForTesting(int milliseconds);

Q_SIGNALS:
    void beamAgainRequested(const QString &sentPath);
    void checkRequested(const QString &listPath);
    // A notice came, went or came to the front.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Kind { Failure, Warning, GoodNews };
    struct Notice
    {
        QFrame *frame = nullptr;
        QLabel *label = nullptr;
        QHBoxLayout *buttons = nullptr;
        Kind kind = Kind::GoodNews;
        // The key or key list it is about; empty when none.
        QString path;
        // The phone it came from; empty when none.
        QString sender;
    };

    Notice make(Kind kind, const QString &text, const QString &path);
    // Where a notice goes: in front at once, or in front once the one there has held its place long enough.
    enum class Place { Front, AfterHold };
    // Adds the notice as the newest, with its action (if any) and "Dismiss" under its text.
    void present(const Notice &notice, QPushButton *action, Place place = Place::AfterHold);
    QList<Notice>::const_iterator noticeOf(const QFrame *frame) const;
    bool waitingKeepsItsTurn(const Notice &newcomer) const;
    void discard(QFrame *frame);
    void discardAll(const std::function<bool(const Notice &)> &which);
    void bringToFront(QFrame *frame);
    void setFront(QFrame *frame);
    // Shows the front notice alone, with "N more" beside its buttons.
    void showFront();

    QVBoxLayout *m_layout;
    QPushButton *m_more;
    // Newest first.
    QList<Notice> m_notices;
    QPointer<QFrame> m_front;
    QElapsedTimer m_frontShown;
    // The notice to come forward once the one in front has held its place.
    QPointer<QFrame> m_waiting;
    QTimer m_holdEnds;
};
