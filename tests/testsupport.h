// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "filemove.h"

#include <QByteArray>
#include <QDBusPendingCall>
#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <utility>

// Any warning a test does not announce with QTest::ignoreMessage() fails it. Called from every test's init(). Two
// notices of the headless test platform are no fault: it has no window manager to pass size hints to, and the
// machine's fonts may lack shaping tables for a script that a binary key list's text happens to hold.
inline void failOnUnexpectedWarnings()
{
    QTest::failOnWarning(
        QRegularExpression(QStringLiteral("^(?!This plugin does not support propagateSizeHints\\(\\)$|  OpenType "
                                          "support missing for .*, script \\d+$)")));
}

// A key store in a temporary folder: root()/Documents (unless told otherwise), with the program pointed at it, and
// the desktop's thumbnails at cacheHome()/thumbnails, a temporary folder of its own.
class KeyStoreFixture
{
public:
    enum DocumentFolder { WithDocumentFolder, WithoutDocumentFolder };

    explicit KeyStoreFixture(DocumentFolder documentFolder = WithDocumentFolder);

    QString root() const { return m_dir.path(); }
    QString documents() const;
    QString sentKeys() const;
    // Where XDG_CACHE_HOME points.
    QString cacheHome() const { return m_cacheHome.path(); }

    // Writes a file below the document folder (parent folders made as needed) and returns its full path.
    QString writeFile(const QString &relativePath, const QByteArray &bytes = QByteArray()) const;
    // Writes a real JPEG photo with some texture and returns its full path.
    QString writePhoto(const QString &relativePath, const QSize &size = QSize(64, 48), int seed = 0) const;

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_cacheHome;
};

// The bytes of a JPEG of that size, with gradients and noise drawn from seed.
QByteArray jpegBytes(const QSize &size, int seed = 0, int quality = 90);

// Writes a file anywhere (parent folders made as needed) and returns its path.
QString writeFileAt(const QString &path, const QByteArray &bytes);
QByteArray readAll(const QString &path);
// Every regular file below folder (hidden ones included), as paths relative to it, sorted.
QStringList filesBelow(const QString &folder);
// A tmpfs of sizeKiB mounted over folder (made when missing) for as long as it lives: the folder then lies on a file
// system of its own, which moves have to cross and which fills up. It mounts only in the private mount namespace
// that ctest runs these tests in (unshare --user --map-root-user --mount) and tells them of.
class ScratchFileSystem
{
public:
    ScratchFileSystem(const QString &folder, int sizeKiB);
    // Or the folder source mounted over folder as well: one file system in two places, between which a rename fails
    // as between two file systems.
    ScratchFileSystem(const QString &folder, const QString &source);
    ~ScratchFileSystem();
    ScratchFileSystem(const ScratchFileSystem &) = delete;
    ScratchFileSystem &operator=(const ScratchFileSystem &) = delete;

    bool isMounted() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    // A test that cannot mount is skipped when started by hand, and fails under ctest.
    static bool mountsPromised();

private:
    QString m_folder;
    QString m_error;
};

#define ZRK_REQUIRE_MOUNTED(fileSystem)                                                                                \
    do {                                                                                                               \
        if (!(fileSystem).isMounted()) {                                                                               \
            if (ScratchFileSystem::mountsPromised())                                                                   \
                QFAIL(qPrintable(QStringLiteral("cannot mount a scratch file system: ") + (fileSystem).error()));      \
            QSKIP("needs the private mount namespace that ctest runs it in");                                          \
        }                                                                                                              \
    } while (false)

// Runs moves in a child process that is killed, as a kill or a power cut stops the program, at the step-th step
// that they take between changes to the disk (with hooks of the layout's own besides); false when they ended first.
bool killedAtStep(int step, const std::function<void()> &moves, FileMove::TestHooks hooks = {});

// Makes infrared available by putting a recording obexftp first on PATH and standing in for a kernel with IrDA
// sockets, or unavailable with a PATH that has none. The recording script notes, for every beam, whether the named
// file was there and the arguments it got, and then behaves as told.
class FakeInfrared
{
public:
    enum Behaviour { Succeeds, Fails, Crashes, Hangs, CannotStart };

    FakeInfrared();
    ~FakeInfrared();

    void setAvailable(bool available);
    void setBehaviour(Behaviour behaviour);
    // Whether the kernel offers IrDA sockets, as the program is told; it is true from the start.
    void setKernelHasIrda(bool present);

    struct Beam
    {
        bool fileWasThere = false;
        QStringList arguments;
    };
    QList<Beam> beams() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_savedPath;
};

// A private system bus with python3-dbusmock's BlueZ on it and a private session bus with a stand-in obexd
// (obexd-standin.py, which says how each device answers), both started here and pointed to by the environment. Qt
// keeps its first connection to each bus, so a test program makes one before it uses D-Bus and keeps it to the end.
// Debian's own obexd can take the stand-in's place: it checks the calls as the real one does, but without Bluetooth
// in the kernel it reaches no device.
class StandInBluetooth
{
public:
    enum Obexd { StandInObexd, DebianObexd };
    static QString debianObexd() { return QStringLiteral("/usr/libexec/bluetooth/obexd"); }

    explicit StandInBluetooth(Obexd obexd = StandInObexd);
    ~StandInBluetooth();
    StandInBluetooth(const StandInBluetooth &) = delete;
    StandInBluetooth &operator=(const StandInBluetooth &) = delete;

    // Empty when everything runs; else what did not start.
    QString error() const { return m_error; }

    // An adapter hci0, powered or not, and devices on it; false when BlueZ did not take them.
    bool addAdapter(bool powered = true);
    bool setPowered(bool powered);
    // A device in range, with that signal strength in dBm (BlueZ's RSSI).
    bool addDevice(const QString &address, const QString &name, bool paired, int rssi = -79);
    // A device BlueZ knows that is not in range: it has no RSSI.
    bool addDeviceOutOfRange(const QString &address, const QString &name);
    // The device moved, or came into range: BlueZ tells its new signal strength.
    bool setRssi(const QString &address, int rssi);
    // BlueZ forgets the device, as it does an unpaired one that has not been seen for a while.
    bool removeDevice(const QString &address);
    bool isDiscovering() const;
    // Whether phones can find the adapter, as BlueZ holds it: "Discoverable=<true|false> DiscoverableTimeout=<s>".
    QString visibility() const;
    bool setVisibility(bool discoverable, uint timeoutSeconds);
    // From now on the adapter refuses every change to its properties, as BlueZ does when the kernel does not agree.
    bool refuseAdapterChanges();
    // Takes the adapter and its devices away and forgets the calls obexd got.
    void reset();
    // The calls obexd got, one tab-separated line each (see obexd-standin.py).
    QStringList obexCalls() const;
    // Every file the stand-in obexd was asked to send since it started, in order, with the address of the device
    // whose session it went to.
    QList<std::pair<QString, QString>> sentFiles() const;
    // The path of the agent the stand-in obexd has now, empty when it has none.
    QString registeredAgent() const;
    // Lets a push held by the stand-in obexd (outcome "held") go on.
    bool proceed(const QString &transfer);
    // The stand-in obexd leaves the bus, as when it ends, or comes back as a new program (unless it runs); false when
    // it did not.
    bool stopObexd();
    bool startObexd();
    // BlueZ stops answering anything, as when it hangs, or goes on again.
    bool setBluezAnswering(bool answering);
    // What Debian's obexd wrote to its debug log.
    QString obexdLog() const;

private:
    QVariant adapterProperty(const QString &name) const;
    QProcess *startProcess(const QString &program, const QStringList &arguments);
    void startStandInObexd();
    void startDebianObexd();
    bool obexdOwnsItsName() const;
    QString startBus(const QString &name);
    bool waitUntil(const std::function<bool()> &ready);

    QTemporaryDir m_dir;
    QList<QProcess *> m_processes;
    QProcess *m_bluez = nullptr;
    QProcess *m_obexd = nullptr;
    QString m_error;
};

// python3-dbusmock's NetworkManager on the system bus that a StandInBluetooth started, with the Wi-Fi connections a
// test adds: an access point that the device runs (a hotspot) or a network it has joined.
class StandInNetworkManager
{
public:
    StandInNetworkManager();
    ~StandInNetworkManager();
    StandInNetworkManager(const StandInNetworkManager &) = delete;
    StandInNetworkManager &operator=(const StandInNetworkManager &) = delete;

    QString error() const { return m_error; }

    // An activated Wi-Fi connection of that mode ("ap" or "infrastructure") on a device of that interface, secured by
    // key unless it is empty; its secrets are told as NetworkManager tells them. False when the stand-in refused.
    bool addWifiConnection(const QString &interface, const QString &mode, const QString &ssid, const QString &key);
    // Back to no devices and no connections.
    bool reset();

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_error;
};

// An answer of the device's HTTP server as curl got it; answered is false when the connection closed without one.
struct HttpReply
{
    bool answered = false;
    int status = 0;
    // The header lines, names in lower case, values as sent.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

// Asks url with curl (more of its arguments before the URL), with a home of its own so that no configuration of the
// machine's user changes the request, while this program's event loop runs, which may be the server's.
HttpReply curl(const QUrl &url, const QStringList &arguments = {});

// A program that a test starts gets a home and a runtime folder of its own, in home.
QProcessEnvironment environmentWithHome(const QString &home);

// A QR code as Debian's ZXing reads it in a picture: the text it holds, and its error correction level ("M").
struct ReadQrCode
{
    QString text;
    QString errorCorrection;
};
// Every QR code that ZXing finds in image, in the order it finds them.
QList<ReadQrCode> qrCodesIn(const QImage &image);

// The stand-ins and scripts beside the tests, by file name.
QString testScript(const QString &name);

// The local addresses that listen on TCP port port, IPv4 and IPv6, as the kernel lists its sockets.
QStringList addressesListeningOn(quint16 port);

// The names of the files in a folder that anyone opens while it lives, as the kernel tells them (inotify): a file
// read for its picture is opened, one whose remembered picture is used is not.
class OpenedFiles
{
public:
    explicit OpenedFiles(const QString &folder);
    ~OpenedFiles();
    OpenedFiles(const OpenedFiles &) = delete;
    OpenedFiles &operator=(const OpenedFiles &) = delete;

    // Each name once, sorted; the folder's own listings are not counted.
    QStringList names();

private:
    int m_inotify;
    QStringList m_names;
};

// A phone pushes a file through the stand-in obexd (see StandInBluetooth and obexd-standin.py's Push): what the
// stand-in answers once the push has ended, "complete <path>", "error <path>", "cancelled <path>" or
// "rejected <error>", is then answer(). The agent answers from this same program, so nothing here blocks its event
// loop.
class PhonePush
{
public:
    // announcedSize: the size the phone announces; the content's when negative.
    PhonePush(const QString &address, const QString &name, const QByteArray &content,
        const QString &outcome = QStringLiteral("complete"), qint64 announcedSize = -1);

    bool hasEnded() const { return m_call.isFinished(); }
    // Waits for the end.
    QString answer();

private:
    QDBusPendingCall m_call = QDBusPendingCall::fromError(QDBusError());
};

// Captures the lines of that kind (debug lines unless told otherwise) written while it lives.
class DebugLines
{
public:
    explicit DebugLines(QtMsgType type = QtDebugMsg);
    ~DebugLines();
    QStringList lines() const;
};

// A build with AddressSanitizer (-DZRK_SANITIZE=ON) has its own allocator and runs several times slower: memory
// figures mean little there, and long runs are shortened.
#ifdef ZRK_SANITIZED
constexpr bool builtWithSanitizers = true;
#else
constexpr bool builtWithSanitizers = false;
#endif
