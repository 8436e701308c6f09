// Who may talk to the overlay: only the game the SDK tracks, of our own user, through a
// socket in a folder nobody else can enter.
#include "LinkServerProbe.h"
#include "WaitUntil.h"

#include "ovllink/LinkClient.h"
#include "ovllink/SocketPath.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using namespace OvlLink;

class tst_transport_peer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void processThatIsNotTheTrackedGameIsRefused();
    void gameTooEarlyIsToldToRetry();
    void turnedAwayPeerIsLoggedOncePerPeriod_data();
    void turnedAwayPeerIsLoggedOncePerPeriod();
    void socketFolder_data();
    void socketFolder();
    void otherUserCannotReachTheSocket();
    void existingSocketFile_data();
    void existingSocketFile();

private:
    QByteArray savedRuntime;
    QByteArray savedOverride;
};

void tst_transport_peer::init()
{
    // Saves both variables before a test changes them, and clears the socket override so that
    // `defaultSocketPath()` falls back to the runtime folder unless a test sets the override
    // itself.
    savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    savedOverride = qgetenv(kSocketEnv);
    qunsetenv(kSocketEnv);
}

void tst_transport_peer::cleanup()
{
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // `isNull` tells an unset variable from one set to an empty value, so an override that was
    // absent before the test is left absent.
    if (savedOverride.isNull())
        qunsetenv(kSocketEnv);
    else
        qputenv(kSocketEnv, savedOverride);
}

void tst_transport_peer::processThatIsNotTheTrackedGameIsRefused()
{
    QTemporaryDir dir;
    // With the override set, `defaultSocketPath()` must return exactly this path, which the next
    // line checks.
    qputenv(kSocketEnv, dir.filePath("game.sock").toLocal8Bit());
    QCOMPARE(QString::fromStdString(defaultSocketPath()), dir.filePath("game.sock"));
    LinkServerProbe probe; // admits no one: this process is not the tracked game
    QVERIFY(probe.server->start(defaultSocketPath()));
    // A zero interval lets every `pump()` try again at once, so refusals pile up within the wait
    // below.
    LinkClient client(defaultSocketPath(), std::chrono::milliseconds(0));
    client.setWindow(0x400001, 640, 480);
    // Refused, and again on every retry.
    QVERIFY(ZynTest::waitUntil([&] {
        client.pump();
        // Two or more refusals prove the client came back after being turned away the first time.
        return probe.server->stats().peersRefused >= 2;
    }));
    QCOMPARE(client.status(), LinkClient::Status::Refused);
    QVERIFY(!client.connected());
    QVERIFY(!probe.server->hasGame());
    QCOMPARE(probe.window(), uint64_t(0)); // nothing it sent was taken
    // The refusal line names this process's pid and uid and the reason, in this exact form.
    const QString line = QString("game_link_refused|pid=%1, uid=%2, reason=not the tracked game")
                             .arg(::getpid())
                             .arg(::getuid());
    QVERIFY2(probe.lines().contains(line), qPrintable(probe.lines().join('\n')));
    // Once it is the tracked game, it gets in.
    probe.admit(::getpid());
    QVERIFY(ZynTest::waitUntil([&] {
        client.pump();
        return client.connected();
    }));
}

void tst_transport_peer::gameTooEarlyIsToldToRetry()
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("game.sock").toStdString();
    OvlLink::LinkServerTiming timing;
    // This delay is what the host tells the game, and it appears as "20 ms" in the waiting line
    // checked below.
    timing.retryDelay = std::chrono::milliseconds(20);
    LinkServerProbe probe(timing);
    probe.early(::getpid()); // the SDK cannot tell yet whether we are its game
    QVERIFY(probe.server->start(path));
    // An interval far longer than the test: only the host's answer brings it back soon.
    LinkClient client(path, std::chrono::hours(1));
    client.setWindow(0x400001, 640, 480);
    // Told to retry, and it came back.
    QVERIFY(ZynTest::waitUntil([&] {
        client.pump();
        return probe.server->stats().peersToldToRetry >= 2;
    }));
    // Being told to retry leaves the client Waiting, not Refused, and counts nothing as refused.
    QCOMPARE(client.status(), LinkClient::Status::Waiting);
    QCOMPARE(probe.server->stats().peersRefused, uint64_t(0));
    QCOMPARE(probe.lines().filter("game_link_refused").size(), 0);
    QVERIFY2(probe.lines().contains(QString("game_link_waiting|pid=%1, reason=not ready for it yet, told to retry in 20 ms")
                                        .arg(::getpid())),
             qPrintable(probe.lines().join('\n')));
    QCOMPARE(probe.window(), uint64_t(0));
    // Once the SDK knows it, it gets in on its next return.
    probe.admit(::getpid());
    QVERIFY(ZynTest::waitUntil([&] {
        client.pump();
        return client.connected();
    }));
    QCOMPARE(client.status(), LinkClient::Status::Connected);
}

void tst_transport_peer::turnedAwayPeerIsLoggedOncePerPeriod_data()
{
    QTest::addColumn<bool>("early");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("summary");
    // In both rows the summary's %1 is filled with the number of attempts after the first one.
    const QString pid = QString::number(::getpid()), uid = QString::number(::getuid());
    QTest::newRow("refused") << false << "game_link_refused|pid=" + pid + ", uid=" + uid + ", reason=not the tracked game"
                             << "game_link_refused|pid=" + pid + ", uid=" + uid +
                                    ", reason=not the tracked game, refused %1 more times in the last 1500 ms";
    QTest::newRow("told to retry") << true
                                   << "game_link_waiting|pid=" + pid +
                                          ", reason=not ready for it yet, told to retry in 500 ms"
                                   << "game_link_waiting|pid=" + pid +
                                          ", reason=not ready for it yet, told to retry %1 more times in the last 1500 ms";
}

void tst_transport_peer::turnedAwayPeerIsLoggedOncePerPeriod()
{
    QFETCH(bool, early);
    QFETCH(QString, first);
    QFETCH(QString, summary);
    QTemporaryDir dir;
    const std::string path = dir.filePath("game.sock").toStdString();
    OvlLink::LinkServerTiming timing;
    // The 1500 ms period appears in the summary line as "in the last 1500 ms".
    timing.logPeriod = std::chrono::milliseconds(1500);
    LinkServerProbe probe(timing);
    if (early)
        probe.early(::getpid());
    QVERIFY(probe.server->start(path));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying one byte short of the buffer keeps the zero from `addr{}` as the terminator, even if
    // the path is too long.
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    // A game that tries again as soon as it is turned away.
    const int attempts = 40;
    for (int i = 0; i < attempts; ++i) {
        // Each `UniqueFd` closes its socket at the end of the loop, so every attempt is a new
        // connection.
        UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        QVERIFY(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
        RetryMsg answer{};
        // `recv` returns the retry message, or 0 or -1 once the host closes the connection.
        const ssize_t n = ::recv(fd.get(), &answer, sizeof(answer), 0); // the answer, or the end
        if (early) {
            QCOMPARE(n, ssize_t(sizeof(answer)));
            QCOMPARE(answer.header.type, uint16_t(MsgRetry));
            // `timing.retryDelay` is left unset here, so the answer carries 500 ms, the same value
            // the first line of the "told to retry" row names.
            QCOMPARE(answer.delayMs, 500u);
        } else {
            // A refused peer gets no bytes, only the closed connection.
            QVERIFY(n <= 0);
        }
    }
    const char* kind = early ? "game_link_waiting" : "game_link_refused";
    // Waits up to 10 s for exactly two lines of this kind: the first attempt's, then the summary
    // once the period has passed.
    QTRY_COMPARE_WITH_TIMEOUT(probe.lines().filter(kind).size(), 2, 10000);
    const QStringList lines = probe.lines().filter(kind);
    QCOMPARE(lines[0], first);
    // With 40 attempts, the summary says 39 more.
    QCOMPARE(lines[1], summary.arg(attempts - 1));
    const LinkServer::Stats stats = probe.server->stats();
    // Every attempt is counted in the stats, even though only two lines are logged.
    QCOMPARE(early ? stats.peersToldToRetry : stats.peersRefused, uint64_t(attempts));
}

void tst_transport_peer::socketFolder_data()
{
    QTest::addColumn<QString>("before"); // what is at the folder's place beforehand
    QTest::addColumn<bool>("usable");
    // An empty value means nothing is at the folder's place, so the server must create the folder.
    QTest::newRow("made fresh") << "" << true;
    // An existing folder of ours with mode 0755 is accepted; the check at the end expects its mode
    // to be exactly 0700 after `start`.
    QTest::newRow("ours but open to others") << "dir0755" << true;
    QTest::newRow("a symbolic link") << "symlink" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("another user's") << "foreign" << false;
}

void tst_transport_peer::socketFolder()
{
    QFETCH(QString, before);
    QFETCH(bool, usable);
    QTemporaryDir runtime;
    // With the override cleared in `init`, the default path is
    // `<runtime>/zynoverlay/overlay.sock`.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const QString folder = runtime.filePath("zynoverlay");
    QCOMPARE(QString::fromStdString(defaultSocketPath()), folder + "/overlay.sock");
    // The symlink points here; the folder must stay empty if the server refuses to go through the
    // link.
    QTemporaryDir elsewhere;
    if (before == "dir0755") {
        QVERIFY(::mkdir(folder.toLocal8Bit(), 0755) == 0);
        // The mode is set again because `mkdir`'s mode is reduced by the umask.
        QVERIFY(::chmod(folder.toLocal8Bit(), 0755) == 0);
    } else if (before == "symlink") {
        QVERIFY(::symlink(elsewhere.path().toLocal8Bit(), folder.toLocal8Bit()) == 0);
    } else if (before == "file") {
        // Opening a `QFile` for writing creates an empty regular file where the folder should be.
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (before == "foreign") {
        if (::getuid() != 0)
            QSKIP("making a folder of another user needs root");
        QVERIFY(::mkdir(folder.toLocal8Bit(), 0700) == 0);
        // The uid and gid 65534 belong to the same other user that the child in
        // `otherUserCannotReachTheSocket` becomes; `chown` needs root.
        QVERIFY(::chown(folder.toLocal8Bit(), 65534, 65534) == 0);
    }
    LinkServerProbe probe;
    // `start` must succeed only when the folder is, or can be made, ours.
    QCOMPARE(probe.server->start(defaultSocketPath()), usable);
    if (!usable) {
        QVERIFY(probe.lines().filter("game_link_start_failed").size() == 1);
        QVERIFY(QDir(elsewhere.path()).isEmpty()); // nothing was made through the link
        return;
    }
    struct stat st{};
    // `lstat` inspects the folder itself and does not follow a link.
    QVERIFY(::lstat(folder.toLocal8Bit(), &st) == 0);
    // The mask keeps the permission bits plus the setuid, setgid and sticky bits, so any extra bit
    // fails the check.
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(st.st_uid, ::getuid());
}

void tst_transport_peer::otherUserCannotReachTheSocket()
{
    if (::getuid() != 0)
        QSKIP("acting as another user needs root");
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    ::chmod(runtime.path().toLocal8Bit(), 0755); // the runtime folder itself is open
    LinkServerProbe probe;
    QVERIFY(probe.server->start(defaultSocketPath()));
    // The path is computed before `fork` so the child needs no Qt calls.
    const std::string path = defaultSocketPath();
    // The child's exit code carries the result: 0 for `EACCES`, 1 for any other outcome, 2 if it
    // could not become the other user.
    const pid_t child = ::fork();
    if (child == 0) {
        // Another user: the folder's mode keeps it from even reaching the socket.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::_exit(rc != 0 && errno == EACCES ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    // The connect failed at the filesystem, so the server never saw the peer and counted no
    // refusal.
    QCOMPARE(probe.server->stats().peersRefused, uint64_t(0)); // it never got as far as the server
}

void tst_transport_peer::existingSocketFile_data()
{
    // The `before` column is one of "stale", "live" or "busy".
    QTest::addColumn<QString>("before"); // who holds the socket file at our path
    QTest::addColumn<bool>("replaced");
    QTest::newRow("left by a host that died") << "stale" << true;
    QTest::newRow("a live host") << "live" << false;
    QTest::newRow("a live host with a full backlog") << "busy" << false;
}

void tst_transport_peer::existingSocketFile()
{
    QFETCH(QString, before);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const std::string path = dir.filePath("overlay.sock").toStdString();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    // Non-blocking, so that a connect to a full backlog fails with `EAGAIN` instead of blocking.
    UniqueFd other(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // `bind` creates the socket file at the path the probe will try to use.
    QVERIFY(::bind(other.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
    std::vector<UniqueFd> waiting;
    if (before == "stale") {
        // Closing the socket leaves its file behind with no listener, like a host that died.
        other.reset(); // the file stays, nobody listens
    } else {
        QVERIFY(::listen(other.get(), 0) == 0);
        // A host that does not get round to accepting: connections queue until it is full.
        while (before == "busy" && waiting.size() < 64) {
            UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
                QCOMPARE(errno, EAGAIN);
                break;
            }
            waiting.push_back(std::move(fd));
        }
        // The "busy" row is only meaningful if the backlog filled before the cap, with at least
        // one connection queued.
        QVERIFY(before != "busy" || (!waiting.empty() && waiting.size() < 64));
    }
    LinkServerProbe probe;
    // Only a stale file may be replaced; a live host, even one that is not accepting, keeps its
    // path.
    QCOMPARE(probe.server->start(path), replaced);
    if (replaced)
        return;
    // Exactly one start failure is logged, naming the path and "in use".
    QCOMPARE(probe.lines().filter("game_link_start_failed|path=" + QString::fromStdString(path) + ", err=in use").size(),
             1);
    // The live host keeps its socket: what was queued, and what comes next, still reaches it.
    waiting.clear();
    // The listener is non-blocking, so `accept4` fails once the queue is empty and the loop stops.
    while (UniqueFd(::accept4(other.get(), nullptr, nullptr, SOCK_CLOEXEC)).valid()) {
    }
    UniqueFd late(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // A new connection still reaches the original listener, which shows the probe neither removed
    // nor took over its socket file.
    QVERIFY(::connect(late.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
    QVERIFY(UniqueFd(::accept4(other.get(), nullptr, nullptr, SOCK_CLOEXEC)).valid());
}

QTEST_GUILESS_MAIN(tst_transport_peer)
#include "tst_transport_peer.moc"
