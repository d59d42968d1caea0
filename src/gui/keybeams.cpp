// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keybeams.h"

#include "beamnotices.h"
#include "entrydelegate.h"
#include "ir.h"
#include "keystore.h"
#include "tooltiptime.h"

#include <QListWidget>

namespace {

// How long the device choice recalls that a device did not take a key: the visitor is likely still at the stand.
constexpr qint64 failureRecalledSecs = 10 * 60;

// Where a beam goes, for a status line: "to Visitor Phone" or "over infrared".
QString target(const Ir *ir)
{
    // beam sets a receiver only when one is given, so an empty address means an infrared beam.
    return ir->receiverAddress().isEmpty() ? QStringLiteral("over infrared")
                                           : QStringLiteral("to %1").arg(ir->receiverName());
}

QString waitingStatus(const Ir *ir)
{
    return ir->receiverAddress().isEmpty() ? QStringLiteral("Waiting to beam over infrared")
                                           : QStringLiteral("Waiting for %1").arg(ir->receiverName());
}

} // namespace

KeyBeams::KeyBeams(QWidget *window, QListWidget *givenList, BeamNotices *notices)
    : QObject(window), m_window(window), m_givenList(givenList), m_notices(notices)
{ }

void KeyBeams::beam(const QString &sentPath, const std::optional<BluetoothDevice> &receiver)
{
    // An earlier failure notice for the key goes before the key is beamed again.
    m_notices->dismiss(sentPath);
    // The beam is the window's child, which is how pending finds it; ended or withdraw deletes it.
    auto *ir = new Ir(m_window, "IR");
    if (receiver)
        ir->setReceiver(receiver->address, receiver->name);
    // Both signals are connected before send, so the status line follows the beam from its start.
    connect(ir, &Ir::done, this, &KeyBeams::ended);
    connect(ir, &Ir::progressed, this, &KeyBeams::progressed);
    setState(sentPath, waitingStatus(ir), QStringLiteral("Waiting to be beamed %1.").arg(ir->destination()));
    ir->send(sentPath, QStringLiteral("A New Key!"), QStringLiteral("text/plain"));
}

void KeyBeams::withdraw(const QString &sentPath)
{
    // Only beams that wait or run are listed, so a finished beam waiting for deleteLater is left
    // alone.
    const QList<Ir *> beams = pending();
    // The waiting ones first, so that none starts only to be ended.
    for (auto it = beams.crbegin(); it != beams.crend(); ++it) {
        // Every pending beam of the path is deleted, should the key have been beamed more than
        // once.
        if ((*it)->fileName() == sentPath)
            delete *it;
    }
    m_notices->dismiss(sentPath);
}

QList<Ir *> KeyBeams::pending() const
{
    // Only the window's direct children count.
    QList<Ir *> pending = m_window->findChildren<Ir *>(Qt::FindDirectChildrenOnly);
    pending.removeIf([](const Ir *ir) { return !ir->isPending(); });
    return pending;
}

QHash<QString, QString> KeyBeams::deviceNotes(const QDateTime &now) const
{
    QHash<QString, QString> notes;
    // Each address holds only its latest outcome, because ended overwrites it.
    for (auto it = m_lastOutcomes.cbegin(); it != m_lastOutcomes.cend(); ++it) {
        const QString at = statusTime(it->at);
        // A success is noted however old it is; a failure at 10:42 is noted at 10:51 (540 s) but
        // dropped at 10:53 (660 s).
        if (it->took)
            notes.insert(it.key(), QStringLiteral("got a key at %1").arg(at));
        else if (it->at.secsTo(now) <= failureRecalledSecs)
            notes.insert(it.key(), QStringLiteral("did not take a key at %1").arg(at));
    }
    return notes;
}

void KeyBeams::progressed(Ir *ir)
{
    if (ir->isAwaitingAcceptance()) {
        // Nothing moves until the visitor taps Accept: the operator can ask for it.
        const QString waiting = QStringLiteral("Waiting for the visitor to accept on %1").arg(ir->receiverName());
        setState(ir->fileName(), waiting,
            QStringLiteral("%1 (%2): the phone asks its owner to accept the key, and refuses it after 50 seconds.")
                .arg(waiting, ir->receiverAddress()));
        return;
    }
    // The status line puts a space before the percent sign and the tool tip does not: "Beaming
    // over infrared: 40 %".
    setState(ir->fileName(), QStringLiteral("Beaming %1: %2 %").arg(target(ir)).arg(ir->percent()),
        QStringLiteral("Beaming %1: %2%.").arg(ir->destination()).arg(ir->percent()));
}

void KeyBeams::ended(Ir *ir)
{
    const QString sentPath = ir->fileName();
    const QString keyName = KeyStore::fileNameOf(sentPath);
    const QString when = toolTipTime(ir->endedAt());
    // An empty failure text means that the device took the key.
    const bool took = ir->failure().isEmpty();
    // Beams without an address are not remembered for the device choice.
    if (!ir->receiverAddress().isEmpty())
        m_lastOutcomes.insert(ir->receiverAddress(), {took, ir->endedAt()});
    if (took) {
        setState(sentPath, QStringLiteral("Beamed %1 at %2").arg(target(ir), statusTime(ir->endedAt())),
            QStringLiteral("Beamed %1 at %2.").arg(ir->destination(), when));
    } else {
        QString toolTip = QStringLiteral("Not beamed %1 at %2: %3").arg(ir->destination(), when, ir->failure());
        // The detail goes on its own line, and only when there is one.
        if (!ir->failureDetail().isEmpty())
            toolTip += QLatin1Char('\n') + ir->failureDetail();
        setState(sentPath, QStringLiteral("Not beamed %1: %2").arg(target(ir), ir->failureBrief()), toolTip);
        // Only a failure raises a notice; beam has already dismissed any older one.
        m_notices->add(sentPath, QStringLiteral("Can't beam %1 %2.\n%3").arg(keyName, ir->destination(), ir->failure()),
            ir->failureDetail());
    }
    // Not from inside the beam's own signal.
    ir->deleteLater();
}

void KeyBeams::setState(const QString &sentPath, const QString &status, const QString &toolTip)
{
    // The key may have been withdrawn meanwhile.
    const QList<QListWidgetItem *> entries = m_givenList->findItems(sentPath, Qt::MatchExactly);
    // findItems matches the entry's text, its full path; no match sets nothing.
    for (QListWidgetItem *entry : entries) {
        entry->setData(EntryDelegate::StatusRole, status);
        entry->setToolTip(toolTip);
    }
}
