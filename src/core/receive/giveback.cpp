// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "giveback.h"

#include "keylistcheck.h"
#include "keystore.h"
#include "regularfile.h"
#include "sentkeyphotos.h"

#include <QFile>
#include <QFutureWatcher>
#include <QTextStream>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A phone's name may be far longer; the list's name keeps room for the time and a copy's number.
constexpr int maxSenderLength = 64;

// The sender's part of the list's name: one name on one line, no folder, and nothing that could make the list a
// photo (a name containing ".jpg").
QString senderPart(const QString &sender)
{
    QString part = sender;
    part.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
    if (part.size() > maxSenderLength) {
        part.truncate(maxSenderLength);
        // Cutting at 64 may split a surrogate pair, so a lone high half is dropped to keep the
        // name valid text.
        if (part.back().isHighSurrogate())
            part.chop(1);
    }
    // simplified() turns line breaks and tabs into single spaces and trims the ends, so the name
    // stays on one line; a name of only blanks becomes empty.
    return part.simplified();
}

QString listNameFor(const QString &sender, const QDateTime &at)
{
    const QString part = senderPart(sender);
    const QString time = at.toString(QStringLiteral("yyyy-MM-dd hh-mm"));
    // A sender whose part is empty gives a name of the time alone, such as "hh-mm" after the date,
    // with no leading space.
    return (part.isEmpty() ? time : part + QLatin1Char(' ') + time) + KeyStore::keyListPattern();
}

// The keys the list at path names, each once; none when it cannot be read or is larger than a key list may be.
QStringList keysInList(const QString &path)
{
    QFile list;
    if (!RegularFile::openItselfForReading(list, path))
        return {};
    // Reading one byte past the limit tells a list larger than the limit from one exactly at it.
    const QByteArray bytes = list.read(KeyListCheck::maxListBytes + 1);
    if (bytes.size() > KeyListCheck::maxListBytes)
        return {};
    QTextStream lines(bytes);
    QStringList keys;
    QSet<QString> seen;
    QString line;
    while (lines.readLineInto(&line, KeyListCheck::maxLineLength + 1)) {
        const QString key = KeyListCheck::keyNameIn(line);
        if (!key.isEmpty() && !seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    }
    return keys;
}

} // namespace

GiveBack::GiveBack(const QString &sender, SentKeyPhotos &photos, QThreadPool &worker, QObject *parent)
    : QObject(parent), m_sender(sender), m_photos(photos), m_worker(worker)
{ }

void GiveBack::take(const QString &stagedPath, const QString &sentName)
{
    // Counted before the work starts, so that a close() in the meantime still waits for this
    // photo.
    ++m_filesPending;
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, stagedPath] {
        watcher->deleteLater();
        recognised(stagedPath, watcher->result());
    });
    // Runs on the worker thread; the staged file is removed whether or not a key is found in it.
    watcher->setFuture(QtConcurrent::run(&m_worker, [&photos = m_photos, stagedPath, sentName] {
        const QString key = photos.keyOf(stagedPath, sentName);
        QFile::remove(stagedPath);
        return key;
    }));
}

void GiveBack::takeList(const QString &stagedPath)
{
    ++m_filesPending;
    auto *watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, stagedPath] {
        watcher->deleteLater();
        listRead(stagedPath, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&m_worker, [stagedPath] {
        const QStringList keys = keysInList(stagedPath);
        QFile::remove(stagedPath);
        return keys;
    }));
}

void GiveBack::close()
{
    m_closed = true;
    deleteWhenDone();
}

void GiveBack::recognised(const QString &stagedPath, const QString &keyName)
{
    --m_filesPending;
    if (!keyName.isEmpty())
        gather({keyName});
    Q_EMIT photoTaken(stagedPath, keyName);
    // Only the first photo that is no key raises notAKey for this give-back.
    if (keyName.isEmpty() && !m_toldNotAKey) {
        m_toldNotAKey = true;
        Q_EMIT notAKey();
    }
    // Each finished file may be the last thing a closed give-back waits for.
    deleteWhenDone();
}

void GiveBack::listRead(const QString &stagedPath, const QStringList &keys)
{
    --m_filesPending;
    gather(keys);
    Q_EMIT listTaken(stagedPath, keys);
    deleteWhenDone();
}

void GiveBack::gather(const QStringList &keys)
{
    // Only keys not seen before grow the list, so a repeated key writes nothing; for example, keys
    // A, B and then A, C add only C.
    const qsizetype before = m_keys.size();
    for (const QString &key : keys) {
        if (!m_gathered.contains(key)) {
            m_gathered.insert(key);
            m_keys.append(key);
        }
    }
    if (m_keys.size() > before)
        writeList();
}

void GiveBack::writeList()
{
    // One version at a time: keys that come meanwhile go into the next.
    if (m_writing) {
        m_writeAgain = true;
        return;
    }
    // The name is fixed at the first write and kept for every later one.
    if (m_listName.isEmpty())
        m_listName = listNameFor(m_sender, QDateTime::currentDateTime());
    m_writing = true;
    // Kept because m_keys may grow while the write runs; listWritten reports the count that was
    // written.
    m_keysWriting = int(m_keys.size());
    auto *watcher = new QFutureWatcher<WrittenKeyList::Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        written(watcher->result());
    });
    // The thread gets copies of the keys, the name and the last placed list, so later changes here
    // do not reach it.
    watcher->setFuture(QtConcurrent::run(&m_worker,
        [keys = m_keys, name = m_listName, before = m_list] { return WrittenKeyList::write(keys, name, before); }));
}

void GiveBack::written(const WrittenKeyList::Result &result)
{
    m_writing = false;
    // An empty path means the write failed; m_list keeps the last good placement, which the next
    // write starts from.
    if (result.placed.path.isEmpty()) {
        qInfo("zrk-server: the keys that %s gave back cannot be written: %s", qPrintable(m_sender),
            qPrintable(result.error));
        Q_EMIT listFailed(result.error);
    } else {
        m_list = result.placed;
        Q_EMIT listWritten(m_list.path, m_keysWriting);
    }
    // Keys that came during the write are written now, in one more version.
    if (m_writeAgain) {
        m_writeAgain = false;
        writeList();
    }
    deleteWhenDone();
}

bool GiveBack::isBusy() const
{
    return m_filesPending > 0 || m_writing;
}

void GiveBack::deleteWhenDone()
{
    // Deletion waits until close() was called and no file or write is pending; every step that
    // finishes checks again.
    if (m_closed && !isBusy())
        deleteLater();
}
