// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "bluetoothdevices.h"
#include "desktopthumbnails.h"
#include "entrypictures.h"
#include "folderlist.h"
#include "folderwatch.h"
#include "thumbnailcache.h"
#include "zrkserverbase.h"

#include <QHash>
#include <QList>
#include <QMessageBox>
#include <QTimer>

#include <memory>
#include <optional>

class BeamNotices;
class GivenBackKeys;
class KeyHandover;
class QDateTime;
class KeyBeams;
class LeftOutNotice;
class QCloseEvent;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QrCodeSession;

// The main window: turns photos into keys, checks returned key lists and withdraws keys. The folders of the key
// store are its only state; the lists show them, and the Send and Check lists follow the document folder by
// themselves.
class ZRKServer : public ZRKServerBase
{
    Q_OBJECT
public:
    explicit ZRKServer(QWidget *parent = nullptr, const char *name = nullptr);

    // Appends an entry (thumbnail and full path) for every file below folder whose name contains pattern; the
    // thumbnails are made as the entries are drawn.
    void scanFolder(QString folder, QListWidget *list, QString pattern);

protected Q_SLOTS:
    void refreshNewPhotoList();
    void sendNewKey();
    void refreshCheckList();
    void check();
    // Checks the key list at path and shows the verdict as check() does, leaving the tabs as they are.
    void checkKeyList(const QString &path);
    void removeGivenKey();
    // Beams the selected issued key once more, to the device chosen as for a new key; it keeps its number.
    void beamAgain();
    // Shows the QR code of a page through which any phone gives keys back, all into one key list, until Done.
    void giveBackByQrCode();

protected:
    // Beams still waiting or running end with the window, so the operator is asked first.
    void closeEvent(QCloseEvent *event) override;

private:
    // A key list that came in: who sent it, in its entry's tool tip and status line.
    struct Received
    {
        QString path;
        QString toolTip;
        QString status;
    };

    class Action;
    class Waiting;

    // Brings the Send and Check lists in line with the document folder, unless an action runs: then once it ended.
    void followFolders();
    // What the list's latest scan tells the operator besides its entries.
    void showScan(QListWidget *list, const FolderScan::Result &scan);
    // reason, when given, says what the system answered, under the text.
    void showMessage(
        const QString &text, const QString &reason = QString(), QMessageBox::Icon icon = QMessageBox::Critical);
    // The same box with the question under the text, answered Yes (true) or No.
    bool askYesNo(const QString &text, const QString &question);
    // The list's current entry, or null after asking the operator to select one.
    QListWidgetItem *currentItemOf(QListWidget *list);
    // The photo's entry goes, and the key's entry shows picture, the photo's.
    void moveToGivenList(QListWidgetItem *photoItem, const QString &sentPath, const QImage &picture);

    // How a key goes to the visitor: beamed (to the receiver chosen, or over infrared without one), or shown as a QR
    // code for the phone's camera; None when nothing can carry it or the operator cancelled.
    enum class Delivery { None, Beam, QrCode };
    // Asks for the Bluetooth device that gets the key of that name (showing its photo), or for the QR code, as far as
    // the device's links and network allow, first offering to turn Bluetooth on when it is off. Nothing has changed by
    // then.
    Delivery chooseDelivery(const QString &keyName, const QString &photoPath, std::optional<BluetoothDevice> &receiver);
    // Beam when Bluetooth is on now.
    Delivery askToTurnBluetoothOn(bool phoneCanReach);
    // Asks text, answered by beamAnswer (Beam), "Show a QR code" (QrCode) or Cancel (None).
    Delivery askWithQrCode(const QString &text, const QString &beamAnswer, bool phoneCanReach);
    // Serves the key for the QR code, before anything changes; null, after telling the operator, when it cannot.
    std::unique_ptr<KeyHandover> openHandover(const QString &sentPath);
    // Opens the session; false, after telling the operator, when it cannot.
    bool opened(QrCodeSession &session);
    // Covers the window with the codes until the handover closes; the key's entry tells what came of it.
    void showHandoverPage(std::unique_ptr<KeyHandover> handover);
    // The Check tab's QR code button can be used only while a phone could reach the device, and says so otherwise.
    void offerGiveBackByQrCode();
    void setFormEnabled(bool enabled);
    // Beams the key of that entry again; false when it was not beamed (the operator cancelled, or it cannot be).
    bool beamKeyAgain(QListWidgetItem *keyItem);
    void beamAgainFromNotice(const QString &sentPath);
    QStringList givenKeyPaths() const;
    // A key list that came in over the air shows at once, its tool tip telling who sent it.
    void showReceivedList(const QString &path, const QString &sender, const QDateTime &at);
    // The key list written from the keys that sender gave back as photos, keys of them so far, shows the same way,
    // once however often it is written again.
    void showGivenBackList(const QString &path, const QString &sender, int keys);
    // The list at path tells who sent it in its tool tip and its status line, at once where it is listed, else once
    // the Check list follows the folder to it; a list that tells already keeps what it tells.
    void expectArrival(const QString &path, const QString &toolTip, const QString &sender, const QDateTime &at);
    static void describe(QListWidgetItem *entry, const Received &arrival);
    void addLeftOutNotice(QWidget *page, const QListWidget *list);

    // Outlives the memory of thumbnails, whose decodes hand it thumbnails to write.
    DesktopThumbnails m_desktopThumbnails;
    ThumbnailCache m_thumbnails;
    BeamNotices *m_notices;
    KeyBeams *m_beams;
    GivenBackKeys *m_givenBack;
    // Under the Check tab's buttons while no phone could reach the device; and what tells when one could again.
    QLabel *m_giveBackUnreachable;
    QTimer m_networkWatch;
    // The line at the top of each list's tab that tells of the files its last scan left out.
    QHash<const QListWidget *, LeftOutNotice *> m_leftOutNotices;
    FolderWatch m_watch;
    // Declared after the memory of thumbnails, so that their decodes end before it goes.
    EntryPictures m_pictures;
    FolderList m_photos;
    FolderList m_keyLists;
    // Key lists received and not yet marked in the Check list.
    QList<Received> m_received;
    // Actions running (one may wait in a dialog while another runs), and whether the lists are to follow the folder
    // once none does.
    int m_actions = 0;
    bool m_followWanted = false;
    // Whether an action waits for work off the window's thread: no other starts meanwhile.
    bool m_waiting = false;
};
