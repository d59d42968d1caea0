// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "keystore.h"
#include "testsupport.h"

#include <QTest>

#include <cstdlib>

// Qt Test calls init before every test function and before every data row of one, and each _data
// function fills the table that QFETCH reads in the test function of the same name.
class TestKeyStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void keyName_data();
    void keyName();
    void keyNameOf_data();
    void keyNameOf();
    void pathsFollowTheDocumentFolder();
};

void TestKeyStore::init()
{
    // Sits in init so that it takes effect again before each row of the data-driven tests below.
    failOnUnexpectedWarnings();
}

void TestKeyStore::keyName_data()
{
    QTest::addColumn<long>("number");
    QTest::addColumn<QString>("name");

    // Names are plain decimal with no grouping: 1234567 gives "zrk_1234567.key.jpg", not
    // "zrk_1,234,567.key.jpg".
    QTest::newRow("zero") << 0L << "zrk_0.key.jpg";
    QTest::newRow("plain digits") << 42L << "zrk_42.key.jpg";
    QTest::newRow("no grouping") << 1234567L << "zrk_1234567.key.jpg";
    // The expected name is built from RAND_MAX with QString::number, so the row holds on any
    // platform, whatever that limit is there.
    QTest::newRow("largest") << long(RAND_MAX) << QStringLiteral("zrk_%1.key.jpg").arg(QString::number(RAND_MAX));
}

void TestKeyStore::keyName()
{
    QFETCH(long, number);
    QFETCH(QString, name);

    QCOMPARE(KeyStore::keyName(number), name);
    // keyPath keeps the folder and swaps the file name, so "/a/b%1/photo.jpg" with 42 gives
    // "/a/b%1/zrk_42.key.jpg". The "%1" in the folder shows that the path is not passed through
    // arg().
    QCOMPARE(KeyStore::keyPath(QStringLiteral("/a/b%1/photo.jpg"), number), QStringLiteral("/a/b%1/") + name);
}

void TestKeyStore::keyNameOf_data()
{
    QTest::addColumn<QString>("fileName");
    // Empty when the name stands for no key.
    QTest::addColumn<QString>("keyName");

    const QString key = QStringLiteral("zrk_1804289383.key.jpg");
    // Accepted forms: the exact name; "_" with a time of six digits; " (n)" or "(n)" for a copy.
    // With a time or a copy, the ending may differ in spelling and case.
    QTest::newRow("the key's own name") << key << key;
    QTest::newRow("Android's received name") << "zrk_1804289383.key_031512.jpg" << key;
    QTest::newRow("file manager's copy") << "zrk_1804289383.key (1).jpg" << key;
    QTest::newRow("copy without a space") << "zrk_1804289383.key(12).jpg" << key;
    QTest::newRow("renamed, another ending") << "zrk_1804289383.key_031512.JPEG" << key;
    // The number is taken as text and not reparsed, so "007" stays "007".
    QTest::newRow("leading zeros kept") << "zrk_007.key_120000.jpg"
                                        << "zrk_007.key.jpg";

    // Without a time or copy suffix, only the exact ".key.jpg" ending counts, so ".jpeg" and
    // ".JPG" are refused.
    QTest::newRow("own name, another ending") << "zrk_1804289383.key.jpeg" << QString();
    QTest::newRow("own name, letter case") << "zrk_1804289383.key.JPG" << QString();
    // "zrk_" and "key" must be lower case.
    QTest::newRow("prefix in capitals") << "ZRK_1804289383.key_031512.jpg" << QString();
    QTest::newRow("key word in capitals") << "zrk_1804289383.KEY (1).jpg" << QString();
    QTest::newRow("no number") << "zrk_.key_031512.jpg" << QString();
    QTest::newRow("sign before the number") << "zrk_-5.key_031512.jpg" << QString();
    // The time must be exactly six digits.
    QTest::newRow("time of five digits") << "zrk_5.key_03151.jpg" << QString();
    QTest::newRow("time of seven digits") << "zrk_5.key_0315123.jpg" << QString();
    QTest::newRow("letters for the time") << "zrk_5.key_0315ab.jpg" << QString();
    // A copy number must not be empty, at most one space may come before it, and a time and a copy
    // are never combined.
    QTest::newRow("empty copy number") << "zrk_5.key ().jpg" << QString();
    QTest::newRow("two spaces before the copy") << "zrk_5.key  (1).jpg" << QString();
    QTest::newRow("time and copy number") << "zrk_5.key_031512 (1).jpg" << QString();
    // Exactly one non-empty ending, and nothing after it.
    QTest::newRow("no ending") << "zrk_5.key_031512" << QString();
    QTest::newRow("empty ending") << "zrk_5.key_031512." << QString();
    QTest::newRow("two endings") << "zrk_5.key_031512.jpg.txt" << QString();
    // The whole string must match: no folder, no prefix, no trailing space or line break.
    QTest::newRow("other prefix") << "my zrk_5.key (1).jpg" << QString();
    QTest::newRow("in a folder") << "Download/zrk_5.key_031512.jpg" << QString();
    QTest::newRow("suffix after the ending") << "zrk_5.key (1).jpg " << QString();
    QTest::newRow("line break after the ending") << "zrk_5.key_031512.jpg\n" << QString();
    // Only ASCII digits count; an Arabic-Indic five is refused.
    QTest::newRow("other digits") << QStringLiteral("zrk_\u0665.key_031512.jpg") << QString();
}

void TestKeyStore::keyNameOf()
{
    QFETCH(QString, fileName);
    QFETCH(QString, keyName);

    QCOMPARE(KeyStore::keyNameOf(fileName), keyName);
}

void TestKeyStore::pathsFollowTheDocumentFolder()
{
    const KeyStoreFixture store;
    QCOMPARE(KeyStore::documentFolder(), store.documents());
    QCOMPARE(KeyStore::sentKeysFolder(), store.sentKeys());
    // sentPath puts a bare file name into the sent-keys folder. returnPath keeps only the file
    // name and moves it back into the document folder.
    QCOMPARE(KeyStore::sentPath(QStringLiteral("zrk_7.key.jpg")), store.sentKeys() + QStringLiteral("/zrk_7.key.jpg"));
    QCOMPARE(KeyStore::returnPath(store.sentKeys() + QStringLiteral("/zrk_7.key.jpg")),
        store.documents() + QStringLiteral("/zrk_7.key.jpg"));
}

// This test needs no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestKeyStore)
#include "tst_keystore.moc"
