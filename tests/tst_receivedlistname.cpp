// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "incomingfolder.h"
#include "pushedfile.h"
#include "receivedlistname.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// The names a key list that a phone sent gets, what is taken in, and the folder it waits in until it is whole.
namespace {

// The same name twice: here é is one code point, below it is e followed by a combining acute
// accent. Made names are expected in the composed form, and when copies are numbered the two
// spellings count as one name.
const QString composedCafe = QStringLiteral("caf\u00e9.list");
const QString decomposedCafe = QStringLiteral("cafe\u0301.list");

// How a file sits in the folder, as seen without following a link.
QString modeOf(const QString &path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("missing");
    // Masking with 07777 drops the file-type bits and keeps the permission, set-id and sticky
    // bits. Printing in base 8 gives the strings the rows compare, so rwx------ reads "700".
    // Because lstat reports a link itself, a link shows its own mode.
    return QString::number(status.st_mode & 07777, 8);
}

} // namespace

// Data-driven Qt Test: each slot ending in _data fills a table. Qt Test feeds its rows one at a
// time to the slot of the same name without the suffix, which reads them with QFETCH.
class TestReceivedListName : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void fileName_data();
    void fileName();
    void judge_data();
    void judge();
    void takenNamesAreNumbered_data();
    void takenNamesAreNumbered();
    void stagingFolder_data();
    void stagingFolder();
};

void TestReceivedListName::init()
{
    failOnUnexpectedWarnings();
}

void TestReceivedListName::fileName_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<int>("copy");
    QTest::addColumn<QString>("name");

    // 300 ASCII bytes, well past the length a made name may reach, so every long row forces a cut.
    const QString longStem(300, QLatin1Char('a'));
    // Each "é" takes two bytes: a cut at an odd byte count must not split one.
    const QString accented(200, QChar(0x00e9));
    // One code point that is four bytes in UTF-8 and a surrogate pair in UTF-16, so a careless cut
    // could split it.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // A plane-15 private-use code point, also a surrogate pair; its row expects it dropped.
    const QString privateUse = QString::fromUcs4(U"\U000F0000");
    QString loneSurrogate = QStringLiteral("a.list");
    // A high surrogate with no low one after it leaves the string ill-formed UTF-16; its row
    // expects it dropped without harm to the rest.
    loneSurrogate.insert(1, QChar(0xd800));

    QTest::newRow("plain") << "visitor.list" << 1 << "visitor.list";
    QTest::newRow("second copy") << "visitor.list" << 2 << "visitor (2).list";
    // Only the last ".list" takes the number, and what follows it stays: copy 3 of
    // "a.list.list.txt" splits as "a.list" + " (3)" + ".list.txt".
    QTest::newRow("number before the last .list") << "a.list.list.txt" << 3 << "a.list (3).list.txt";
    // Only the part after the last slash is kept, so ".." steps never reach the made name.
    QTest::newRow("path components") << "../../etc/evil.list" << 1 << "evil.list";
    QTest::newRow("leading dots") << "...hidden.list" << 1 << "hidden.list";
    // With nothing left before ".list" the stem falls back to "received", which takes copy numbers
    // like any other stem.
    QTest::newRow("nothing before .list") << ".list" << 1 << "received.list";
    QTest::newRow("only dots before .list") << "..list" << 2 << "received (2).list";
    // The last component "evil" holds no ".list", so ".list" is added to it.
    QTest::newRow(".list only in a folder's name") << "keys.list/evil" << 1 << "evil.list";
    // A last component of ".." leaves no name at all, so the fallback is used.
    QTest::newRow("dot-dot at the end") << "a.list/.." << 1 << "received.list";
    // Tab, newline, CR, U+0001, DEL and U+0085 are all removed, wherever they stand.
    QTest::newRow("control characters") << QStringLiteral("vis\titor\n\x01\x7f\u0085.list\r") << 1 << "visitor.list";
    QTest::newRow("line separator") << QStringLiteral("a\u2028b.list") << 1 << "ab.list";
    // Each of them shows as nothing, or turns what follows around.
    QTest::newRow("zero-width space, joiners, word joiner")
        << QStringLiteral("\u200bal\u200cic\u200de\u2060.list") << 1 << "alice.list";
    // The override character is removed, but the letters stay in the order sent.
    QTest::newRow("bidi override reading backwards")
        << QStringLiteral("\u202etsil.ecila.list") << 1 << "tsil.ecila.list";
    QTest::newRow("byte order mark") << QStringLiteral("\ufeffvisitor.list") << 1 << "visitor.list";
    // Invisible characters must go before leading dots are stripped; otherwise the dot behind the
    // space would survive and make a hidden file.
    QTest::newRow("zero-width space hiding a leading dot")
        << QStringLiteral("\u200b.hidden.list") << 1 << "hidden.list";
    QTest::newRow("private use") << privateUse + QStringLiteral("keys.list") << 1 << "keys.list";
    QTest::newRow("unassigned") << QStringLiteral("ke\u0378ys.list") << 1 << "keys.list";
    QTest::newRow("lone surrogate") << loneSurrogate << 1 << "a.list";
    QTest::newRow("decomposed accent") << decomposedCafe << 1 << composedCafe;
    // Invisible characters go before composing, so the accent reaches the e and the result matches
    // the composed name.
    QTest::newRow("accent kept apart by a zero-width space")
        << QStringLiteral("cafe\u200b\u0301.list") << 1 << composedCafe;
    // Worked cuts in UTF-8 bytes: 250 + 5 = 255; numbered, 245 + 10 for " (12).list" = 255; 125 ×
    // 2 + 5 = 255 for é; emoji 62 × 4 + 5 = 253, because a 63rd would make 257. Whole characters
    // are dropped, and ".list" with any number is kept.
    QTest::newRow("long ASCII") << longStem + QStringLiteral(".list") << 1
                                << QString(250, QLatin1Char('a')) + QStringLiteral(".list");
    QTest::newRow("long ASCII numbered") << longStem + QStringLiteral(".list") << 12
                                         << QString(245, QLatin1Char('a')) + QStringLiteral(" (12).list");
    QTest::newRow("long two-byte characters")
        << accented + QStringLiteral(".list") << 1 << QString(125, QChar(0x00e9)) + QStringLiteral(".list");
    QTest::newRow("long four-byte characters")
        << emoji.repeated(100) + QStringLiteral(".list") << 1 << emoji.repeated(62) + QStringLiteral(".list");
    // Here the cut falls in the text after ".list", so "k.list" stays whole.
    QTest::newRow("long ending after .list")
        << QStringLiteral("k.list") + longStem << 1 << QStringLiteral("k.list") + QString(246, QLatin1Char('a'));
}

void TestReceivedListName::fileName()
{
    QFETCH(QString, sent);
    QFETCH(int, copy);
    QFETCH(QString, name);

    const QString made = ReceivedListName::fileName(sent, copy);
    QCOMPARE(made, name);
    // Every row, not only the long ones, must fit the byte limit.
    QVERIFY(made.toUtf8().size() <= ReceivedListName::maxBytes);
    QVERIFY(made.contains(QStringLiteral(".list")));
    // No row may give a hidden dot-file or a path that reaches into a folder.
    QVERIFY(!made.startsWith(QLatin1Char('.')));
    QVERIFY(!made.contains(QLatin1Char('/')));
    // Normalizing a made name again must change nothing, so it is already in the form that
    // numbering compares.
    QCOMPARE(ReceivedListName::normalized(made), made);
}

// Registers the enum as a meta-type, which QTest::addColumn and QFETCH need for a column of this
// type.
Q_DECLARE_METATYPE(PushedFile::Kind)

void TestReceivedListName::judge_data()
{
    using PushedFile::Kind;
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("refusal");

    const QString photoName =
        QStringLiteral("a name containing .jpg is taken only for a photo, whose name ends in .jpg");
    const QString neither = QStringLiteral("only key lists (names containing .list) and JPEG photos are received");
    // 1048576 is 1024 × 1024 and 33554432 is 32 × 1024 × 1024. The rows below accept each limit
    // exactly and refuse one byte more.
    const QString listSize = QStringLiteral("a key list must say its size, at most 1048576 bytes");
    const QString photoSize = QStringLiteral("a photo must say its size, at most 33554432 bytes");
    // -1: the phone did not say.
    QTest::newRow("key list") << "visitor.list" << qint64(200) << Kind::KeyList << QString();
    QTest::newRow("largest key list") << "visitor.list" << qint64(1024 * 1024) << Kind::KeyList << QString();
    QTest::newRow("photo") << "photo.jpg" << qint64(200) << Kind::KeyPhoto << QString();
    // The photo test ignores letter case and also takes ".JPEG". A later row shows that ".jpg"
    // inside a list name counts only in lower case.
    QTest::newRow("photo as a camera names it") << "IMG_0001.JPEG" << qint64(200) << Kind::KeyPhoto << QString();
    // An ending of .jpg wins over the ".list" inside the name.
    QTest::newRow("photo named as a list too") << "visitor.list.jpg" << qint64(200) << Kind::KeyPhoto << QString();
    QTest::newRow("largest photo") << "zrk_5.key.jpg" << qint64(32 * 1024 * 1024) << Kind::KeyPhoto << QString();
    QTest::newRow("photo too large") << "zrk_5.key.jpg" << qint64(32 * 1024 * 1024 + 1) << Kind::Refused << photoSize;
    QTest::newRow("photo's size not said") << "zrk_5.key.jpg" << qint64(-1) << Kind::Refused << photoSize;
    // A name that contains ".jpg" without ending in it is refused outright, so no list is stored
    // under a name a scan would take for a photo.
    QTest::newRow("list named as a photo too")
        << "zrk_1804289383.key.jpg.list" << qint64(200) << Kind::Refused << photoName;
    QTest::newRow(".jpg in a folder's name") << "holiday.jpg/keys.list" << qint64(200) << Kind::Refused << photoName;
    QTest::newRow(".jpg once a zero-width space goes")
        << QStringLiteral("zrk_1.key.j\u200bpg.list") << qint64(200) << Kind::Refused << photoName;
    QTest::newRow(".jpg in capitals is no photo") << "IMG_0001.JPG.list" << qint64(200) << Kind::KeyList << QString();
    QTest::newRow("other file") << "contact.vcf" << qint64(200) << Kind::Refused << neither;
    // The zero-width space is not dropped before the ".list" test, so this name holds no ".list"
    // and is refused as neither kind.
    QTest::newRow(".list broken by a zero-width space")
        << QStringLiteral("keys.li\u200bst") << qint64(200) << Kind::Refused << neither;
    QTest::newRow("list's size not said") << "visitor.list" << qint64(-1) << Kind::Refused << listSize;
    QTest::newRow("list too large") << "visitor.list" << qint64(1024 * 1024 + 1) << Kind::Refused << listSize;
}

void TestReceivedListName::judge()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(PushedFile::Kind, kind);
    QFETCH(QString, refusal);

    // A negative size becomes std::nullopt, so judge sees no size at all rather than a negative
    // one.
    const PushedFile::Verdict verdict =
        PushedFile::judge(name, size < 0 ? std::nullopt : std::optional<quint64>(quint64(size)));

    QCOMPARE(verdict.kind, kind);
    QCOMPARE(verdict.refusal, refusal);
    // A list taken never lands under a name that a scan lists as a photo.
    if (kind == PushedFile::Kind::KeyList)
        QVERIFY(!ReceivedListName::fileName(name).contains(QStringLiteral(".jpg")));
}

void TestReceivedListName::takenNamesAreNumbered_data()
{
    // Names already in the document folder. An "@" in front makes the test create that name as a
    // link that points nowhere, instead of a file.
    QTest::addColumn<QStringList>("there");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("landsAs");

    QTest::newRow("name free") << QStringList() << "visitor.list"
                               << "visitor.list";
    // A dangling link takes its name as a file does.
    QTest::newRow("file and dangling link")
        << QStringList {QStringLiteral("visitor.list"), QStringLiteral("@visitor (2).list")} << "visitor.list"
        << "visitor (3).list";
    // Both spellings normalize to the same name, so the sent one counts as taken and lands as copy
    // 2, composed.
    QTest::newRow("composed there, decomposed sent")
        << QStringList {composedCafe} << decomposedCafe << "caf\u00e9 (2).list";
    QTest::newRow("decomposed there, composed sent")
        << QStringList {decomposedCafe} << composedCafe << "caf\u00e9 (2).list";
    // The zero-width space is ignored when names are compared, so "alice.list" counts as taken.
    QTest::newRow("zero-width space there") << QStringList {QStringLiteral("ali\u200bce.list")} << "alice.list"
                                            << "alice (2).list";
    // Copy 2 is also taken by a look-alike carrying a word joiner, so numbering moves on to 3.
    QTest::newRow("look-alike of the second copy too")
        << QStringList {QStringLiteral("alice.list"), QStringLiteral("alice (2)\u2060.list")} << "alice.list"
        << "alice (3).list";
    // The comparison keeps letter case, so "Alice.list" leaves "alice.list" free.
    QTest::newRow("letter case differs") << QStringList {QStringLiteral("Alice.list")} << "alice.list"
                                         << "alice.list";
}

void TestReceivedListName::takenNamesAreNumbered()
{
    QFETCH(QStringList, there);
    QFETCH(QString, sent);
    QFETCH(QString, landsAs);

    const KeyStoreFixture store;
    for (const QString &name : std::as_const(there)) {
        // The link target root/nowhere is never created, so the link dangles but still holds its
        // name.
        if (name.startsWith(QLatin1Char('@')))
            QVERIFY(QFile::link(
                store.root() + QStringLiteral("/nowhere"), store.documents() + QLatin1Char('/') + name.mid(1)));
        else
            store.writeFile(name, "already here\n");
    }
    QString whyNot;
    // The push is staged first: a file is reserved and written, then moved under the first free
    // name, and what is already there must stay untouched.
    const QString staged = IncomingFolder::reserveFile(&whyNot);
    QVERIFY2(!staged.isEmpty(), qPrintable(whyNot));
    // Staged under a key list's name, never a photo's.
    QVERIFY(staged.endsWith(QStringLiteral(".list")));
    writeFileAt(staged, "sent\n");

    const QString moved = IncomingFolder::moveIntoDocuments(staged, sent);

    QCOMPARE(moved, store.documents() + QLatin1Char('/') + landsAs);
    QCOMPARE(readAll(moved), QByteArray("sent\n"));
    // The staged file is moved, not copied: its path is gone afterwards.
    QVERIFY(!QFileInfo::exists(staged));
    for (const QString &name : std::as_const(there)) {
        // Links are skipped here, since a dangling link has no content to read.
        if (!name.startsWith(QLatin1Char('@')))
            QCOMPARE(readAll(store.documents() + QLatin1Char('/') + name), QByteArray("already here\n"));
    }
}

void TestReceivedListName::stagingFolder_data()
{
    QTest::addColumn<QString>("there");
    // After the start's clearing, and after a push's reservation.
    QTest::addColumn<QString>("why");
    // The mode lstat reads after both calls. An own folder ends at 700 whatever it was before; a
    // refused path keeps its mode, and a link shows its own 777.
    QTest::addColumn<QString>("modeAfter");

    QTest::newRow("missing") << "nothing" << QString() << "700";
    QTest::newRow("own, with what a crash left") << "own folder" << QString() << "700";
    QTest::newRow("own, open to others") << "own open folder" << QString() << "700";
    // In the refused rows, "why" is the end of the message that clear and reserveFile both return.
    QTest::newRow("another user's") << "foreign folder"
                                    << "belongs to another user."
                                    << "755";
    QTest::newRow("plain file") << "file"
                                << "is a file, not a folder."
                                << "600";
    QTest::newRow("link to a folder") << "link"
                                      << "is a link, not a folder."
                                      << "777";
}

void TestReceivedListName::stagingFolder()
{
    QFETCH(QString, there);
    QFETCH(QString, why);
    QFETCH(QString, modeAfter);

    const KeyStoreFixture store;
    const QString folder = IncomingFolder::path();
    QCOMPARE(folder, store.documents() + QStringLiteral("/.incoming"));
    // The target of the link row. It must still be empty at the end, which shows nothing was
    // created through the link.
    const QString elsewhere = store.root() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkdir(elsewhere));
    const QString leftOver = folder + QStringLiteral("/left.list");
    if (there == QLatin1String("own folder")) {
        // Made already at 700 and holding a leftover file, as a crash would leave it.
        QVERIFY(QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        writeFileAt(leftOver, "cut short");
    } else if (there == QLatin1String("own open folder") || there == QLatin1String("foreign folder")) {
        QVERIFY(QDir().mkdir(folder));
        // 755 lets others read and enter the folder, so the own-folder row checks that clear
        // narrows it to 700.
        QVERIFY(QFile::setPermissions(folder,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                | QFile::ReadOther | QFile::ExeOther));
        // Giving the folder away needs root; otherwise the row is skipped rather than failed.
        if (there == QLatin1String("foreign folder")
            && ::chown(QFile::encodeName(folder).constData(), 65534, 65534) != 0)
            QSKIP("only root can give a folder to another user");
    } else if (there == QLatin1String("file")) {
        writeFileAt(folder, "a file");
        // 600 is the mode the plain-file row expects to find unchanged after both calls.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner));
    } else if (there == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, folder));
    }
    const QString expected =
        why.isEmpty() ? QString() : QStringLiteral("Key lists cannot arrive: %1 %2").arg(folder, why);

    // clear returns an empty string when it succeeds and the full refusal otherwise, the same text
    // reserveFile puts in whyNot.
    QCOMPARE(IncomingFolder::clear(), expected);
    QString whyNot;
    const QString staged = IncomingFolder::reserveFile(&whyNot);

    QCOMPARE(whyNot, expected);
    // A reservation is made exactly when no refusal is expected.
    QCOMPARE(staged.isEmpty(), !why.isEmpty());
    QCOMPARE(modeOf(folder), modeAfter);
    // What a crash left is gone; nothing reaches where a link points.
    QVERIFY(!QFileInfo::exists(leftOver));
    QCOMPARE(filesBelow(elsewhere), QStringList());
    if (!staged.isEmpty())
        QCOMPARE(QFileInfo(staged).path(), folder);
}

QTEST_GUILESS_MAIN(TestReceivedListName)
#include "tst_receivedlistname.moc"
