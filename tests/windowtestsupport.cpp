// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "windowtestsupport.h"

#include "beamnotices.h"
#include "devicechoice.h"
#include "entrydelegate.h"
#include "folderwatch.h"
#include "zrkserver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Runs action; every few milliseconds meanwhile, the visible modal window of type Dialog, if any, goes to handle.
template<typename Dialog>
void handlingModal(const std::function<void()> &action, const std::function<void(Dialog *)> &handle)
{
    // The timer lives only for this call and fires only while action runs an event loop, such as a
    // modal dialog's own, so handle is never called once action has returned.
    QTimer poller;
    poller.setInterval(5);
    QObject::connect(&poller, &QTimer::timeout, [&handle] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        // A dialog that handle leaves open is offered to it again on the next tick, 5 ms later, so
        // a handler may wait until the dialog shows what it needs.
        if (dialog && dialog->isVisible())
            handle(dialog);
    });
    poller.start();
    action();
}

} // namespace

bool listsFollowFolders(ZRKServer &window, int timeoutMs)
{
    const auto *watch = window.findChild<FolderWatch *>();
    // What the kernel has to tell is there by now, and is read in one go.
    QCoreApplication::processEvents();
    const QDeadlineTimer deadline(timeoutMs);
    // The loop ends once the watch has nothing pending or the deadline has passed, and the result
    // reads the pending state again, so a last event counts.
    while (watch->isPending() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return !watch->isPending();
}

QStringList textsOf(const QListWidget *list)
{
    QStringList texts;
    for (int row = 0; row < list->count(); ++row)
        texts.append(list->item(row)->text());
    return texts;
}

QStringList noticesOf(const ZRKServer &window)
{
    return window.findChild<BeamNotices *>()->texts();
}

QString shownNotice(const ZRKServer &window)
{
    // Several notice labels may exist at once; the first one visible within the window is taken as
    // the one shown.
    const QList<QLabel *> texts = window.findChildren<QLabel *>(QStringLiteral("noticeText"));
    for (const QLabel *text : texts) {
        if (text->isVisibleTo(&window))
            return text->text();
    }
    return QString();
}

// isVisibleTo judges visibility relative to the window, so this works the same whether or not the
// window itself has been shown.
QPushButton *visibleButton(const QWidget &window, const QString &name)
{
    const QList<QPushButton *> buttons = window.findChildren<QPushButton *>(name);
    for (QPushButton *button : buttons) {
        if (button->isVisibleTo(&window))
            return button;
    }
    return nullptr;
}

QString statusOf(const QListWidgetItem *entry)
{
    return entry->data(EntryDelegate::StatusRole).toString();
}

QRegularExpression statusTimePattern(const QString &beginning)
{
    // Escaping makes the beginning match literally; for the beginning "Beamed to Visitor at ",
    // "Beamed to Visitor at 10:42" matches but "... at 10:42:05" does not.
    return QRegularExpression(
        QStringLiteral("^") + QRegularExpression::escape(beginning) + QStringLiteral("\\d\\d:\\d\\d$"));
}

QList<ShownMessage> messagesDuring(const std::function<void()> &action, const QString &answer)
{
    QList<ShownMessage> shown;
    handlingModal<QMessageBox>(action, [&shown, &answer](QMessageBox *box) {
        ShownMessage message;
        message.caption = box->windowTitle();
        message.text = box->text();
        message.informativeText = box->informativeText();
        message.icon = box->icon();
        message.modal = box->isModal();
        message.parent = box->parentWidget();
        const QList<QAbstractButton *> buttons = box->buttons();
        for (const QAbstractButton *button : buttons)
            message.buttons.append(button->text());
        shown.append(message);
        // An empty answer picks button 0; an answer that matches no label gives indexOf -1, so the
        // box is rejected instead of clicked.
        const qsizetype chosen = answer.isEmpty() ? 0 : message.buttons.indexOf(answer);
        if (chosen >= 0 && chosen < buttons.size())
            buttons.at(chosen)->click();
        else
            box->reject();
    });
    return shown;
}

QStringList messageTextsDuring(const std::function<void()> &action)
{
    QStringList texts;
    // The default empty answer closes every box with its first button.
    for (const ShownMessage &message : messagesDuring(action))
        texts.append(message.text);
    return texts;
}

QList<QStringList> devicesChosenDuring(const QString &address, const std::function<void()> &action)
{
    QList<QStringList> listed;
    handlingModal<DeviceChoice>(action, [&listed, &address](DeviceChoice *choice) {
        auto *devices = choice->findChild<QListWidget *>(QStringLiteral("devices"));
        auto *buttons = choice->findChild<QDialogButtonBox *>();
        // With no address, the list is recorded and the choice cancelled at the first look.
        if (address.isEmpty()) {
            listed.append(textsOf(devices));
            buttons->button(QDialogButtonBox::Cancel)->click();
            return;
        }
        // The address is read from each entry's Qt::UserRole; if no entry has it yet, the dialog
        // stays open and the next tick looks again, so only answered dialogs add to listed.
        for (int row = 0; row < devices->count(); ++row) {
            if (devices->item(row)->data(Qt::UserRole).toString() == address) {
                listed.append(textsOf(devices));
                devices->setCurrentRow(row);
                buttons->button(QDialogButtonBox::Ok)->click();
                return;
            }
        }
    });
    return listed;
}

void handlingDeviceChoice(const std::function<void()> &action, const std::function<void(DeviceChoice *)> &handle)
{
    // Exposes the poller for DeviceChoice to callers that answer the choice themselves.
    handlingModal<DeviceChoice>(action, handle);
}
