// Every way out of the demo host leaves nothing behind: the game ends or is killed, its
// window is closed, the host gets SIGINT or SIGTERM, the tour or the benchmark is done.
// Each time the plugin's own shutdown runs (the SDK torn down, the controller gone), the
// game and any private X server are gone, and no socket, folder or SDK thread is left;
// a stale socket folder of a crashed run is cleared at start, a live run's is not.
#include "GameSession.h"
#include "GameWindowFinder.h"
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using E2e::readAll;

namespace {

enum class WayOut { RunsToItsEnd, KillGame, CloseGameWindow, Sigint, Sigterm };

// Generous: a sanitized host and game on a software renderer start slowly.
constexpr int kUpMs = 120000;
constexpr int kEndMs = 180000;

const char kMarker[] = "ZYN_EXITS_MARKER";

// Processes (zombies aside) whose environment carries `marker`: the host's children
// inherit it, the game and a private X server among them.
QStringList processesMarked(const QByteArray& marker)
{
    QStringList found;
    const QByteArray entry = QByteArray(kMarker) + '=' + marker;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0)
            continue;
        const QList<QByteArray> variables = readAll(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0');
        if (variables.contains(entry))
            found << pid + QLatin1Char(' ') + QString::fromLatin1(readAll(QStringLiteral("/proc/%1/comm").arg(pid))).trimmed();
    }
    return found;
}

pid_t childNamed(qint64 parent, const QByteArray& name)
{
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0)
            continue;
        // "pid (comm) state ppid ...": the name may hold spaces, the last ')' ends it.
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        const int close = stat.lastIndexOf(')');
        const int open = stat.indexOf('(');
        if (open < 0 || close < 0 || stat.mid(open + 1, close - open - 1) != name)
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            return pid.toInt();
    }
    return 0;
}

// A pid no process has: one that just ended.
qint64 deadPid()
{
    QProcess gone;
    gone.start(QStringLiteral("true"), QStringList());
    if (!gone.waitForStarted(10000))
        return 0;
    const qint64 pid = gone.processId();
    gone.waitForFinished(10000);
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH ? pid : 0;
}

} // namespace

Q_DECLARE_METATYPE(WayOut)

class tst_x11_demohost_exits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void leavesNothingBehind_data();
    void leavesNothingBehind();
};

void tst_x11_demohost_exits::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X display (run under tests/with-xvfb.sh)");
    QVERIFY(QFileInfo(QStringLiteral(ZYN_BIN_DIR "/demohost")).isExecutable());
}

void tst_x11_demohost_exits::leavesNothingBehind_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<WayOut>("wayOut");
    QTest::addColumn<bool>("chosenSocket");  // ZYN_OVERLAY_SOCKET set by the caller
    QTest::addColumn<int>("exitCode");

    const QStringList play = {QStringLiteral("--game-size"), QStringLiteral("640x480")};
    const QStringList tour = {QStringLiteral("--tour"), QStringLiteral("--xvfb"), QStringLiteral("1024x640")};
    QTest::newRow("game killed") << play << WayOut::KillGame << false << 0;
    QTest::newRow("game window closed") << play << WayOut::CloseGameWindow << true << 0;
    QTest::newRow("SIGINT to the host") << play << WayOut::Sigint << false << 128 + SIGINT;
    QTest::newRow("SIGTERM to the host") << play << WayOut::Sigterm << true << 128 + SIGTERM;
    QTest::newRow("tour done") << tour << WayOut::RunsToItsEnd << false << 0;
    QTest::newRow("SIGTERM during the tour") << tour << WayOut::Sigterm << false << 128 + SIGTERM;
    QTest::newRow("tour under a window manager done")
        << (tour + QStringList{QStringLiteral("--wm"), QStringLiteral("openbox")}) << WayOut::RunsToItsEnd << false << 0;
    QTest::newRow("benchmark done") << (play + QStringList{QStringLiteral("--bench-click"), QStringLiteral("5")})
                                    << WayOut::RunsToItsEnd << true << 0;
    // The spinning process of --busy-core is one of the host's children to end.
    QTest::newRow("benchmarks with a busy core done")
        << (play + QStringList{QStringLiteral("--bench-cpu"), QStringLiteral("1"), QStringLiteral("--bench-click"),
                               QStringLiteral("3"), QStringLiteral("--busy-core")})
        << WayOut::RunsToItsEnd << false << 0;
}

void tst_x11_demohost_exits::leavesNothingBehind()
{
    QFETCH(QStringList, arguments);
    QFETCH(WayOut, wayOut);
    QFETCH(bool, chosenSocket);
    QFETCH(int, exitCode);

    if (arguments.contains(QStringLiteral("--wm")) && QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        QSKIP("openbox is not installed (scripts/install-deps.sh)");
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString temp = root.filePath(QStringLiteral("tmp"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    const QString state = root.filePath(QStringLiteral("state"));
    const QString chosenFolder = root.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(temp) && QDir().mkpath(runtime) && QDir().mkpath(state));
    QVERIFY(::chmod(runtime.toLocal8Bit().constData(), 0700) == 0);

    // A crashed run's folder (its process is gone) and a live run's (this test's).
    const qint64 dead = deadPid();
    QVERIFY(dead > 0);
    const QString stale = QStringLiteral("%1/zyn-demo-%2-crashed").arg(temp).arg(dead);
    const QString live = QStringLiteral("%1/zyn-demo-%2-running").arg(temp).arg(::getpid());
    QVERIFY(QDir().mkpath(stale) && QDir().mkpath(live));
    QFile leftover(stale + QStringLiteral("/overlay.sock"));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    const QByteArray marker = root.path().toLocal8Bit();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temp);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_STATE_HOME"), state);
    environment.insert(QLatin1String(kMarker), QString::fromLocal8Bit(marker));
    environment.remove(QStringLiteral("ZYN_LOG_STDERR"));
    if (chosenSocket)
        environment.insert(QStringLiteral("ZYN_OVERLAY_SOCKET"), chosenFolder + QStringLiteral("/overlay.sock"));
    else
        environment.remove(QStringLiteral("ZYN_OVERLAY_SOCKET"));

    QProcess host;
    host.setProcessEnvironment(environment);
    host.setStandardOutputFile(root.filePath(QStringLiteral("stdout.txt")));
    host.setStandardErrorFile(root.filePath(QStringLiteral("stderr.txt")));
    host.start(QStringLiteral(ZYN_BIN_DIR "/demohost"),
               arguments + QStringList{QStringLiteral("--output"), root.filePath(QStringLiteral("out"))});
    QVERIFY2(host.waitForStarted(10000), qPrintable(host.errorString()));
    const qint64 hostPid = host.processId();
    // A failed row takes its leftovers with it, so the next row starts clean.
    const auto cleanUp = qScopeGuard([&host, &marker] {
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(10000);
        }
        for (const QString& process : processesMarked(marker))
            ::kill(process.section(QLatin1Char(' '), 0, 0).toInt(), SIGKILL);
    });
    const QString logPath = state + QStringLiteral("/zynoverlay/host.log");
    auto stderrText = [&root] { return QString::fromLocal8Bit(readAll(root.filePath(QStringLiteral("stderr.txt")))); };

    if (wayOut != WayOut::RunsToItsEnd) {
        // The overlay runs in the game: the SDK admitted the game's connection. A game ended
        // before the host has found its window counts as one that failed to start, so
        // outside the tour the host must also have said that the game is open.
        const bool tour = arguments.contains(QStringLiteral("--tour"));
        QTRY_VERIFY_WITH_TIMEOUT((readAll(logPath).contains("duplicating_ovl_proc_handle") &&
                                  (tour || readAll(root.filePath(QStringLiteral("stdout.txt"))).contains("the game is open"))) ||
                                     host.state() == QProcess::NotRunning,
                                 kUpMs);
        QVERIFY2(host.state() == QProcess::Running, qPrintable(stderrText()));
        const pid_t game = childNamed(hostPid, "demogame");
        QVERIFY(game > 0);
        switch (wayOut) {
        case WayOut::KillGame:
            QVERIFY(::kill(game, SIGKILL) == 0);
            break;
        case WayOut::CloseGameWindow: {
            const unsigned long window = DemoHost::GameWindowFinder::find(game);
            QVERIFY(window != 0);
            QVERIFY(DemoHost::GameSession::sendCloseRequest(window));
            break;
        }
        case WayOut::Sigint:
            QVERIFY(::kill(static_cast<pid_t>(hostPid), SIGINT) == 0);
            break;
        case WayOut::Sigterm:
            QVERIFY(::kill(static_cast<pid_t>(hostPid), SIGTERM) == 0);
            break;
        case WayOut::RunsToItsEnd:
            break;
        }
    }
    QVERIFY2(host.waitForFinished(kEndMs), "the demo host did not end");
    const QString errors = stderrText();
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    if (host.exitCode() != exitCode)
        std::fprintf(stderr, "--- demo host's output\n%s--- its errors\n%s---\n",
                     readAll(root.filePath(QStringLiteral("stdout.txt"))).constData(), qPrintable(errors));
    QCOMPARE(host.exitCode(), exitCode);

    // The plugin's own shutdown ran: the host saw the controller act on the shutdown run
    // mode; the SDK and the window controller went down.
    const QByteArray log = readAll(logPath);
    QVERIFY2(log.contains("[DemoHost] plugin_shut_down|run_mode=0x"), log.right(1000).constData());
    const int created = log.lastIndexOf("ovl_skd_created");
    QVERIFY(created >= 0);
    QVERIFY2(log.indexOf("ovl_sdk_uninited", created) > created, "the SDK was not torn down");
    QVERIFY2(log.indexOf("display_win_controller_destroyed", created) > created, "the window controller lives on");

    // No SDK thread ran on at exit, and the SDK removed its own socket.
    QVERIFY2(!errors.contains(QLatin1String("threads still running at exit")), qPrintable(errors));
    QVERIFY2(!errors.contains(QLatin1String("left its socket")), qPrintable(errors));

    // Nothing of the run is left: no process, socket or folder.
    const QStringList processes = processesMarked(marker);
    QVERIFY2(processes.isEmpty(), qPrintable(processes.join(QStringLiteral(", "))));
    QVERIFY2(!QFileInfo::exists(chosenFolder), "the socket folder made for the chosen socket is left");
    const QStringList inTemp = QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(inTemp, QStringList{QFileInfo(live).fileName()});
    const QStringList inRuntime = QDir(runtime).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QVERIFY2(inRuntime.isEmpty(), qPrintable(inRuntime.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(tst_x11_demohost_exits)

#include "tst_x11_demohost_exits.moc"
