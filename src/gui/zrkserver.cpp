// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "zrkserver.h"

#include "beamnotices.h"
#include "devicechoice.h"
#include "discoverableadapters.h"
#include "entrydelegate.h"
#include "filemove.h"
#include "folderscan.h"
#include "givenbackkeys.h"
#include "handoverpage.h"
#include "incomingfolder.h"
#include "ir.h"
#include "keybeams.h"
#include "keyhandover.h"
#include "keylistagent.h"
#include "keylistcheck.h"
#include "keystatus.h"
#include "keystore.h"
#include "leftoutnotice.h"
#include "listentry.h"
#include "listplaceholder.h"
#include "moverecovery.h"
#include "qrcodegiveback.h"
#include "regularfile.h"
#include "thumbnail.h"
#include "tooltiptime.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDateTime>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

// Runs work on a worker thread and waits for its result; the window repaints meanwhile, but the operator's clicks
// and keys wait.
template<typename Work>
auto waitingFor(Work work)
{
    QFutureWatcher<decltype(work())> watcher;
    QEventLoop untilDone;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &untilDone, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(std::move(work)));
    if (!watcher.isFinished())
        untilDone.exec(QEventLoop::ExcludeUserInputEvents);
    // The loop also ends when the application quits; the work still runs to its end, as the callers expect.
    return watcher.future().result();
}

// The key list read and checked on the thread it runs on, which may wait on a slow card; none when it cannot be read.
std::optional<KeyListVerdict> checkedKeyList(const QString &path, const QStringList &issuedKeyPaths)
{
    QFile keyList;
    if (!RegularFile::openForReading(keyList, path))
        return std::nullopt;
    return KeyListCheck(issuedKeyPaths).check(&keyList, [](const QString &line) { qDebug().noquote() << line; });
}

QString verdictMessage(const KeyListVerdict &verdict)
{
    switch (verdict.outcome) {
    case KeyListVerdict::Prize:
        return QStringLiteral("Give them a T-Shirt!");
    case KeyListVerdict::NoKeys:
        return QStringLiteral("No keys in list.");
    case KeyListVerdict::TooLong:
        return QStringLiteral("Key list too long.");
    case KeyListVerdict::InvalidKey:
        break;
    }
    return QStringLiteral("Invalid Key: %1.").arg(verdict.invalidLine);
}

// What an empty list of the document folder's files says in its place: that the folder is missing and what goes
// there, or what would show in the list.
QString emptyListText(const QString &whatShowsHere)
{
    const QString folder = KeyStore::documentFolder();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral(
            "No folder %1. Photos (names containing .jpg, in lower case) and key lists (.list) go there.")
            .arg(folder);
    return whatShowsHere.arg(folder);
}

// A message box on a narrow screen wraps its text at half the screen's width, and breaks "T-Shirt!" after its
// hyphen. Texts as short as those a desktop's box keeps on one line keep to one line there too, wherever the screen
// has room for the box.
void keepTextOnOneLine(QMessageBox &box)
{
    constexpr int desktopOneLineWidth = 500;
    auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    const int textWidth = label ? label->fontMetrics().horizontalAdvance(box.text()) : 0;
    if (!label || textWidth > desktopOneLineWidth)
        return;
    label->setMinimumWidth(textWidth);
    if (box.layout()->minimumSize().width() > box.screen()->availableGeometry().width())
        label->setMinimumWidth(0);
}

} // namespace

// One action of the operator. The lists hold still while it runs, even while it waits in a dialog: what the folders'
// watch tells meanwhile is followed once no action runs. And no action starts while another waits for work off the
// window's thread, however its click arrives.
class ZRKServer::Action
{
public:
    explicit Action(ZRKServer &window) : m_window(window), m_started(!window.m_waiting)
    {
        if (m_started)
            ++m_window.m_actions;
    }
    ~Action()
    {
        if (m_started && --m_window.m_actions == 0 && std::exchange(m_window.m_followWanted, false))
            m_window.m_watch.noteChange();
    }
    Action(const Action &) = delete;
    Action &operator=(const Action &) = delete;

    explicit operator bool() const { return m_started; }

private:
    ZRKServer &m_window;
    const bool m_started;
};

// The window waits for the disk: the busy cursor shows, and no other action starts meanwhile.
class ZRKServer::Waiting
{
public:
    explicit Waiting(ZRKServer &window) : m_window(window), m_wasWaiting(std::exchange(window.m_waiting, true))
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~Waiting()
    {
        QGuiApplication::restoreOverrideCursor();
        m_window.m_waiting = m_wasWaiting;
    }
    Waiting(const Waiting &) = delete;
    Waiting &operator=(const Waiting &) = delete;

private:
    ZRKServer &m_window;
    const bool m_wasWaiting;
};

ZRKServer::ZRKServer(QWidget *parent, const char *name)
    : ZRKServerBase(parent, name, Qt::Window)
    , m_thumbnails([this](const QString &path, qreal devicePixelRatio) {
        return Thumbnail::fromFileSharing(path, m_desktopThumbnails, devicePixelRatio);
    })
    , m_notices(new BeamNotices(this))
    , m_beams(new KeyBeams(this, givenList, m_notices))
    , m_givenBack(new GivenBackKeys(this))
    , m_giveBackUnreachable(new QLabel(QrCodeSession::noNetworkText(), checkList->parentWidget()))
    , m_watch(KeyStore::documentFolder(), this)
    , m_pictures(this, m_thumbnails)
    , m_photos(sendList, KeyStore::photoPattern(), &m_pictures, m_watch)
    , m_keyLists(checkList, KeyStore::keyListPattern(), nullptr, m_watch)
{
    formLayout->insertWidget(0, m_notices);
    connect(m_notices, &BeamNotices::beamAgainRequested, this, &ZRKServer::beamAgainFromNotice);
    connect(m_notices, &BeamNotices::checkRequested, this, &ZRKServer::checkKeyList);
    connect(refreshNewPhotosButton, &QPushButton::clicked, this, &ZRKServer::refreshNewPhotoList);
    connect(sendNewKeyButton, &QPushButton::clicked, this, &ZRKServer::sendNewKey);
    connect(refreshCheckButton, &QPushButton::clicked, this, &ZRKServer::refreshCheckList);
    connect(checkButton, &QPushButton::clicked, this, &ZRKServer::check);
    connect(removeGivenKeyButton, &QPushButton::clicked, this, &ZRKServer::removeGivenKey);
    connect(beamAgainButton, &QPushButton::clicked, this, &ZRKServer::beamAgain);
    connect(giveBackQrButton, &QPushButton::clicked, this, &ZRKServer::giveBackByQrCode);
    // One list on each tab, in the tabs' order.
    QListWidget *const tabLists[] = {sendList, checkList, givenList};
    for (int tab = 0; tab < int(std::size(tabLists)); ++tab) {
        QListWidget *list = tabLists[tab];
        addLeftOutNotice(tabWidget->widget(tab), list);
        list->setIconSize(Thumbnail::size());
        // What happened to a key, or where a key list came from, shows under its path.
        list->setItemDelegate(
            new EntryDelegate(list == sendList ? EntryDelegate::PathOnly : EntryDelegate::PathAndStatus, list));
    }
    ListPlaceholder::of(givenList)->setText(
        QStringLiteral("No keys given. A photo sent with Send New Key shows here."));
    m_giveBackUnreachable->setObjectName(QStringLiteral("giveBackQrUnreachable"));
    m_giveBackUnreachable->setWordWrap(true);
    checkList->parentWidget()->layout()->addWidget(m_giveBackUnreachable);
    // A network comes and goes without a word to the window: the Check tab looks again while it shows.
    constexpr std::chrono::seconds networkWatchInterval(3);
    m_networkWatch.setInterval(networkWatchInterval);
    connect(&m_networkWatch, &QTimer::timeout, this, &ZRKServer::offerGiveBackByQrCode);
    connect(tabWidget, &QTabWidget::currentChanged, this, &ZRKServer::offerGiveBackByQrCode);
    offerGiveBackByQrCode();

    // Key numbers come from rand(); seeded once per start from the time and the process id.
    const time_t now = time(nullptr);
    srand(static_cast<unsigned>(now + getpid()));

    // Only the sent-keys folder is ever created: a missing document folder means there is nothing to give away.
    KeyStore::makeSentKeysFolder();
    // A move that a kill or a power cut interrupted is finished or undone before a list could show its photo twice.
    MoveRecovery::finishInterruptedMoves();

    refreshNewPhotoList();
    refreshCheckList();
    scanFolder(KeyStore::sentKeysFolder(), givenList, KeyStore::photoPattern());

    connect(&m_watch, &FolderWatch::changed, this, &ZRKServer::followFolders);
    connect(m_givenBack, &GivenBackKeys::listWritten, this, &ZRKServer::showGivenBackList);
    connect(m_givenBack, &GivenBackKeys::notAKey, this, [this](const QString &sender) {
        m_notices->warn(QStringLiteral("A photo from %1 is not a key given here.").arg(sender));
    });
    connect(m_givenBack, &GivenBackKeys::listFailed, this, [this](const QString &sender, const QString &reason) {
        m_notices->warn(
            QStringLiteral("The keys that %1 gave back cannot be written into a key list: %2").arg(sender, reason));
    });
    auto *agent = new KeyListAgent(*m_givenBack, this);
    connect(agent, &KeyListAgent::received, this, &ZRKServer::showReceivedList);
    connect(agent, &KeyListAgent::cannotReceive, m_notices, &BeamNotices::warn);
    connect(agent, &KeyListAgent::anotherAgentHolds, this, [this](bool holds) {
        const QString text = QStringLiteral("Keys cannot be given back over Bluetooth: another program receives the "
                                            "phones' files. Turn off receiving files in the Bluetooth settings.");
        if (holds)
            m_notices->warn(text);
        else
            m_notices->dismissWarning(text);
    });
    agent->start();
    // A phone that shares a key back lists only the devices it finds.
    connect(new DiscoverableAdapters(this), &DiscoverableAdapters::refused, m_notices, [this] {
        m_notices->warn(QStringLiteral("Phones cannot find this device: Bluetooth refused to make it visible."));
    });
}

void ZRKServer::scanFolder(QString folder, QListWidget *list, QString pattern)
{
    const Action action(*this);
    if (!action)
        return;
    const Waiting waiting(*this);
    const FolderScan::Result scan = FolderScan::scan(folder, pattern);
    for (const FolderScan::File &file : scan.files)
        list->addItem(new ListEntry(file.path, file.identity, &m_pictures));
    if (LeftOutNotice *notice = m_leftOutNotices.value(list))
        notice->setLeftOut(scan.leftOut);
}

void ZRKServer::followFolders()
{
    if (m_actions > 0) {
        m_followWanted = true;
        return;
    }
    // One walk for both lists.
    const QList<FolderScan::Result> scans =
        FolderScan::scan(KeyStore::documentFolder(), {m_photos.pattern(), m_keyLists.pattern()});
    m_photos.update(scans.at(0));
    showScan(sendList, scans.at(0));
    m_keyLists.update(scans.at(1));
    showScan(checkList, scans.at(1));
    for (const Received &received : std::exchange(m_received, {})) {
        // Gone again meanwhile, the list has nothing to be told of.
        if (const QList<QListWidgetItem *> entries = checkList->findItems(received.path, Qt::MatchExactly);
            !entries.isEmpty())
            describe(entries.constFirst(), received);
    }
}

void ZRKServer::showScan(QListWidget *list, const FolderScan::Result &scan)
{
    m_leftOutNotices.value(list)->setLeftOut(scan.leftOut);
    const QString whatShowsHere = list == sendList
        ? QStringLiteral("No photos in %1. Files whose names contain .jpg, in lower case, show here.")
        : QStringLiteral("No key lists in %1. Files whose names contain .list show here.");
    ListPlaceholder::of(list)->setText(emptyListText(whatShowsHere));
}

void ZRKServer::addLeftOutNotice(QWidget *page, const QListWidget *list)
{
    auto *notice = new LeftOutNotice(page);
    notice->setObjectName(list->objectName() + QStringLiteral("LeftOutNotice"));
    qobject_cast<QBoxLayout *>(page->layout())->insertWidget(0, notice);
    m_leftOutNotices.insert(list, notice);
}

void ZRKServer::refreshNewPhotoList()
{
    const Action action(*this);
    if (!action)
        return;
    const Waiting waiting(*this);
    showScan(sendList, m_photos.update());
}

void ZRKServer::sendNewKey()
{
    const Action action(*this);
    if (!action)
        return;
    QListWidgetItem *photoItem = currentItemOf(sendList);
    if (!photoItem)
        return;
    const QString photoPath = photoItem->text();
    // Only a photo file is issued: a link that has taken its place would beam whatever it points to.
    if (!RegularFile::exists(photoPath)) {
        showMessage(QStringLiteral("file doesn't exists."));
        return;
    }
    // Drawn before anything changes, so that the device choice can name the key.
    const QString keyPath = KeyStore::keyPath(photoPath, rand());
    const QString sentPath = KeyStore::sentPath(KeyStore::fileNameOf(keyPath));
    std::optional<BluetoothDevice> receiver;
    const Delivery delivery = chooseDelivery(KeyStore::fileNameOf(keyPath), photoPath, receiver);
    if (delivery == Delivery::None)
        return;
    // The folder may have gone, or the document folder come, since the start; nothing has changed when it fails.
    if (const QString reason = KeyStore::makeSentKeysFolder(); !reason.isEmpty()) {
        showMessage(QStringLiteral("Can't move file."), reason);
        return;
    }
    // A key that no phone could fetch is not issued: the page is served before anything changes.
    std::unique_ptr<KeyHandover> handover;
    if (delivery == Delivery::QrCode && !(handover = openHandover(sentPath)))
        return;
    // Taken while the photo is still where its entry says: the key's entry shows the same picture.
    const QImage picture = photoItem->data(Qt::DecorationRole).value<QImage>();
    // A move never replaces a file, so a taken key path costs no photo; nothing has changed yet when it fails.
    if (const FileMove::Result renamed = FileMove::move(photoPath, keyPath); !renamed.moved) {
        showMessage(QStringLiteral("Can't rename file."), renamed.reason);
        return;
    }
    // A key whose photo never reached the sent-keys folder was not issued: the photo goes back to its name, and its
    // entry stays on the Send list, showing where the photo is.
    if (const FileMove::Result sent = FileMove::move(keyPath, sentPath); !sent.moved) {
        photoItem->setText(FileMove::move(keyPath, photoPath).moved ? photoPath : keyPath);
        showMessage(QStringLiteral("Can't move file."), sent.reason);
        return;
    }
    m_desktopThumbnails.moved(photoPath, sentPath);
    moveToGivenList(photoItem, sentPath, picture);
    if (handover)
        showHandoverPage(std::move(handover));
    else
        m_beams->beam(sentPath, receiver);
    qDebug().noquote() << keyPath;
}

void ZRKServer::refreshCheckList()
{
    const Action action(*this);
    if (!action)
        return;
    const Waiting waiting(*this);
    showScan(checkList, m_keyLists.update());
}

void ZRKServer::check()
{
    if (const QListWidgetItem *listItem = currentItemOf(checkList))
        checkKeyList(listItem->text());
}

void ZRKServer::checkKeyList(const QString &path)
{
    const Action action(*this);
    if (!action)
        return;
    // Whatever the verdict, the news of the list's arrival has been acted on.
    m_notices->dismiss(path);
    std::optional<KeyListVerdict> verdict;
    {
        const Waiting waiting(*this);
        verdict = waitingFor([path, issued = givenKeyPaths()] { return checkedKeyList(path, issued); });
    }
    if (!verdict) {
        showMessage(QStringLiteral("Can't read file."));
        return;
    }
    // The prize is good news; the other verdicts are refusals.
    showMessage(verdictMessage(*verdict), QString(),
        verdict->outcome == KeyListVerdict::Prize ? QMessageBox::Information : QMessageBox::Critical);
}

void ZRKServer::removeGivenKey()
{
    const Action action(*this);
    if (!action)
        return;
    QListWidgetItem *keyItem = currentItemOf(givenList);
    if (!keyItem)
        return;
    const QString keyPath = keyItem->text();
    // A key whose photo cannot leave the sent-keys folder is still issued, so its entry stays. Where no photo file
    // is left at the entry's path, there is nothing to move and the key is withdrawn all the same.
    if (RegularFile::exists(keyPath)) {
        const QString returnPath = KeyStore::returnPath(keyPath);
        const FileMove::Result withdrawn = FileMove::move(keyPath, returnPath);
        if (!withdrawn.moved) {
            showMessage(QStringLiteral("Can't move file."), withdrawn.reason);
            return;
        }
        m_desktopThumbnails.moved(keyPath, returnPath);
    }
    m_beams->withdraw(keyPath);
    delete keyItem;
    // The next row does not become the one to withdraw.
    givenList->setCurrentItem(nullptr);
}

void ZRKServer::beamAgain()
{
    const Action action(*this);
    if (!action)
        return;
    if (QListWidgetItem *keyItem = currentItemOf(givenList))
        beamKeyAgain(keyItem);
}

bool ZRKServer::beamKeyAgain(QListWidgetItem *keyItem)
{
    const QString sentPath = keyItem->text();
    if (!RegularFile::exists(sentPath)) {
        showMessage(QStringLiteral("file doesn't exists."));
        return false;
    }
    std::optional<BluetoothDevice> receiver;
    switch (chooseDelivery(KeyStore::fileNameOf(sentPath), sentPath, receiver)) {
    case Delivery::None:
        return false;
    case Delivery::Beam:
        m_beams->beam(sentPath, receiver);
        return true;
    case Delivery::QrCode:
        break;
    }
    std::unique_ptr<KeyHandover> handover = openHandover(sentPath);
    if (!handover)
        return false;
    showHandoverPage(std::move(handover));
    return true;
}

void ZRKServer::beamAgainFromNotice(const QString &sentPath)
{
    const Action action(*this);
    if (!action)
        return;
    const QList<QListWidgetItem *> entries = givenList->findItems(sentPath, Qt::MatchExactly);
    if (entries.isEmpty()) {
        m_notices->dismiss(sentPath);
        return;
    }
    givenList->setCurrentItem(entries.constFirst());
    beamKeyAgain(entries.constFirst());
}

void ZRKServer::closeEvent(QCloseEvent *event)
{
    const QList<Ir *> pending = m_beams->pending();
    if (pending.isEmpty()) {
        event->accept();
        return;
    }
    const QString text = pending.size() == 1 ? QStringLiteral("1 key is still being beamed.")
                                             : QStringLiteral("%1 keys are still being beamed.").arg(pending.size());
    if (!askYesNo(text, QStringLiteral("Close anyway? The keys stay issued."))) {
        event->ignore();
        return;
    }
    // The waiting ones go first, so that none starts only to be ended.
    for (auto it = pending.crbegin(); it != pending.crend(); ++it)
        delete *it;
    event->accept();
}

void ZRKServer::showMessage(const QString &text, const QString &reason, QMessageBox::Icon icon)
{
    QMessageBox box(icon, QStringLiteral("Message"), text, QMessageBox::NoButton, this);
    box.setInformativeText(reason);
    box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    keepTextOnOneLine(box);
    box.exec();
}

bool ZRKServer::askYesNo(const QString &text, const QString &question)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Message"), text, QMessageBox::NoButton, this);
    box.setInformativeText(question);
    const QPushButton *yes = box.addButton(QStringLiteral("Yes"), QMessageBox::YesRole);
    box.setDefaultButton(box.addButton(QStringLiteral("No"), QMessageBox::NoRole));
    box.exec();
    return box.clickedButton() == yes;
}

QListWidgetItem *ZRKServer::currentItemOf(QListWidget *list)
{
    QListWidgetItem *item = list->currentItem();
    if (!item)
        showMessage(QStringLiteral("Please select an item."));
    return item;
}

void ZRKServer::moveToGivenList(QListWidgetItem *photoItem, const QString &sentPath, const QImage &picture)
{
    // Where the key photo is no file to be looked at any more, its entry has no picture.
    const std::optional<FileIdentity> key = FileIdentity::ofRegularFile(sentPath);
    auto *keyEntry = new ListEntry(sentPath, key.value_or(FileIdentity()), key ? &m_pictures : nullptr);
    if (key)
        m_pictures.adopt(*keyEntry, picture);
    givenList->addItem(keyEntry);
    delete photoItem;
    // The next row does not become the photo to issue a key for.
    sendList->setCurrentItem(nullptr);
}

ZRKServer::Delivery ZRKServer::chooseDelivery(
    const QString &keyName, const QString &photoPath, std::optional<BluetoothDevice> &receiver)
{
    const bool phoneCanReach = KeyHandover::phoneCanReach();
    switch (Ir::links()) {
    case Ir::Links::None:
        // The QR code is the one way left; without a network, issued, the key would only go into the sent-keys
        // folder, and the visitor would get nothing.
        if (phoneCanReach)
            return Delivery::QrCode;
        showMessage(QStringLiteral("No key can be beamed: this device has neither Bluetooth nor infrared."),
            QStringLiteral("Nor a network that a phone can reach for a QR code: join a Wi-Fi network or start the "
                           "device's hotspot."));
        return Delivery::None;
    case Ir::Links::InfraredOnly:
        if (!phoneCanReach)
            return Delivery::Beam;
        return askWithQrCode(QStringLiteral("Beam the key over infrared, or show a QR code for the phone's camera?"),
            QStringLiteral("Beam over Infrared"), phoneCanReach);
    case Ir::Links::BluetoothOff:
        if (const Delivery answer = askToTurnBluetoothOn(phoneCanReach); answer != Delivery::Beam)
            return answer;
        break;
    case Ir::Links::Bluetooth:
        break;
    }
    // Twice the lists' thumbnail, sharp: the photo is how the operator knows whose key it is.
    const qreal ratio = devicePixelRatioF();
    QImage picture = Thumbnail::fromFileSharing(photoPath, m_desktopThumbnails, 2 * ratio);
    picture.setDevicePixelRatio(ratio);
    DeviceChoice choice(keyName, picture, m_beams->deviceNotes(), this);
    switch (choice.exec()) {
    case QDialog::Accepted:
        receiver = choice.chosen();
        return Delivery::Beam;
    case DeviceChoice::QrCodeChosen:
        return Delivery::QrCode;
    default:
        return Delivery::None;
    }
}

ZRKServer::Delivery ZRKServer::askToTurnBluetoothOn(bool phoneCanReach)
{
    if (const Delivery answer =
            askWithQrCode(QStringLiteral("Bluetooth is off."), QStringLiteral("Turn Bluetooth On"), phoneCanReach);
        answer != Delivery::Beam)
        return answer;
    const QString failure = Ir::turnBluetoothOn();
    if (!failure.isEmpty()) {
        showMessage(QStringLiteral("Bluetooth cannot be turned on."), failure);
        return Delivery::None;
    }
    return Delivery::Beam;
}

ZRKServer::Delivery ZRKServer::askWithQrCode(const QString &text, const QString &beamAnswer, bool phoneCanReach)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Message"), text, QMessageBox::NoButton, this);
    const QPushButton *beam = box.addButton(beamAnswer, QMessageBox::AcceptRole);
    QPushButton *qrCode = box.addButton(QStringLiteral("Show a QR code"), QMessageBox::ActionRole);
    qrCode->setObjectName(QStringLiteral("showQrCodeButton"));
    // Without a network it stays in its place, disabled, and the box says why.
    qrCode->setEnabled(phoneCanReach);
    if (!phoneCanReach)
        box.setInformativeText(KeyHandover::noNetworkText());
    box.setDefaultButton(box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole));
    box.exec();
    if (box.clickedButton() == beam)
        return Delivery::Beam;
    return box.clickedButton() == qrCode ? Delivery::QrCode : Delivery::None;
}

std::unique_ptr<KeyHandover> ZRKServer::openHandover(const QString &sentPath)
{
    auto handover = std::make_unique<KeyHandover>(sentPath);
    return opened(*handover) ? std::move(handover) : nullptr;
}

bool ZRKServer::opened(QrCodeSession &session)
{
    if (session.open())
        return true;
    showMessage(QStringLiteral("No QR code can be shown."), session.failure());
    return false;
}

void ZRKServer::showHandoverPage(std::unique_ptr<KeyHandover> handover)
{
    const QString sentPath = handover->sentPath();
    // A failed beam's notice offers another way to this key: the code is that way.
    m_notices->dismiss(sentPath);
    connect(handover.get(), &KeyHandover::fetched, this, [this, sentPath](const QDateTime &at) {
        const QString status = KeyStatus::handedOverByQrCode(at);
        m_beams->setState(sentPath, status, status);
    });
    connect(handover.get(), &KeyHandover::closed, this, [this, sentPath, handed = handover.get()] {
        if (handed->fetchedAt().isNull()) {
            const QString status = KeyStatus::qrCodeClosedUnfetched();
            m_beams->setState(sentPath, status, status);
        }
        setFormEnabled(true);
    });
    const QList<QListWidgetItem *> entries = givenList->findItems(sentPath, Qt::MatchExactly);
    const QImage thumbnail =
        entries.isEmpty() ? QImage() : entries.constFirst()->data(Qt::DecorationRole).value<QImage>();
    auto *page = new HandoverPage(handover.get(),
        {thumbnail, handover->keyName(), QStringLiteral("Scan with the phone's camera, then tap Save"),
            QStringLiteral("2. Open the key")},
        this);
    connect(handover.get(), &KeyHandover::fetched, page,
        [page](const QDateTime &at) { page->setInstruction(KeyStatus::handedOverByQrCode(at)); });
    handover.release();
    // Nothing under the page takes a tap or the keyboard's focus while it shows.
    setFormEnabled(false);
}

void ZRKServer::giveBackByQrCode()
{
    const Action action(*this);
    if (!action)
        return;
    auto giveBack = std::make_unique<QrCodeGiveBack>(m_givenBack->startGiveBack(QStringLiteral("QR code")));
    if (!opened(*giveBack))
        return;
    connect(giveBack.get(), &QrCodeSession::closed, this, [this] { setFormEnabled(true); });
    auto *page = new HandoverPage(giveBack.get(),
        {QImage(), QStringLiteral("Give keys back"),
            QStringLiteral("Scan with the phone's camera, then choose the key photos"),
            QStringLiteral("2. Open the give-back page")},
        this);
    connect(giveBack.get(), &QrCodeGiveBack::keysTaken, page, [page](int keys) {
        page->setInstruction(
            keys == 1 ? QStringLiteral("1 key taken back") : QStringLiteral("%1 keys taken back").arg(keys));
    });
    giveBack.release();
    setFormEnabled(false);
}

void ZRKServer::offerGiveBackByQrCode()
{
    const bool checkTabShows = tabWidget->currentWidget() == checkList->parentWidget();
    if (checkTabShows != m_networkWatch.isActive()) {
        if (checkTabShows)
            m_networkWatch.start();
        else
            m_networkWatch.stop();
    }
    const bool reachable = QrCodeSession::phoneCanReach();
    giveBackQrButton->setEnabled(reachable);
    m_giveBackUnreachable->setVisible(!reachable);
}

void ZRKServer::setFormEnabled(bool enabled)
{
    m_notices->setEnabled(enabled);
    tabWidget->setEnabled(enabled);
}

void ZRKServer::showReceivedList(const QString &path, const QString &sender, const QDateTime &at)
{
    expectArrival(path, QStringLiteral("Received from %1 at %2.").arg(sender, toolTipTime(at)), sender, at);
    m_notices->tell(QStringLiteral("A key list arrived from %1.").arg(sender), path, sender);
    followFolders();
}

void ZRKServer::showGivenBackList(const QString &path, const QString &sender, int keys)
{
    // Written again with more keys, the list keeps its entry, and its notice tells the new count.
    expectArrival(path,
        QStringLiteral("Keys given back by %1, the first at %2.")
            .arg(sender, toolTipTime(QDateTime::currentDateTime())),
        sender, QDateTime::currentDateTime());
    const QString count = keys == 1 ? QStringLiteral("1 key") : QStringLiteral("%1 keys").arg(keys);
    m_notices->tell(QStringLiteral("%1 gave back %2.").arg(sender, count), path, sender);
    followFolders();
}

void ZRKServer::expectArrival(const QString &path, const QString &toolTip, const QString &sender, const QDateTime &at)
{
    const Received arrival {path, toolTip, QStringLiteral("from %1 at %2").arg(sender, statusTime(at))};
    // The folder's watch may have listed it first.
    if (const QList<QListWidgetItem *> entries = checkList->findItems(path, Qt::MatchExactly); !entries.isEmpty()) {
        if (entries.constFirst()->data(EntryDelegate::StatusRole).toString().isEmpty())
            describe(entries.constFirst(), arrival);
        return;
    }
    const bool expected = std::any_of(
        m_received.cbegin(), m_received.cend(), [&path](const Received &received) { return received.path == path; });
    if (!expected)
        m_received.append(arrival);
}

void ZRKServer::describe(QListWidgetItem *entry, const Received &arrival)
{
    entry->setToolTip(arrival.toolTip);
    entry->setData(EntryDelegate::StatusRole, arrival.status);
}

QStringList ZRKServer::givenKeyPaths() const
{
    QStringList paths;
    paths.reserve(givenList->count());
    for (int row = 0; row < givenList->count(); ++row)
        paths.append(givenList->item(row)->text());
    return paths;
}
