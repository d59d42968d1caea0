// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "beamnotices.h"

#include "narrowscreen.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

int goodNewsLifetimeMs = 10 * 1000;
// Reading a notice and reaching for one of its buttons takes a person a second or two: the notice in front keeps its
// place that long after it came there, so that the button under the finger is the one read.
constexpr int frontHoldMs = 3000;

// The colours of KDE's inline error and positive messages, so that they read as such wherever that look is known.
const QString failureStyle = QStringLiteral("QFrame#beamNotice { background-color: rgba(218, 68, 83, 40); "
                                            "border: 1px solid rgb(218, 68, 83); border-radius: 4px; }");
const QString goodNewsStyle = QStringLiteral("QFrame#beamNotice { background-color: rgba(39, 174, 96, 40); "
                                             "border: 1px solid rgb(39, 174, 96); border-radius: 4px; }");

QPushButton *noticeButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // A tap on the notice leaves the focus where the operator works.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

BeamNotices::BeamNotices(QWidget *window)
    : QWidget(window)
    , m_layout(new QVBoxLayout(this))
    , m_more(noticeButton(QString(), QStringLiteral("moreNotices"), this))
{
    setObjectName(QStringLiteral("beamNotices"));
    setFocusPolicy(Qt::NoFocus);
    m_layout->setContentsMargins(6, 6, 6, 0);
    m_more->hide();
    connect(m_more, &QPushButton::clicked, this, &BeamNotices::showList);
    m_holdEnds.setSingleShot(true);
    connect(&m_holdEnds, &QTimer::timeout, this, [this] {
        if (noticeOf(m_waiting) != m_notices.cend())
            setFront(m_waiting);
        m_waiting = nullptr;
    });
    // At most a quarter of the window.
    setMaximumHeight(window->height() / 4);
    window->installEventFilter(this);
    hide();
}

void BeamNotices::add(const QString &sentPath, const QString &text, const QString &detail)
{
    const Notice notice = make(Kind::Failure, text, sentPath);
    notice.frame->setToolTip(detail);
    QPushButton *again = noticeButton(QStringLiteral("Beam Again"), QStringLiteral("noticeBeamAgain"), notice.frame);
    connect(again, &QPushButton::clicked, this, [this, sentPath] { Q_EMIT beamAgainRequested(sentPath); });
    present(notice, again);
}

void BeamNotices::tell(const QString &text, const QString &listPath, const QString &sender)
{
    const auto sameList = [&listPath](const Notice &n) {
        return !listPath.isEmpty() && n.kind == Kind::GoodNews && n.path == listPath;
    };
    // The news of the list takes the place of its earlier notice, in front where that was, and nothing else comes
    // forward meanwhile.
    const auto front = noticeOf(m_front);
    const bool inFront = front != m_notices.cend() && sameList(*front);
    if (inFront)
        m_front = nullptr;
    discardAll(sameList);
    Notice notice = make(Kind::GoodNews, text, listPath);
    notice.sender = sender;
    QPushButton *check = nullptr;
    if (!listPath.isEmpty()) {
        check = noticeButton(QStringLiteral("Check"), QStringLiteral("noticeCheck"), notice.frame);
        connect(check, &QPushButton::clicked, this, [this, listPath] { Q_EMIT checkRequested(listPath); });
    }
    // It goes with its notice, if that goes first.
    QTimer::singleShot(goodNewsLifetimeMs, notice.frame, [this, frame = notice.frame] { discard(frame); });
    present(notice, check, inFront ? Place::Front : Place::AfterHold);
}

void BeamNotices::warn(const QString &text)
{
    const bool shown = std::any_of(m_notices.cbegin(), m_notices.cend(),
        [&text](const Notice &n) { return n.kind == Kind::Warning && n.label->text() == text; });
    if (!shown)
        present(make(Kind::Warning, text, QString()), nullptr);
}

void BeamNotices::dismissWarning(const QString &text)
{
    discardAll([&text](const Notice &n) { return n.kind == Kind::Warning && n.label->text() == text; });
}

void BeamNotices::dismiss(const QString &path)
{
    discardAll([&path](const Notice &n) { return n.path == path; });
}

void BeamNotices::discardAll(const std::function<bool(const Notice &)> &which)
{
    QList<QFrame *> frames;
    for (const Notice &notice : std::as_const(m_notices)) {
        if (which(notice))
            frames.append(notice.frame);
    }
    for (QFrame *frame : std::as_const(frames))
        discard(frame);
}

void BeamNotices::dismissAll()
{
    while (!m_notices.isEmpty())
        discard(m_notices.constFirst().frame);
}

QStringList BeamNotices::texts() const
{
    QStringList texts;
    for (const Notice &notice : m_notices)
        texts.append(notice.label->text());
    return texts;
}

QSize BeamNotices::minimumSizeHint() const
{
    // However many notices there are, the window needs no more room for them: the area takes what the tabs leave.
    return {QWidget::minimumSizeHint().width(), 0};
}

void BeamNotices::setGoodNewsLifetimeForTesting(int milliseconds)
{
    goodNewsLifetimeMs = milliseconds;
}

bool BeamNotices::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setMaximumHeight(parentWidget()->height() / 4);
    return QWidget::eventFilter(watched, event);
}

BeamNotices::Notice BeamNotices::make(Kind kind, const QString &text, const QString &path)
{
    Notice notice;
    notice.kind = kind;
    notice.path = path;
    notice.frame = new QFrame(this);
    notice.frame->setObjectName(QStringLiteral("beamNotice"));
    notice.frame->setStyleSheet(kind == Kind::GoodNews ? goodNewsStyle : failureStyle);
    auto *icon = new QLabel(notice.frame);
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(
        style()
            ->standardIcon(kind == Kind::GoodNews ? QStyle::SP_MessageBoxInformation : QStyle::SP_MessageBoxWarning)
            .pixmap(iconSize));
    notice.label = new QLabel(text, notice.frame);
    notice.label->setObjectName(QStringLiteral("noticeText"));
    notice.label->setWordWrap(true);
    // In a window too short for all of it, the text gives way before the buttons do, and keeps its first lines.
    notice.label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto *message = new QHBoxLayout;
    message->addWidget(icon, 0, Qt::AlignTop);
    message->addWidget(notice.label, 1);
    notice.buttons = new QHBoxLayout;
    notice.buttons->addStretch();
    auto *layout = new QVBoxLayout(notice.frame);
    layout->addLayout(message);
    layout->addLayout(notice.buttons);
    return notice;
}

void BeamNotices::present(const Notice &notice, QPushButton *action, Place place)
{
    QPushButton *dismissButton = noticeButton(QStringLiteral("Dismiss"), QStringLiteral("noticeDismiss"), notice.frame);
    connect(dismissButton, &QPushButton::clicked, this, [this, frame = notice.frame] { discard(frame); });
    if (action)
        notice.buttons->addWidget(action);
    notice.buttons->addWidget(dismissButton);
    m_layout->addWidget(notice.frame);
    m_notices.prepend(notice);
    const qint64 heldFor = m_front ? frontHoldMs - m_frontShown.elapsed() : 0;
    if (place == Place::Front || heldFor <= 0) {
        setFront(notice.frame);
        return;
    }
    // The newest comes forward once the one in front has been there long enough.
    if (!waitingKeepsItsTurn(notice))
        m_waiting = notice.frame;
    m_holdEnds.start(int(heldFor));
    showFront();
}

bool BeamNotices::waitingKeepsItsTurn(const Notice &newcomer) const
{
    // A phone that sends more than the one whose notice waits does not push that notice back.
    const auto waiting = noticeOf(m_waiting);
    if (waiting == m_notices.cend() || newcomer.sender.isEmpty() || newcomer.sender == waiting->sender)
        return false;
    const auto from = [this](const QString &sender) {
        return std::count_if(
            m_notices.cbegin(), m_notices.cend(), [&sender](const Notice &n) { return n.sender == sender; });
    };
    return from(newcomer.sender) > from(waiting->sender);
}

void BeamNotices::setFront(QFrame *frame)
{
    m_front = frame;
    m_frontShown.start();
    if (m_waiting == frame)
        m_waiting = nullptr;
    // A notice that still waits comes forward once this one has held its place.
    if (m_waiting)
        m_holdEnds.start(frontHoldMs);
    showFront();
}

void BeamNotices::discard(QFrame *frame)
{
    const auto it = noticeOf(frame);
    if (it == m_notices.cend())
        return;
    m_notices.erase(it);
    if (m_more->parent() == frame)
        m_more->setParent(this);
    // Not at once: its own button may still be at work.
    frame->hide();
    frame->deleteLater();
    // The operator acted on the notice in front, or it went by itself: the newest takes its place.
    if (m_front == frame)
        setFront(m_notices.isEmpty() ? nullptr : m_notices.constFirst().frame);
    else
        showFront();
}

QList<BeamNotices::Notice>::const_iterator BeamNotices::noticeOf(const QFrame *frame) const
{
    return std::find_if(
        m_notices.cbegin(), m_notices.cend(), [frame](const Notice &notice) { return notice.frame == frame; });
}

void BeamNotices::bringToFront(QFrame *frame)
{
    if (noticeOf(frame) == m_notices.cend())
        return;
    // The operator chose it from the list of all of them.
    m_waiting = nullptr;
    setFront(frame);
}

void BeamNotices::showFront()
{
    for (const Notice &notice : std::as_const(m_notices)) {
        notice.frame->setVisible(notice.frame == m_front);
        if (notice.frame == m_front)
            notice.buttons->insertWidget(0, m_more);
    }
    m_more->setText(QStringLiteral("%1 more").arg(count() - 1));
    m_more->setVisible(count() > 1);
    setVisible(count() > 0);
    Q_EMIT changed();
}

void BeamNotices::showList()
{
    auto *list = new QDialog(parentWidget());
    list->setObjectName(QStringLiteral("noticeList"));
    list->setWindowTitle(QStringLiteral("Notices"));
    list->setAttribute(Qt::WA_DeleteOnClose);
    auto *entries = new QListWidget(list);
    entries->setObjectName(QStringLiteral("noticeEntries"));
    entries->setWordWrap(true);
    entries->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, list);
    QPushButton *all = buttons->addButton(QStringLiteral("Dismiss All"), QDialogButtonBox::DestructiveRole);
    all->setObjectName(QStringLiteral("dismissAllNotices"));
    auto *layout = new QVBoxLayout(list);
    layout->addWidget(entries);
    layout->addWidget(buttons);

    // The list follows the notices while it is open: good news goes by itself meanwhile.
    const auto fill = [this, list, entries] {
        if (m_notices.isEmpty()) {
            list->close();
            return;
        }
        entries->clear();
        for (const Notice &notice : std::as_const(m_notices)) {
            auto *entry = new QListWidgetItem(notice.label->text(), entries);
            entry->setIcon(style()->standardIcon(
                notice.kind == Kind::GoodNews ? QStyle::SP_MessageBoxInformation : QStyle::SP_MessageBoxWarning));
            entry->setData(Qt::UserRole, QVariant::fromValue(static_cast<QObject *>(notice.frame)));
        }
    };
    fill();
    connect(this, &BeamNotices::changed, list, fill);
    connect(entries, &QListWidget::itemClicked, list, [this, list](const QListWidgetItem *entry) {
        auto *frame = qobject_cast<QFrame *>(entry->data(Qt::UserRole).value<QObject *>());
        // The entries stay as they are until the list goes, after the click is done with them.
        disconnect(this, &BeamNotices::changed, list, nullptr);
        list->close();
        bringToFront(frame);
    });
    connect(all, &QPushButton::clicked, list, [this, list] {
        list->close();
        dismissAll();
    });
    connect(buttons, &QDialogButtonBox::rejected, list, &QDialog::close);
    list->resize(list->sizeHint().expandedTo(QSize(parentWidget()->width() * 3 / 4, 0)));
    NarrowScreen::coverWindow(list);
    list->open();
}
