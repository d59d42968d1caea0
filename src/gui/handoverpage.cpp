// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "handoverpage.h"

#include "qrcodesession.h"
#include "qrcodeview.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The key's code takes at least this share of the window's shorter side, so that a phone reads it from a step away.
constexpr qreal keyCodeShare = 0.6;
constexpr int spacing = 8;

QLabel *captionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Two codes along one axis: the key's and the hotspot's sides, for room along and across that axis.
std::pair<int, int> codeSides(int along, int across, int keyMinimum)
{
    const int even = qMin(along / 2, across);
    if (even >= keyMinimum)
        return {even, even};
    const int key = std::min({keyMinimum, along, across});
    return {key, qMin(along - key, across)};
}

} // namespace

HandoverPage::HandoverPage(QrCodeSession *session, const Words &words, QWidget *window)
    : QWidget(window)
    , m_layout(new QGridLayout(this))
    , m_words(new QWidget(this))
    , m_codes(new QWidget(this))
    , m_done(new QPushButton(QStringLiteral("Done"), this))
    , m_instruction(new QLabel(words.instruction, m_words))
    , m_keyCode(new QrCodeView(session->url().toString(QUrl::FullyEncoded), m_codes))
{
    setObjectName(QStringLiteral("handoverPage"));
    setAutoFillBackground(true);
    session->setParent(this);
    m_done->setObjectName(QStringLiteral("handoverDoneButton"));
    m_keyCode->setObjectName(QStringLiteral("keyQrCode"));
    if (const QString joinCode = session->wifiJoinCode(); !joinCode.isEmpty()) {
        m_wifiCode = new QrCodeView(joinCode, m_codes);
        m_wifiCode->setObjectName(QStringLiteral("wifiQrCode"));
        m_wifiCaption = captionLabel(QStringLiteral("1. Join the stand's Wi-Fi"), m_codes);
        m_keyCaption = captionLabel(words.openCaption, m_codes);
    }

    auto *thumbnail = new QLabel(m_words);
    thumbnail->setPixmap(QPixmap::fromImage(words.thumbnail));
    // Without one, the title starts where the instruction does.
    thumbnail->setVisible(!words.thumbnail.isNull());
    auto *title = new QLabel(words.title, m_words);
    title->setWordWrap(true);
    m_instruction->setWordWrap(true);
    QFont bold = m_instruction->font();
    bold.setBold(true);
    m_instruction->setFont(bold);
    auto *wordsLayout = new QGridLayout(m_words);
    wordsLayout->setContentsMargins(0, 0, 0, 0);
    wordsLayout->addWidget(thumbnail, 0, 0);
    wordsLayout->addWidget(title, 0, 1);
    wordsLayout->addWidget(m_instruction, 1, 0, 1, 2);
    wordsLayout->setColumnStretch(1, 1);
    m_codes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_codes->installEventFilter(this);

    connect(m_done, &QPushButton::clicked, session, &QrCodeSession::close);
    connect(session, &QrCodeSession::closed, this, &QObject::deleteLater);

    window->installEventFilter(this);
    fillWindow();
    raise();
    show();
    m_done->setFocus();
}

void HandoverPage::setInstruction(const QString &text)
{
    m_instruction->setText(text);
}

bool HandoverPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (watched == parentWidget())
            fillWindow();
        else if (watched == m_codes)
            placeCodes();
    }
    return QWidget::eventFilter(watched, event);
}

void HandoverPage::fillWindow()
{
    setGeometry(parentWidget()->rect());
    arrange();
}

void HandoverPage::arrange()
{
    // Beside the codes, the words would take the room a code needs on any but a clearly wide window.
    const bool wide = 2 * width() > 3 * height();
    m_words->setMaximumWidth(wide ? width() / 3 : QWIDGETSIZE_MAX);
    for (QWidget *part : {m_words, m_codes, static_cast<QWidget *>(m_done)})
        m_layout->removeWidget(part);
    m_layout->addWidget(m_words, 0, 0, Qt::AlignTop);
    if (wide) {
        m_layout->addWidget(m_done, 1, 0, Qt::AlignBottom);
        m_layout->addWidget(m_codes, 0, 1, 2, 1);
    } else {
        m_layout->addWidget(m_codes, 1, 0);
        m_layout->addWidget(m_done, 2, 0);
    }
    // The codes take all the room that the words and Done leave.
    m_layout->setColumnStretch(0, wide ? 0 : 1);
    m_layout->setColumnStretch(1, wide ? 1 : 0);
    m_layout->setRowStretch(0, wide ? 1 : 0);
    m_layout->setRowStretch(1, wide ? 0 : 1);
}

void HandoverPage::placeCodes()
{
    const QSize room = m_codes->size();
    const QSize window = parentWidget()->size();
    const int keyMinimum = int(std::ceil(keyCodeShare * qMin(window.width(), window.height())));
    if (!m_wifiCode) {
        const int side = qMin(room.width(), room.height());
        m_keyCode->setGeometry((room.width() - side) / 2, (room.height() - side) / 2, side, side);
        return;
    }
    // Side by side or one above the other, whichever gives the hotspot's code more room.
    const int caption = m_keyCaption->sizeHint().height();
    const auto [keyAcross, wifiAcross] = codeSides(room.width() - spacing, room.height() - caption, keyMinimum);
    const auto [keyDown, wifiDown] = codeSides(room.height() - 2 * caption - spacing, room.width(), keyMinimum);
    const bool sideBySide = qMin(keyAcross, wifiAcross) >= qMin(keyDown, wifiDown);
    const int keySide = sideBySide ? keyAcross : keyDown;
    const int wifiSide = sideBySide ? wifiAcross : wifiDown;
    // The hotspot's code first, then the key's, each under its caption.
    const int used = sideBySide ? wifiSide + spacing + keySide : 2 * caption + wifiSide + spacing + keySide;
    QPoint at = sideBySide ? QPoint((room.width() - used) / 2, (room.height() - caption - qMax(keySide, wifiSide)) / 2)
                           : QPoint(0, (room.height() - used) / 2);
    const auto place = [&](QLabel *captionLabel, QrCodeView *code, int side) {
        const int cellWidth = sideBySide ? side : room.width();
        captionLabel->setGeometry(at.x(), at.y(), cellWidth, caption);
        code->setGeometry(at.x() + (cellWidth - side) / 2, at.y() + caption, side, side);
        at += sideBySide ? QPoint(side + spacing, 0) : QPoint(0, caption + side + spacing);
    };
    place(m_wifiCaption, m_wifiCode, wifiSide);
    place(m_keyCaption, m_keyCode, keySide);
}
