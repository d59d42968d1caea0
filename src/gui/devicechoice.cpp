// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "devicechoice.h"

#include "keyhandover.h"
#include "narrowscreen.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int signalBarCount = 4;
// The width OK gives the device's name: enough for a phone's model, not so much that the buttons outgrow a phone.
constexpr int okNameWidth = 160;

// In range before out of range, and the strongest signal, the nearest device, first.
bool nearerThan(const BluetoothDevice &a, const BluetoothDevice &b)
{
    if (a.rssi.has_value() != b.rssi.has_value())
        return a.rssi.has_value();
    return a.rssi.value_or(0) > b.rssi.value_or(0);
}

// How many of the bars a signal lights: none out of range, at least one in it.
int signalBars(std::optional<int> rssi)
{
    if (!rssi)
        return 0;
    constexpr int thresholds[] = {-55, -67, -78};
    return signalBarCount - int(std::count_if(std::cbegin(thresholds), std::cend(thresholds), [rssi](int threshold) {
        return *rssi < threshold;
    }));
}

// Bars of rising height, as phones show their signal, the lit ones in the text's colour and the others faint.
QIcon signalBarsIcon(int lit, const QSize &size, qreal ratio, const QPalette &palette)
{
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal slot = qreal(size.width()) / signalBarCount;
    for (int bar = 0; bar < signalBarCount; ++bar) {
        const qreal height = size.height() * (bar + 1) / signalBarCount;
        const QRectF rect(bar * slot + slot * 0.15, size.height() - height, slot * 0.7, height);
        QColor color = palette.color(QPalette::Text);
        if (bar >= lit)
            color.setAlphaF(0.2f);
        painter.fillRect(rect, color);
    }
    return QIcon(pixmap);
}

// The last four hex digits of an address, as it is written: "D3:6A".
QString addressEnd(const QString &address)
{
    return address.right(5);
}

} // namespace

DeviceChoice::DeviceChoice(
    const QString &keyName, const QImage &picture, const QHash<QString, QString> &notes, QWidget *parent)
    : QDialog(parent)
    , m_devices(new QListWidget(this))
    , m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
    , m_acceptHint(new QLabel(QStringLiteral("Ask the visitor to tap Accept on the phone."), this))
    , m_notes(notes)
{
    setWindowTitle(QStringLiteral("Beam the key"));
    m_devices->setObjectName(QStringLiteral("devices"));
    m_devices->setTextElideMode(Qt::ElideMiddle);
    m_devices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_devices->setUniformItemSizes(true);
    const int barsSize = fontMetrics().height();
    m_devices->setIconSize(QSize(barsSize, barsSize));
    auto *searching = new QLabel(QStringLiteral("Searching\u2026"), this);
    searching->setObjectName(QStringLiteral("searching"));
    auto *hint = new QLabel(
        QStringLiteral("Visitor's phone not listed? Ask the visitor to open Bluetooth settings on the phone."), this);
    hint->setObjectName(QStringLiteral("notListedHint"));
    hint->setWordWrap(true);
    searching->setVisible(m_bluetooth.isSearching());
    hint->setVisible(m_bluetooth.isSearching());
    // The phone asks its owner before it takes the key. Its room is kept while no phone is picked, so that the rows
    // never move under a finger.
    m_acceptHint->setObjectName(QStringLiteral("acceptHint"));
    m_acceptHint->setWordWrap(true);
    QSizePolicy keepRoom = m_acceptHint->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_acceptHint->setSizePolicy(keepRoom);

    auto *layout = new QVBoxLayout(this);
    addHeader(keyName, picture);
    layout->addWidget(searching);
    layout->addWidget(m_devices, 1);
    layout->addWidget(hint);
    layout->addWidget(m_acceptHint);
    addQrCodeButton(layout);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The row of the double tap, wherever the selection was.
    connect(m_devices, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *row) {
        m_devices->setCurrentItem(row);
        accept();
    });
    // The selection, not the current row: a list that gets the focus makes its first row current by itself.
    connect(m_devices, &QListWidget::itemSelectionChanged, this, &DeviceChoice::pickedChanged);
    connect(&m_bluetooth, &BluetoothDevices::found, this, &DeviceChoice::add);
    connect(&m_bluetooth, &BluetoothDevices::rssiChanged, this, &DeviceChoice::updateRssi);

    pickedChanged();
    // A list that gets the focus marks its first row as current, which reads as a choice made; Cancel takes it.
    m_buttons->button(QDialogButtonBox::Cancel)->setFocus();
    QList<BluetoothDevice> known = BluetoothDevices::known();
    std::stable_sort(known.begin(), known.end(), nearerThan);
    for (const BluetoothDevice &device : std::as_const(known))
        add(device);
    leaveRoomForPhones();
    NarrowScreen::coverWindow(this);
}

void DeviceChoice::leaveRoomForPhones()
{
    // A phone found while the choice is open joins the end of the list, so that no row moves under the finger; on a
    // desktop the list is as tall as a crowd's phones need, up to most of the screen, so that it shows without
    // scrolling. On a handheld the choice covers the window instead.
    constexpr int crowd = 12;
    if (NarrowScreen::is(screen()))
        return;
    const int rowHeight = 2 * m_devices->fontMetrics().lineSpacing() + m_devices->fontMetrics().height() / 2;
    m_devices->setMinimumHeight(std::min(crowd * rowHeight, screen()->availableGeometry().height() * 3 / 5));
}

void DeviceChoice::addHeader(const QString &keyName, const QImage &picture)
{
    auto *pictureLabel = new QLabel(this);
    pictureLabel->setObjectName(QStringLiteral("keyPicture"));
    pictureLabel->setPixmap(QPixmap::fromImage(picture));
    pictureLabel->setVisible(!picture.isNull());
    auto *name = new QLabel(keyName, this);
    name->setObjectName(QStringLiteral("keyName"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto *question = new QLabel(QStringLiteral("Which device gets the key?"), this);
    question->setWordWrap(true);
    auto *texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(question);
    texts->addStretch();
    auto *header = new QHBoxLayout;
    header->addWidget(pictureLabel, 0, Qt::AlignTop);
    header->addLayout(texts, 1);
    qobject_cast<QVBoxLayout *>(layout())->addLayout(header);
}

void DeviceChoice::addQrCodeButton(QLayout *layout)
{
    auto *qrCode = new QPushButton(QStringLiteral("Show a QR code"), this);
    qrCode->setObjectName(QStringLiteral("showQrCodeButton"));
    qrCode->setAutoDefault(false);
    connect(qrCode, &QPushButton::clicked, this, [this] { done(QrCodeChosen); });
    layout->addWidget(qrCode);
    if (KeyHandover::phoneCanReach())
        return;
    qrCode->setEnabled(false);
    auto *why = new QLabel(KeyHandover::noNetworkText(), this);
    why->setObjectName(QStringLiteral("qrCodeUnreachable"));
    why->setWordWrap(true);
    layout->addWidget(why);
}

BluetoothDevice DeviceChoice::chosen() const
{
    const int row = chosenRow();
    return row >= 0 ? m_listed.at(row) : BluetoothDevice();
}

void DeviceChoice::add(const BluetoothDevice &device)
{
    const bool listed = std::any_of(m_listed.cbegin(), m_listed.cend(),
        [&device](const BluetoothDevice &d) { return d.address == device.address; });
    if (listed || device.address.isEmpty())
        return;
    m_listed.append(device);
    auto *row = new QListWidgetItem(m_devices);
    row->setData(Qt::UserRole, device.address);
    describeRows();
}

void DeviceChoice::updateRssi(const QString &address, std::optional<int> rssi)
{
    const auto it = std::find_if(
        m_listed.begin(), m_listed.end(), [&address](const BluetoothDevice &d) { return d.address == address; });
    if (it == m_listed.end() || it->rssi == rssi)
        return;
    it->rssi = rssi;
    describeRows();
}

void DeviceChoice::describeRows()
{
    const auto nearest = std::min_element(m_listed.cbegin(), m_listed.cend(), nearerThan);
    for (int row = 0; row < m_listed.size(); ++row) {
        const BluetoothDevice &device = m_listed.at(row);
        const bool nameShared = std::count_if(m_listed.cbegin(), m_listed.cend(), [&device](const BluetoothDevice &d) {
            return d.name == device.name;
        }) > 1;
        describe(m_devices->item(row), device, m_listed.cbegin() + row == nearest && device.rssi, nameShared);
    }
    // The picked device's name on OK may have gained its address's end.
    pickedChanged();
}

void DeviceChoice::describe(QListWidgetItem *row, const BluetoothDevice &device, bool nearest, bool nameShared) const
{
    QStringList state;
    if (!device.rssi)
        state.append(QStringLiteral("out of range"));
    else
        state.append(nearest ? QStringLiteral("near") : QStringLiteral("in range"));
    if (const QString note = m_notes.value(device.address); !note.isEmpty())
        state.append(note);
    const QString name =
        nameShared ? QStringLiteral("%1 (%2)").arg(device.name, addressEnd(device.address)) : device.name;
    row->setText(name + QLatin1Char('\n') + state.join(QStringLiteral(" \u00b7 ")));
    row->setIcon(
        signalBarsIcon(signalBars(device.rssi), m_devices->iconSize(), devicePixelRatioF(), m_devices->palette()));
    // Greyed, but still there to pick: a phone that BlueZ has not heard lately may answer all the same.
    if (device.rssi)
        row->setData(Qt::ForegroundRole, QVariant());
    else
        row->setForeground(m_devices->palette().color(QPalette::Disabled, QPalette::Text));
}

int DeviceChoice::chosenRow() const
{
    const QList<QListWidgetItem *> selected = m_devices->selectedItems();
    return selected.isEmpty() ? -1 : m_devices->row(selected.constFirst());
}

void DeviceChoice::pickedChanged()
{
    QPushButton *ok = m_buttons->button(QDialogButtonBox::Ok);
    const int row = chosenRow();
    ok->setEnabled(row >= 0);
    m_acceptHint->setVisible(row >= 0);
    if (row < 0) {
        ok->setText(QStringLiteral("Beam"));
        return;
    }
    QString name = fontMetrics().elidedText(
        m_devices->item(row)->text().section(QLatin1Char('\n'), 0, 0), Qt::ElideMiddle, okNameWidth);
    // A button takes "&" for its shortcut's mark.
    ok->setText(QStringLiteral("Beam to %1").arg(name.replace(QLatin1Char('&'), QStringLiteral("&&"))));
}
