// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "qrcodegiveback.h"

#include "giveback.h"
#include "givebackpage.h"
#include "incomingfolder.h"
#include "pushedfile.h"

#include <QFile>

#include <algorithm>

namespace {

using Status = QHttpServerResponder::StatusCode;

const QByteArray plainText = QByteArrayLiteral("text/plain; charset=utf-8");

// A name that a file could have: one path component, shown on one line.
bool namesAFile(const QString &name)
{
    // A control character, such as a newline or a tab, keeps the name from showing on one line, so
    // the name is refused.
    const bool control =
        std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !control;
}

// The whole body in a fresh file of the incoming folder; empty, with nothing left there, when it cannot be written.
QString staged(const QByteArray &body)
{
    QString whyNot;
    // whyNot may stay empty when no path comes back; the log then says there is no document
    // folder.
    const QString path = IncomingFolder::reserveFile(&whyNot);
    if (path.isEmpty()) {
        qInfo("zrk-server: a file given back by QR code cannot be staged: %s",
            qPrintable(whyNot.isEmpty() ? QStringLiteral("there is no document folder") : whyNot));
        return QString();
    }
    QFile file(path);
    // A short write or a failed flush removes the file, so nothing half-written stays in the
    // incoming folder.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size() || !file.flush()) {
        qInfo("zrk-server: a file given back by QR code cannot be staged: %s: %s", qPrintable(path),
            qPrintable(file.errorString()));
        file.remove();
        return QString();
    }
    return path;
}

QString keysText(const QString &name, qsizetype keys)
{
    // Example: ("keys.txt", 3) gives "keys.txt: 3 keys taken back.", 1 the singular form, 0
    // "keys.txt: no key in it."
    if (keys == 0)
        return QStringLiteral("%1: no key in it.").arg(name);
    return keys == 1 ? QStringLiteral("%1: 1 key taken back.").arg(name)
                     : QStringLiteral("%1: %2 keys taken back.").arg(name).arg(keys);
}

} // namespace

QrCodeGiveBack::QrCodeGiveBack(GiveBack *giveBack, QObject *parent)
    : QrCodeSession(QStringLiteral("r"), parent), m_giveBack(giveBack)
{
    connect(giveBack, &GiveBack::photoTaken, this, [this](const QString &stagedPath, const QString &keyName) {
        // Signals for a path this session did not stage are ignored. An empty key name counts as 0
        // keys, so that file is answered at once.
        if (const auto taken = m_taken.constFind(stagedPath); taken != m_taken.cend())
            recognised(stagedPath,
                keyName.isEmpty() ? QStringLiteral("%1: not a key given here.").arg(taken->name)
                                  : QStringLiteral("%1 taken back.").arg(keyName),
                keyName.isEmpty() ? 0 : 1);
    });
    connect(giveBack, &GiveBack::listTaken, this, [this](const QString &stagedPath, const QStringList &keys) {
        if (const auto taken = m_taken.constFind(stagedPath); taken != m_taken.cend())
            recognised(stagedPath, keysText(taken->name, keys.size()), int(keys.size()));
    });
    // A written list's key count may release answers that are waiting; a failed write answers the
    // waiting ones with 500.
    connect(giveBack, &GiveBack::listWritten, this, [this](const QString &, int keys) { written(keys); });
    connect(giveBack, &GiveBack::listFailed, this, &QrCodeGiveBack::notWritten);
    connect(this, &QrCodeSession::closed, this, &QrCodeGiveBack::endGiveBack);
}

QrCodeGiveBack::~QrCodeGiveBack()
{
    // Calls after a close do nothing, since endGiveBack clears m_giveBack before closing it.
    endGiveBack();
}

void QrCodeGiveBack::addRoutes(const QString &path)
{
    using Method = QHttpServerRequest::Method;
    const QHttpServerRequest::Methods reads = Method::Get | Method::Head;
    // The script sits in the PUT route's folder; the methods keep them apart, so a PUT of
    // give-back.js is a file and a GET of it is the script.
    const QString scriptPath = path + QStringLiteral("/give-back.js");
    server()->addRoute(reads, path, [scriptPath](const QHttpServerRequest &) {
        PhoneAnswer page = PhoneAnswer::with(
            Status::Ok, QByteArrayLiteral("text/html; charset=utf-8"), GiveBackPage::html(scriptPath, maxFiles));
        page.headers.append({QByteArrayLiteral("Content-Security-Policy"), GiveBackPage::contentSecurityPolicy});
        return page;
    });
    server()->addRoute(reads, scriptPath, [](const QHttpServerRequest &) {
        return PhoneAnswer::with(
            Status::Ok, QByteArrayLiteral("text/javascript; charset=utf-8"), GiveBackPage::script());
    });
    server()->addFileRoute(
        Method::Put, path,
        [this](const QHttpServerRequest &request, const QString &name, const PhoneServer::Reply &reply) {
            receive(request, name, reply);
        },
        [this](const QString &name, qint64 bodyBytes) { return refusal(name, bodyBytes); });
}

int QrCodeGiveBack::refusal(const QString &name, qint64 bodyBytes) const
{
    // The checks run in order, so each refusal gets one status: name, then kind by name alone
    // (size 0), then size, then count. Example: an accepted kind with a body too large for it
    // passes the size-0 check and gets 413.
    if (!namesAFile(name))
        return 400;
    // What a file is, its name tells, as for a phone's push; only its size is known from the start here.
    if (PushedFile::judge(name, 0).kind == PushedFile::Kind::Refused)
        return 415;
    if (PushedFile::judge(name, quint64(bodyBytes)).kind == PushedFile::Kind::Refused)
        return 413;
    return m_files >= maxFiles ? 403 : 0;
}

void QrCodeGiveBack::receive(const QHttpServerRequest &request, const QString &name, const PhoneServer::Reply &reply)
{
    const QByteArray body = request.body();
    const Taken taken {name, reply, QString(), 0};
    // Other files may have come while this one's body did.
    if (const int status = refusal(name, body.size()); status != 0) {
        reply(PhoneAnswer::with(Status(status), plainText));
        return;
    }
    // After endGiveBack m_giveBack is null, so nothing is staged and the phone gets 503.
    const QString stagedPath = m_giveBack ? staged(body) : QString();
    if (stagedPath.isEmpty()) {
        answer(taken, Status::ServiceUnavailable,
            QStringLiteral("%1: the stand cannot take files now; ask at the stand.").arg(name));
        return;
    }
    // Counted only once staged, so a file that could not be written uses none of maxFiles.
    ++m_files;
    m_taken.insert(stagedPath, taken);
    // The give-back's later signals name stagedPath, which finds this entry in m_taken.
    if (PushedFile::judge(name, quint64(body.size())).kind == PushedFile::Kind::KeyList)
        m_giveBack->takeList(stagedPath);
    else
        m_giveBack->take(stagedPath, name);
}

void QrCodeGiveBack::recognised(const QString &stagedPath, const QString &text, int keys)
{
    Taken &taken = m_taken[stagedPath];
    taken.text = text;
    // A file with no key, or one recognised after the give-back was let go, is answered at once
    // and forgotten.
    if (keys == 0 || !m_giveBack) {
        answer(taken, Status::Created, text);
        m_taken.remove(stagedPath);
        return;
    }
    // Its keys are among those of the list by now, and told once a version that holds them all is written.
    taken.keysNeeded = m_giveBack->keyCount();
    written(m_keysWritten);
}

void QrCodeGiveBack::written(int keys)
{
    if (keys > m_keysWritten) {
        m_keysWritten = keys;
        Q_EMIT keysTaken(keys);
    }
    for (auto taken = m_taken.begin(); taken != m_taken.end();) {
        // keysNeeded 0 marks a file not yet recognised, which keeps waiting.
        if (taken->keysNeeded > 0 && taken->keysNeeded <= m_keysWritten) {
            answer(*taken, Status::Created, taken->text);
            taken = m_taken.erase(taken);
        } else {
            ++taken;
        }
    }
}

void QrCodeGiveBack::notWritten()
{
    for (auto taken = m_taken.begin(); taken != m_taken.end();) {
        // Only recognised files fail; one not yet recognised keeps waiting for its own signal.
        if (taken->keysNeeded > 0) {
            answer(*taken, Status::InternalServerError,
                QStringLiteral("%1: recognised, but the key list could not be written; ask at the stand.")
                    .arg(taken->name));
            taken = m_taken.erase(taken);
        } else {
            ++taken;
        }
    }
}

void QrCodeGiveBack::answer(const Taken &taken, QHttpServerResponder::StatusCode status, const QString &text) const
{
    PhoneAnswer answer = PhoneAnswer::with(status, plainText, text.toUtf8() + '\n');
    // The header carries the written key count at the moment this answer is sent.
    answer.headers.append({GiveBackPage::keysHeader, QByteArray::number(m_keysWritten)});
    taken.reply(std::move(answer));
}

void QrCodeGiveBack::endGiveBack()
{
    // The files it took meanwhile are still looked at, and their keys written; only their answers have nowhere to go.
    if (GiveBack *giveBack = m_giveBack.data()) {
        // Cleared before close, so a second call (on closed, then in the destructor) closes
        // nothing more, and receive and recognised then see no give-back.
        m_giveBack = nullptr;
        giveBack->close();
    }
}
