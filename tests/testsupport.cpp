// SPDX-FileCopyrightText: 2026 The ZRK Server developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "testsupport.h"

#include "infraredbeam.h"
#include "keystore.h"
#include "phonenetwork.h"

#include <QBuffer>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QRandomGenerator>
#include <QUuid>
#include <QtEndian>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// No test may ever see the real key store: until a fixture says otherwise, the program looks at a folder that
// does not exist.
void pointKeyStoreNowhere()
{
    // Q_CONSTRUCTOR_FUNCTION runs this during static initialisation, before any test function, so
    // even a test that builds no fixture finds the document folder missing. KeyStoreFixture points
    // it at its own folder instead.
    KeyStore::setDocumentFolderForTesting(QStringLiteral("/nonexistent/zrk-test-key-store"));
}
// Each Q_CONSTRUCTOR_FUNCTION in this file registers its function to run once while the test
// binary loads. No test therefore starts with the machine's real settings.
Q_CONSTRUCTOR_FUNCTION(pointKeyStoreNowhere)

// Nor the machine's own Bluetooth: a test without its stand-in buses finds no bus at all.
void pointBusesNowhere()
{
    // Both variables name socket paths under a folder that does not exist, so any connection
    // fails. StandInBluetooth later overwrites them with the addresses of the buses it starts.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/zrk-test-system-bus");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zrk-test-session-bus");
}
Q_CONSTRUCTOR_FUNCTION(pointBusesNowhere)

// Nor the machine's network: until a test names addresses of its own, no phone can reach the device.
void pointNetworkNowhere()
{
    // A default-constructed TestNetwork takes the place of whatever PhoneNetwork would otherwise
    // find. A test calls setForTesting again with addresses of its own to change it.
    PhoneNetwork::setForTesting(PhoneNetwork::TestNetwork());
}
Q_CONSTRUCTOR_FUNCTION(pointNetworkNowhere)

// Nor the desktop's thumbnails in the real home: outside a key store fixture, no thumbnail can be written at all.
void pointDesktopThumbnailsNowhere()
{
    // KeyStoreFixture sets this variable to its own cacheHome(), so the path under a missing
    // folder holds only outside a fixture.
    qputenv("XDG_CACHE_HOME", "/nonexistent/zrk-test-cache");
}
Q_CONSTRUCTOR_FUNCTION(pointDesktopThumbnailsNowhere)

QMutex debugMutex;
// Messages taken by the handler, guarded by debugMutex, because logging may come from any thread
// while lines() copies them.
QStringList debugLines;
// The one message type a DebugLines captures; messages of every other type go on to
// previousHandler.
QtMsgType recordedType = QtDebugMsg;
// The handler that was installed before DebugLines. ~DebugLines puts it back, and recordDebugLine
// passes it all messages it does not keep.
QtMessageHandler previousHandler = nullptr;

// A message of the recorded type is kept and not passed on, so it does not reach the test's
// output. For example, DebugLines(QtWarningMsg) collects qWarning lines while qDebug lines still
// go to the previous handler.
void recordDebugLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // recordedType is compared without the lock; only the append to the shared list happens under
    // it.
    if (type == recordedType) {
        const QMutexLocker lock(&debugMutex);
        debugLines.append(message);
        return;
    }
    previousHandler(type, context, message);
}

// Without a folder of its own no test can run, and none may fall back on the real key store.
void requireUsable(const QTemporaryDir &dir)
{
    // An invalid QTemporaryDir has no usable path, so qFatal ends the whole test process before
    // any path could be built from it.
    if (!dir.isValid())
        qFatal("no temporary folder: %s", qPrintable(dir.errorString()));
}

} // namespace

// Both temporary folders are checked before anything is pointed at them. The Documents folder
// exists only with WithDocumentFolder, yet KeyStore is pointed at documents() either way, so a
// test can see a key store whose document folder is missing.
KeyStoreFixture::KeyStoreFixture(DocumentFolder documentFolder)
{
    requireUsable(m_dir);
    requireUsable(m_cacheHome);
    if (documentFolder == WithDocumentFolder)
        QDir(m_dir.path()).mkdir(QStringLiteral("Documents"));
    KeyStore::setDocumentFolderForTesting(documents());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome()));
}

QString KeyStoreFixture::documents() const
{
    // For example, a temporary folder /tmp/abc gives /tmp/abc/Documents, whether or not the
    // constructor created it.
    return m_dir.path() + QStringLiteral("/Documents");
}

QString KeyStoreFixture::sentKeys() const
{
    // The sent keys live in a folder whose name starts with a dot, directly under the document
    // folder.
    return documents() + QStringLiteral("/.sentKeys");
}

QString KeyStoreFixture::writeFile(const QString &relativePath, const QByteArray &bytes) const
{
    // relativePath is joined with a slash: "a/b.jpg" becomes <documents>/a/b.jpg. writeFileAt
    // creates the folder a first.
    return writeFileAt(documents() + QLatin1Char('/') + relativePath, bytes);
}

QString KeyStoreFixture::writePhoto(const QString &relativePath, const QSize &size, int seed) const
{
    // The same seed and size give the same pixels, so a test can make two photos with equal or
    // different content at will.
    return writeFile(relativePath, jpegBytes(size, seed));
}

// The picture is a colour gradient with noise, and the seed fixes every pixel. It is encoded as
// JPEG into memory through a QBuffer, so no file is written.
QByteArray jpegBytes(const QSize &size, int seed, int quality)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    // The base hue is one of 0 to 359 and is drawn first, so it depends on the seed alone.
    const int hue = random.bounded(360);
    for (int y = 0; y < size.height(); ++y) {
        // Format_RGB32 holds one QRgb per pixel, so each scan line can be written as an array of
        // QRgb.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = random.bounded(24);
            // The hue moves by less than 90 degrees across the width, and the value rises down the
            // height. At width 100 and x = 50 the hue is base + 45 mod 360. At height 100 and y =
            // 50 the value is 80 + 75 + noise 0..23, so 155..178. qBound keeps any result within
            // 0..255.
            const QColor colour = QColor::fromHsv(
                (hue + x * 90 / size.width()) % 360, 160, qBound(0, 80 + y * 150 / size.height() + noise, 255));
            line[x] = colour.rgb();
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}

QString writeFileAt(const QString &path, const QByteArray &bytes)
{
    // Everything before the last slash is created as a folder: /t/Documents/a/b.jpg makes
    // /t/Documents/a. An existing folder is left as it is.
    QDir().mkpath(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QFile file(path);
    // A short write counts as failure like a failed open. The path is returned so that writeFile
    // and the callers can use it directly.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden lets names that start with a dot be listed, and System lets files other than regular
    // ones be listed. Subdirectories makes the iterator descend below folder.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    files.sort();
    return files;
}

// Only the forked child runs moves, so a SIGKILL there leaves the files exactly as a crash at that
// step would. The result is true when the child died by a signal. If moves ends with fewer than
// step steps, the child exits normally and the result is false.
bool killedAtStep(int step, const std::function<void()> &moves, FileMove::TestHooks hooks)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int steps = 0;
        // The counter lives in the child's copy of memory, and the hooks are set only there. A
        // step of 0 or less never matches, because the first call already counts 1.
        hooks.betweenSteps = [&steps, step] {
            if (++steps == step)
                ::raise(SIGKILL);
        };
        FileMove::setTestHooks(hooks);
        moves();
        // Nothing of the parent's, such as its temporary folders, is cleaned up by the child.
        ::_exit(0);
    }
    int status = 0;
    // waitpid is retried only when a signal interrupted it. On any other error, status stays 0 and
    // WIFSIGNALED reads false.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    // A child that died of any other signal, such as a crash inside moves, also counts as killed.
    return WIFSIGNALED(status);
}

// The tmpfs is limited to sizeKiB. A failure is kept in m_error rather than ending the test.
// Nothing is mounted unless the environment promises a private mount namespace.
ScratchFileSystem::ScratchFileSystem(const QString &folder, int sizeKiB) : m_folder(folder)
{
    // Root could mount outside a private namespace too, where a test that dies would leave its mounts behind.
    if (!mountsPromised()) {
        m_error = QStringLiteral("not in a private mount namespace");
        return;
    }
    QDir().mkpath(folder);
    // For example, sizeKiB 64 gives the option string "size=64k".
    const QByteArray options = "size=" + QByteArray::number(sizeKiB) + 'k';
    // "scratch" serves only as the tmpfs source label. MS_NOSUID and MS_NODEV keep set-user-ID
    // files and device files from taking effect on it.
    if (::mount("scratch", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        != 0)
        m_error = qt_error_string(errno);
}

// This form bind-mounts an existing folder, source, at folder, so a test can reach the same files
// through a second path.
ScratchFileSystem::ScratchFileSystem(const QString &folder, const QString &source) : m_folder(folder)
{
    if (!mountsPromised()) {
        m_error = QStringLiteral("not in a private mount namespace");
        return;
    }
    QDir().mkpath(folder);
    // A null filesystem type is enough for MS_BIND; mount ignores it.
    if (::mount(QFile::encodeName(source).constData(), QFile::encodeName(folder).constData(), nullptr, MS_BIND, nullptr)
        != 0)
        m_error = qt_error_string(errno);
}

ScratchFileSystem::~ScratchFileSystem()
{
    // MNT_DETACH unmounts lazily, so the destructor succeeds even while something still holds a
    // file open below the folder.
    if (isMounted())
        ::umount2(QFile::encodeName(m_folder).constData(), MNT_DETACH);
}

bool ScratchFileSystem::mountsPromised()
{
    // Only whether the variable is set counts; its value is never read.
    return qEnvironmentVariableIsSet("ZRK_PRIVATE_MOUNTS");
}

// PATH is saved first so the destructor can restore it. The temporary folder gets bin, which holds
// the obexftp script, and empty, which holds nothing. The starting state is a succeeding,
// available program with IrDA in the kernel.
FakeInfrared::FakeInfrared() : m_savedPath(qgetenv("PATH"))
{
    requireUsable(m_dir);
    QDir(m_dir.path()).mkdir(QStringLiteral("bin"));
    QDir(m_dir.path()).mkdir(QStringLiteral("empty"));
    setBehaviour(Succeeds);
    setAvailable(true);
    setKernelHasIrda(true);
}

FakeInfrared::~FakeInfrared()
{
    // Passing nullopt to setKernelIrdaForTesting drops the forced answer, so later tests are not
    // left with this fixture's setting.
    qputenv("PATH", m_savedPath);
    InfraredBeam::setKernelIrdaForTesting(std::nullopt);
}

void FakeInfrared::setBehaviour(Behaviour behaviour)
{
    // The array is indexed by behaviour, so its entries must follow the order of the Behaviour
    // enumerators. The entries are, in turn: print success and exit 0; print a failure and exit 1;
    // kill the shell with SIGSEGV; exec a sleep of 600 seconds, so the process waited on is the
    // sleep itself; and add nothing.
    static const char *const endings[] = {
        "echo 'Sending...done'\n",
        "echo 'Connecting...failed: connect'\nexit 1\n",
        "kill -SEGV $$\n",
        "exec sleep 600\n",
        "",
    };
    // A script whose interpreter does not exist is found on PATH but cannot start.
    const QByteArray interpreter = behaviour == CannotStart ? "#!/nonexistent/sh\n" : "#!/bin/sh\n";
    // The loop "for last" leaves the final argument in $last. Each call appends one line to
    // beams.log: "there" or "missing" for whether that file existed at call time, then every
    // argument after a tab. beams() parses these lines back.
    writeFileAt(m_dir.path() + QStringLiteral("/bin/obexftp"),
        interpreter
            + "for last; do :; done\n"
              "if [ -f \"$last\" ]; then state=there; else state=missing; fi\n"
              "{ printf '%s' \"$state\"; for arg; do printf '\\t%s' \"$arg\"; done; printf '\\n'; } >> \""
            + QFile::encodeName(m_dir.path()) + "/beams.log\"\n" + endings[behaviour]);
    // Owner read, write and execute are enough for a PATH lookup to find and run the script. The
    // script is rewritten on every setBehaviour.
    QFile::setPermissions(
        m_dir.path() + QStringLiteral("/bin/obexftp"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void FakeInfrared::setKernelHasIrda(bool present)
{
    InfraredBeam::setKernelIrdaForTesting(present);
}

void FakeInfrared::setAvailable(bool available)
{
    // When unavailable, PATH holds only the empty folder, so no program at all is found through
    // PATH. When available, the script's folder comes first.
    const QString bin = m_dir.path() + (available ? QStringLiteral("/bin") : QStringLiteral("/empty"));
    // /bin stays on PATH for the script's own shell; Debian never puts obexftp there.
    qputenv("PATH", QFile::encodeName(bin) + (available ? ":/usr/bin:/bin" : ""));
}

QList<FakeInfrared::Beam> FakeInfrared::beams() const
{
    QList<Beam> beams;
    // With no beams.log, readAll gives an empty array. Its split yields a single empty line, which
    // is skipped, so the result is an empty list.
    const QList<QByteArray> lines = readAll(m_dir.path() + QStringLiteral("/beams.log")).split('\n');
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        // The first field is the file's state when the call was made; the remaining fields are the
        // arguments in their order.
        QStringList fields = QString::fromLocal8Bit(line).split(QLatin1Char('\t'));
        Beam beam;
        beam.fileWasThere = fields.takeFirst() == QLatin1String("there");
        beam.arguments = fields;
        beams.append(beam);
    }
    return beams;
}

// The watch is non-blocking and close-on-exec, and it covers only files directly in folder, not
// those in its subfolders. Failing to set it up ends the test process.
OpenedFiles::OpenedFiles(const QString &folder) : m_inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (m_inotify < 0 || inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(), IN_OPEN) < 0)
        qFatal("cannot watch %s: %s", qPrintable(folder), qPrintable(qt_error_string(errno)));
}

OpenedFiles::~OpenedFiles()
{
    ::close(m_inotify);
}

QStringList OpenedFiles::names()
{
    // 64 KiB holds many events at once. The alignment lets the buffer be read as inotify_event
    // records.
    alignas(inotify_event) char buffer[64 * 1024];
    ssize_t length;
    // Because the descriptor is non-blocking, read fails once the queue is empty and the loop
    // ends. names() therefore returns what has been opened so far without waiting.
    while ((length = ::read(m_inotify, buffer, sizeof buffer)) > 0) {
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            // len is 0 for events about the watched folder itself, and IN_ISDIR marks opened
            // subfolders; both are skipped. Names collect in m_names across calls, each only once.
            if (event->len > 0 && !(event->mask & IN_ISDIR) && !m_names.contains(QFile::decodeName(event->name)))
                m_names.append(QFile::decodeName(event->name));
            // len counts the name with its NUL padding, so this offset lands on the next event
            // header.
            offset += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    m_names.sort();
    return m_names;
}

DebugLines::DebugLines(QtMsgType type)
{
    // The lines of any earlier DebugLines are dropped before the new handler goes in.
    const QMutexLocker lock(&debugMutex);
    debugLines.clear();
    recordedType = type;
    previousHandler = qInstallMessageHandler(recordDebugLine);
}

DebugLines::~DebugLines()
{
    // The handler that was current at construction comes back, so DebugLines objects must end in
    // the reverse order of their creation.
    qInstallMessageHandler(previousHandler);
}

QStringList DebugLines::lines() const
{
    // A copy is returned under the lock, so the caller's list cannot change while logging
    // continues.
    const QMutexLocker lock(&debugMutex);
    return debugLines;
}

namespace {

// Any client may own, send and receive anything: the buses belong to one test.
QByteArray busConfig(const char *type)
{
    // type is "system" or "session". The listen element is overridden by the --address that
    // startBus passes to dbus-daemon. EXTERNAL authenticates by the connecting process's user.
    return QByteArray("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                      " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                      "<busconfig>\n"
                      "  <type>")
        + type
        + "</type>\n"
          "  <listen>unix:tmpdir=/tmp</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow user=\"*\"/>\n"
          "    <allow own=\"*\"/>\n"
          "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
          "    <allow receive_sender=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
}

QDBusMessage bluezMock(const QString &method)
{
    // The calls go to dbusmock's org.bluez.Mock interface on "/", which the bluez5 template
    // provides (AddAdapter, AddDevice, RemoveAdapterWithDevices).
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.bluez"), QStringLiteral("/"), QStringLiteral("org.bluez.Mock"), method);
}

QDBusMessage setProperty(const QString &path, const QString &interface, const QString &name, const QVariant &value)
{
    QDBusMessage set = QDBusMessage::createMethodCall(
        QStringLiteral("org.bluez"), path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Properties.Set takes its value as a D-Bus variant, so it is wrapped in QDBusVariant. A bare
    // QVariant would be sent as its inner type.
    set << interface << name << QVariant::fromValue(QDBusVariant(value));
    return set;
}

bool answered(const QDBusMessage &message)
{
    // The call blocks and goes to whichever system bus DBUS_SYSTEM_BUS_ADDRESS named when the
    // connection was first made. An error or a missing reply gives false.
    return QDBusConnection::systemBus().call(message).type() == QDBusMessage::ReplyMessage;
}

const QString adapterPath = QStringLiteral("/org/bluez/hci0");
const QString deviceInterface = QStringLiteral("org.bluez.Device1");

QString devicePath(const QString &address)
{
    // The address is copied because replace works in place. For example, "01:02:03:04:05:06" gives
    // /org/bluez/hci0/dev_01_02_03_04_05_06.
    return adapterPath + QStringLiteral("/dev_") + QString(address).replace(QLatin1Char(':'), QLatin1Char('_'));
}

} // namespace

// Order matters. Both buses start first. Their addresses go into the environment before dbusmock
// and obexd start, because the children inherit the environment. The test then waits until both
// services answer.
StandInBluetooth::StandInBluetooth(Obexd obexd)
{
    requireUsable(m_dir);
    const QString systemBus = startBus(QStringLiteral("system"));
    const QString sessionBus = startBus(QStringLiteral("session"));
    // If either bus failed, the function returns before touching the environment, so the addresses
    // that lead nowhere stay in place.
    if (!m_error.isEmpty())
        return;
    // This must also come before the test's first QDBusConnection::systemBus() or sessionBus(),
    // which connect only once.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.toLocal8Bit());
    qputenv("DBUS_SESSION_BUS_ADDRESS", sessionBus.toLocal8Bit());
    // Debian's dbusmock belongs to Debian's own interpreter, which may not come first on PATH.
    m_bluez = startProcess(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), QStringLiteral("bluez5"),
            QStringLiteral("--system")});
    if (obexd == DebianObexd)
        startDebianObexd();
    else
        startStandInObexd();
    // dbusmock owns its name before its template is loaded: only an answer tells it is ready.
    const QDBusMessage listObjects = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.ObjectManager"), QStringLiteral("GetManagedObjects"));
    // The obexd check runs only after BlueZ has answered, and m_error names whichever of the two
    // timed out.
    if (!waitUntil([&listObjects] { return answered(listObjects); }))
        m_error = QStringLiteral("dbusmock's BlueZ did not answer");
    else if (!waitUntil([this] { return obexdOwnsItsName(); }))
        m_error = QStringLiteral("the stand-in obexd did not start");
}

void StandInBluetooth::startStandInObexd()
{
    // The script writes each call it receives to obex.log, which obexCalls() reads back.
    m_obexd = startProcess(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral(ZRK_TESTS_FOLDER "/obexd-standin.py"), m_dir.filePath(QStringLiteral("obex.log"))});
}

bool StandInBluetooth::obexdOwnsItsName() const
{
    // The session bus daemon is asked whether the name is owned, and value() blocks until it
    // replies.
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.bluez.obex")).value();
}

bool StandInBluetooth::stopObexd()
{
    if (!m_obexd)
        return false;
    // The process leaves m_processes before it is deleted, so the destructor does not touch it
    // again. exchange leaves m_obexd null, so startObexd can start a new one.
    m_processes.removeOne(m_obexd);
    m_obexd->kill();
    m_obexd->waitForFinished();
    delete std::exchange(m_obexd, nullptr);
    // The name is released once the killed process's connection closes, so the function waits for
    // that before reporting success.
    return waitUntil([this] { return !obexdOwnsItsName(); });
}

bool StandInBluetooth::startObexd()
{
    // With obexd already running, nothing is started and the result is true.
    if (m_obexd)
        return true;
    startStandInObexd();
    // It takes its name once it can answer.
    return waitUntil([this] { return obexdOwnsItsName(); });
}

bool StandInBluetooth::setBluezAnswering(bool answering)
{
    // SIGSTOP freezes dbusmock, so BlueZ calls get no reply until SIGCONT lets it run again. The
    // result is false without a process or if kill fails.
    return m_bluez && ::kill(pid_t(m_bluez->processId()), answering ? SIGCONT : SIGSTOP) == 0;
}

StandInBluetooth::~StandInBluetooth()
{
    // The services first, while their buses still run.
    for (auto it = m_processes.crbegin(); it != m_processes.crend(); ++it) {
        (*it)->kill();
        (*it)->waitForFinished();
        delete *it;
    }
}

bool StandInBluetooth::addAdapter(bool powered)
{
    // dbusmock's AddAdapter takes the device name hci0 and the adapter's alias.
    QDBusMessage add = bluezMock(QStringLiteral("AddAdapter"));
    add << QStringLiteral("hci0") << QStringLiteral("zrk-server");
    // The power state is set only once the adapter exists.
    return answered(add) && setPowered(powered);
}

bool StandInBluetooth::setPowered(bool powered)
{
    return answered(setProperty(adapterPath, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("Powered"), powered));
}

bool StandInBluetooth::addDevice(const QString &address, const QString &name, bool paired, int rssi)
{
    QDBusMessage add = bluezMock(QStringLiteral("AddDevice"));
    add << QStringLiteral("hci0") << address << name;
    // The reply's first argument is the new device's object path, which the Paired property is
    // then set on.
    const QDBusMessage reply = QDBusConnection::systemBus().call(add);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    const QString path = reply.arguments().constFirst().toString();
    // Paired is set only when asked for. RSSI is set in every case, and each step must succeed.
    return (!paired || answered(setProperty(path, deviceInterface, QStringLiteral("Paired"), true)))
        && setRssi(address, rssi);
}

bool StandInBluetooth::addDeviceOutOfRange(const QString &address, const QString &name)
{
    // dbusmock's AddDevice always gives an RSSI; its AddObject does not check the methods' type, so none is an
    // empty list of any kind.
    QDBusMessage add = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), QStringLiteral("/"),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddObject"));
    // There is no RSSI entry, so the device has no signal strength until setRssi adds one.
    const QVariantMap properties {{QStringLiteral("Address"), address}, {QStringLiteral("Alias"), name},
        {QStringLiteral("Name"), name}, {QStringLiteral("Paired"), true},
        {QStringLiteral("Adapter"), QVariant::fromValue(QDBusObjectPath(adapterPath))}};
    // The empty QStringList is the list of methods for the new object.
    add << devicePath(address) << deviceInterface << properties << QStringList();
    return answered(add);
}

bool StandInBluetooth::setRssi(const QString &address, int rssi)
{
    // qint16 makes the value travel as a D-Bus int16, the type of BlueZ's RSSI property.
    const QVariant value = QVariant::fromValue(qint16(rssi));
    // A device out of range has no RSSI until it comes into range; dbusmock updates only properties that exist.
    QDBusMessage add = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), devicePath(address),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddProperty"));
    add << deviceInterface << QStringLiteral("RSSI") << QVariant::fromValue(QDBusVariant(value));
    // The answer to AddProperty is not checked; the result rests on UpdateProperties alone.
    QDBusConnection::systemBus().call(add);
    QDBusMessage update = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), devicePath(address),
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("UpdateProperties"));
    update << deviceInterface << QVariantMap {{QStringLiteral("RSSI"), value}};
    return answered(update);
}

bool StandInBluetooth::removeDevice(const QString &address)
{
    // RemoveDevice is called on the adapter with the device's object path.
    QDBusMessage remove = QDBusMessage::createMethodCall(
        QStringLiteral("org.bluez"), adapterPath, QStringLiteral("org.bluez.Adapter1"), QStringLiteral("RemoveDevice"));
    remove << QVariant::fromValue(QDBusObjectPath(devicePath(address)));
    return answered(remove);
}

bool StandInBluetooth::isDiscovering() const
{
    // When the property cannot be read, an invalid QVariant reads as false.
    return adapterProperty(QStringLiteral("Discovering")).toBool();
}

QString StandInBluetooth::visibility() const
{
    // Tests compare this text. An adapter that answers Discoverable true with a timeout of 180
    // gives "Discoverable=true DiscoverableTimeout=180"; no answer gives false and 0.
    return QStringLiteral("Discoverable=%1 DiscoverableTimeout=%2")
        .arg(
            adapterProperty(QStringLiteral("Discoverable")).toBool() ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(adapterProperty(QStringLiteral("DiscoverableTimeout")).toUInt());
}

bool StandInBluetooth::setVisibility(bool discoverable, uint timeoutSeconds)
{
    const QString adapter = QStringLiteral("org.bluez.Adapter1");
    // The timeout is set before Discoverable. The && skips the second call when the first fails.
    return answered(setProperty(adapterPath, adapter, QStringLiteral("DiscoverableTimeout"), timeoutSeconds))
        && answered(setProperty(adapterPath, adapter, QStringLiteral("Discoverable"), discoverable));
}

bool StandInBluetooth::refuseAdapterChanges()
{
    // AddMethod replaces Properties.Set on the adapter with one that raises
    // org.bluez.Error.Failed, taking an "ssv" signature and returning nothing. Every later Set on
    // the adapter then fails, setPowered and setVisibility included, until reset removes the
    // adapter.
    QDBusMessage refuse = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), adapterPath,
        QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"));
    refuse << QStringLiteral("org.freedesktop.DBus.Properties") << QStringLiteral("Set") << QStringLiteral("ssv")
           << QString()
           << QStringLiteral("raise dbus.exceptions.DBusException('Failed', name='org.bluez.Error.Failed')");
    return answered(refuse);
}

QVariant StandInBluetooth::adapterProperty(const QString &name) const
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), adapterPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.bluez.Adapter1") << name;
    const QDBusMessage reply = QDBusConnection::systemBus().call(get);
    // Get returns its value wrapped in a variant, which is unwrapped here. An error gives an
    // invalid QVariant.
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().constFirst().value<QDBusVariant>().variant()
                                                      : QVariant();
}

void StandInBluetooth::reset()
{
    // Removing the adapter takes all its devices with it. Truncating obex.log makes obexCalls()
    // start empty for the next test.
    QDBusMessage remove = bluezMock(QStringLiteral("RemoveAdapterWithDevices"));
    remove << QStringLiteral("hci0");
    // There may be no adapter to remove.
    QDBusConnection::systemBus().call(remove);
    QFile::resize(m_dir.filePath(QStringLiteral("obex.log")), 0);
}

QStringList StandInBluetooth::obexCalls() const
{
    // Each call is one line in the log, and empty lines are dropped.
    return QString::fromLocal8Bit(readAll(m_dir.filePath(QStringLiteral("obex.log"))))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

namespace {

QDBusMessage standInCall(const QString &method)
{
    // Methods of the obexd-standin script's own interface on the session bus. With another obexd
    // these calls get an error, and the readers below then return empty values.
    return QDBusMessage::createMethodCall(QStringLiteral("org.bluez.obex"), QStringLiteral("/org/bluez/obex"),
        QStringLiteral("org.zrkserver.StandIn"), method);
}

} // namespace

QList<std::pair<QString, QString>> StandInBluetooth::sentFiles() const
{
    // value(0) on an error reply gives an empty list.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(standInCall(QStringLiteral("Sent")));
    QList<std::pair<QString, QString>> files;
    const QStringList lines = reply.arguments().value(0).toStringList();
    for (const QString &line : lines)
        files.append({line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1)});
    return files;
}

QString StandInBluetooth::registeredAgent() const
{
    const QDBusMessage reply = QDBusConnection::sessionBus().call(standInCall(QStringLiteral("Agent")));
    return reply.arguments().value(0).toString();
}

bool StandInBluetooth::proceed(const QString &transfer)
{
    QDBusMessage proceed = standInCall(QStringLiteral("Proceed"));
    // The transfer goes as an object path, as the script's Proceed expects.
    proceed << QVariant::fromValue(QDBusObjectPath(transfer));
    return QDBusConnection::sessionBus().call(proceed).type() == QDBusMessage::ReplyMessage;
}

PhonePush::PhonePush(const QString &address, const QString &name, const QByteArray &content, const QString &outcome,
    qint64 announcedSize)
{
    QDBusMessage call = standInCall(QStringLiteral("Push"));
    call << address << name << content << outcome << announcedSize;
    // The call is asynchronous with a 60-second timeout, so the test's event loop can run this
    // program's side of the push while the script waits for it.
    m_call = QDBusConnection::sessionBus().asyncCall(call, 60000);
}

QString PhonePush::answer()
{
    // qWaitFor keeps the event loop running for up to 60 seconds. "no answer" reports a push that
    // never ended.
    if (!QTest::qWaitFor([this] { return hasEnded(); }, 60000))
        return QStringLiteral("no answer");
    const QDBusPendingReply<QString> reply = m_call;
    // An error reply gives its message, so a test can compare it with the text of a success.
    return reply.isError() ? reply.error().message() : reply.value();
}

QString StandInBluetooth::obexdLog() const
{
    // This log is the standard error of the obexd that startDebianObexd starts.
    return QString::fromLocal8Bit(readAll(m_dir.filePath(QStringLiteral("obexd.log"))));
}

void StandInBluetooth::startDebianObexd()
{
    // Its runtime and cache folders are this test's own; -n keeps it in the foreground, -d writes its debug log.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables are set only in the child's environment; the test's own are left unchanged.
    for (const char *variable : {"HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
        environment.insert(QString::fromLatin1(variable), m_dir.path());
    auto *process = new QProcess;
    process->setProcessEnvironment(environment);
    process->setStandardErrorFile(m_dir.filePath(QStringLiteral("obexd.log")));
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(debianObexd(), {QStringLiteral("-n"), QStringLiteral("-d")});
    // The process is kept in m_processes so the destructor ends it. m_obexd stays null for it, so
    // stopObexd returns false and startObexd starts the script beside it.
    m_processes.append(process);
    if (!process->waitForStarted())
        m_error = debianObexd() + QStringLiteral(": ") + process->errorString();
}

QProcess *StandInBluetooth::startProcess(const QString &program, const QStringList &arguments)
{
    auto *process = new QProcess;
    // The child's standard error goes to the test's own. Standard output stays readable, which
    // startBus needs for the bus address.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(program, arguments);
    m_processes.append(process);
    // A failed start only sets m_error; the process is still returned and kept in m_processes.
    if (!process->waitForStarted())
        m_error = program + QStringLiteral(": ") + process->errorString();
    return process;
}

QString StandInBluetooth::startBus(const QString &name)
{
    // qPrintable turns the name into the char pointer that busConfig takes.
    const QString config = writeFileAt(m_dir.filePath(name + QStringLiteral(".conf")), busConfig(qPrintable(name)));
    // The address is printed once the bus listens.
    QProcess *bus = startProcess(QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--address=unix:path=") + m_dir.filePath(name),
            QStringLiteral("--print-address"), QStringLiteral("--nofork")});
    // The loop polls in 100 ms steps until a whole line arrives or the daemon exits.
    while (bus->state() == QProcess::Running && !bus->canReadLine())
        bus->waitForReadyRead(100);
    const QString address = QString::fromLocal8Bit(bus->readLine()).trimmed();
    // Only the first error is kept, so an earlier start failure is not hidden.
    if (address.isEmpty() && m_error.isEmpty())
        m_error = QStringLiteral("the %1 bus did not start").arg(name);
    return address;
}

bool StandInBluetooth::waitUntil(const std::function<bool()> &ready)
{
    // qWaitFor keeps the event loop running while it polls ready for up to 30 seconds.
    return QTest::qWaitFor(ready, 30000);
}

namespace {

const QString networkManager = QStringLiteral("org.freedesktop.NetworkManager");
using ConnectionSettings = QMap<QString, QVariantMap>;

QDBusMessage networkManagerMock(
    const QString &path, const QString &interface, const QString &method, const QVariantList &arguments)
{
    // The call blocks on the system bus and returns either the reply or the error message.
    QDBusMessage call = QDBusMessage::createMethodCall(networkManager, path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::systemBus().call(call);
}

QDBusMessage mockMethod(const QString &method, const QVariantList &arguments)
{
    // The Mock interface on /org/freedesktop holds the networkmanager template's test methods:
    // AddWiFiDevice, AddActiveConnection and Reset.
    return networkManagerMock(
        QStringLiteral("/org/freedesktop"), QStringLiteral("org.freedesktop.DBus.Mock"), method, arguments);
}

QString replyText(const QDBusMessage &reply)
{
    // An object path gives its path string, anything else gives toString(). An error or a reply
    // with no arguments gives an empty string.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QString();
    const QVariant first = reply.arguments().constFirst();
    return first.canConvert<QDBusObjectPath>() ? first.value<QDBusObjectPath>().path() : first.toString();
}

} // namespace

StandInNetworkManager::StandInNetworkManager()
{
    // ConnectionSettings is a{sa{sv}}. Registering it lets QVariant::fromValue(settings) be sent
    // over D-Bus.
    qDBusRegisterMetaType<ConnectionSettings>();
    requireUsable(m_home);
    // The environment is copied when this runs, so dbusmock joins whatever system bus
    // DBUS_SYSTEM_BUS_ADDRESS names then.
    m_process.setProcessEnvironment(environmentWithHome(m_home.path()));
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
            QStringLiteral("networkmanager"), QStringLiteral("--system")});
    if (!m_process.waitForStarted()) {
        m_error = QStringLiteral("dbusmock: ") + m_process.errorString();
        return;
    }
    // dbusmock owns its name before its template is loaded: only an answer tells it is ready.
    const QDBusMessage version =
        QDBusMessage::createMethodCall(networkManager, QStringLiteral("/org/freedesktop/NetworkManager"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"))
        << networkManager << QStringLiteral("Version");
    // Up to 30 seconds, with the event loop running.
    if (!QTest::qWaitFor([&version] { return answered(version); }, 30000))
        m_error = QStringLiteral("dbusmock's NetworkManager did not answer");
}

StandInNetworkManager::~StandInNetworkManager()
{
    // The process is killed and then waited for, so it has ended before m_process goes.
    m_process.kill();
    m_process.waitForFinished();
}

bool StandInNetworkManager::addWifiConnection(
    const QString &interface, const QString &mode, const QString &ssid, const QString &key)
{
    constexpr uint deviceActivated = 100;
    constexpr uint connectionActivated = 2;
    // The interface name serves as both arguments, and the reply gives the new device's object
    // path.
    const QString device =
        replyText(mockMethod(QStringLiteral("AddWiFiDevice"), {interface, interface, deviceActivated}));
    const QString security = QStringLiteral("802-11-wireless-security");
    // The connection is named after the SSID and gets a fresh UUID. The SSID goes as UTF-8 bytes.
    ConnectionSettings settings {
        {QStringLiteral("connection"),
            {{QStringLiteral("id"), ssid}, {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
                {QStringLiteral("uuid"), QUuid::createUuid().toString(QUuid::WithoutBraces)}}},
        {QStringLiteral("802-11-wireless"), {{QStringLiteral("ssid"), ssid.toUtf8()}, {QStringLiteral("mode"), mode}}}};
    // The security setting exists only when a key is given, so an empty key makes an open network.
    if (!key.isEmpty())
        settings.insert(security, {{QStringLiteral("key-mgmt"), QStringLiteral("wpa-psk")}});
    const QString connection = replyText(networkManagerMock(QStringLiteral("/org/freedesktop/NetworkManager/Settings"),
        QStringLiteral("org.freedesktop.NetworkManager.Settings"), QStringLiteral("AddConnection"),
        {QVariant::fromValue(settings)}));
    // The stand-in nests the secrets one level too deep; NetworkManager tells them as settings of their own.
    const QString secrets =
        QStringLiteral("ret = {args[0]: {'psk': bytes.fromhex('%1').decode()}} if args[0] == '%2' else {args[0]: {}}")
            .arg(QString::fromLatin1(key.toUtf8().toHex()), security);
    // GetSecrets is added to the new connection's own object.
    const QDBusMessage secretsAdded =
        networkManagerMock(connection, QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("AddMethod"),
            {QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection"), QStringLiteral("GetSecrets"),
                QStringLiteral("s"), QStringLiteral("a{sa{sv}}"), secrets});
    // "/" stands for no specific object, and the interface name is passed again.
    const QString active = replyText(mockMethod(QStringLiteral("AddActiveConnection"),
        {QStringList {device}, connection, QStringLiteral("/"), interface, connectionActivated}));
    // Each step must have produced a path or a reply; otherwise the connection counts as not
    // added.
    return !device.isEmpty() && !connection.isEmpty() && secretsAdded.type() == QDBusMessage::ReplyMessage
        && !active.isEmpty();
}

bool StandInNetworkManager::reset()
{
    // Reset is dbusmock's, applied to this template.
    return mockMethod(QStringLiteral("Reset"), {}).type() == QDBusMessage::ReplyMessage;
}

QByteArray HttpReply::header(const QByteArray &name) const
{
    // curl() stores header names in lower case, so name must be lower case too. The first match
    // wins, and an absent header gives an empty array.
    for (const auto &[headerName, value] : headers) {
        if (headerName == name)
            return value;
    }
    return QByteArray();
}

QProcessEnvironment environmentWithHome(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    const QString runtime = home + QStringLiteral("/runtime");
    // The runtime folder is made readable, writable and searchable by its owner only.
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return environment;
}

HttpReply curl(const QUrl &url, const QStringList &arguments)
{
    // The temporary home keeps curl away from the user's own files and holds the head and body it
    // writes.
    QTemporaryDir home;
    requireUsable(home);
    const QString head = home.filePath(QStringLiteral("head"));
    const QString body = home.filePath(QStringLiteral("body"));
    QProcess process;
    process.setProcessEnvironment(environmentWithHome(home.path()));
    process.setStandardErrorFile(QProcess::nullDevice());
    // -q first: no configuration file; the status alone on standard output, the head and the body into files.
    process.start(QStringLiteral("curl"),
        QStringList {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("60"),
            QStringLiteral("-D"), head, QStringLiteral("-o"), body, QStringLiteral("-w"),
            QStringLiteral("%{http_code}")}
            + arguments + QStringList {url.toString(QUrl::FullyEncoded)});
    // The event loop runs meanwhile: the server may be this very program.
    if (!process.waitForStarted()
        || !QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, 90000))
        qFatal("curl did not run: %s", qPrintable(process.errorString()));
    HttpReply reply;
    // The -w output is the status code alone. "000", written when no server answered, reads as 0
    // and makes answered false.
    reply.status = process.readAllStandardOutput().toInt();
    reply.answered = reply.status > 0;
    reply.body = readAll(body);
    const QList<QByteArray> lines = readAll(head).split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines.at(i).indexOf(':');
        if (colon > 0)
            reply.headers.append({lines.at(i).left(colon).toLower(), lines.at(i).mid(colon + 1).trimmed()});
    }
    return reply;
}

QList<ReadQrCode> qrCodesIn(const QImage &image)
{
    QTemporaryDir home;
    requireUsable(home);
    const QString picture = home.filePath(QStringLiteral("codes.png"));
    // The image is written as PNG because the file name ends in .png.
    if (!image.save(picture))
        qFatal("cannot write %s", qPrintable(picture));
    QProcess reader;
    reader.setProcessEnvironment(environmentWithHome(home.path()));
    // The -format option limits the reader to QR codes.
    reader.start(QStringLiteral("ZXingReader"), {QStringLiteral("-format"), QStringLiteral("QRCode"), picture});
    if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit)
        qFatal("ZXingReader did not run: %s", qPrintable(reader.errorString()));
    // One block of "Name: value" lines a code; "Bytes:" holds its content in hexadecimal, whatever its characters.
    QList<ReadQrCode> codes;
    const QList<QByteArray> lines = reader.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("Bytes:"))
            codes.append({QString::fromUtf8(QByteArray::fromHex(line.mid(6))), QString()});
        else if (line.startsWith("EC Level:") && !codes.isEmpty())
            codes.last().errorCorrection = QString::fromLatin1(line.mid(9).trimmed());
    }
    return codes;
}

QString testScript(const QString &name)
{
    // ZRK_TESTS_FOLDER is a string literal, joined with "/" when the program is compiled.
    return QStringLiteral(ZRK_TESTS_FOLDER "/") + name;
}

QStringList addressesListeningOn(quint16 port)
{
    // sl local_address rem_address st ...; addresses in hexadecimal as the kernel holds them, LISTEN is state 0A.
    constexpr char listening[] = "0A";
    // Both IPv4 and IPv6 listeners are collected; the tables are read as they stand at the moment
    // of the call.
    QStringList addresses;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const QList<QByteArray> lines = readAll(QString::fromLatin1(table)).split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // simplified() collapses the leading and repeated spaces, so field 1 is local_address
            // and field 3 is the state.
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 4 || fields.at(3) != listening)
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            // The port is hexadecimal: 1F90 gives 8080.
            if (local.size() != 2 || local.at(1).toUShort(nullptr, 16) != port)
                continue;
            // Each group of four bytes is a number in the machine's own order.
            QByteArray bytes = QByteArray::fromHex(local.at(0));
            for (qsizetype group = 0; group + 4 <= bytes.size(); group += 4)
                std::reverse(bytes.begin() + group, bytes.begin() + group + 4);
            // Four bytes make an IPv4 address. Otherwise the table is tcp6, whose 16 bytes make an
            // IPv6 address.
            const QHostAddress address = bytes.size() == 4
                ? QHostAddress(qFromBigEndian<quint32>(bytes.constData()))
                : QHostAddress(reinterpret_cast<const quint8 *>(bytes.constData()));
            addresses.append(address.toString());
        }
    }
    return addresses;
}
