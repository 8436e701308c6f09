// zynoverlay-run end to end: the game gets its arguments exactly as given and the overlay's
// environment; a game that ends at once is reported at once with its status; a game
// behind a shell wrapper (exec'd, or forked as the wrapper's child) gets the panel; and
// however the run ends (the game closes, SIGTERM to the launcher, no window in time),
// nothing the game started is left running.
#include "GameLauncher.h"
#include "GameSession.h"
#include "GameWindowFinder.h"
#include "ProgramRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

using E2e::readAll;

namespace {

enum class WayOut { ByItself, Sigterm, CloseGameWindow };

// Generous: a sanitized host and game on a software renderer start slowly.
constexpr int kUpMs = 120000;
constexpr int kEndMs = 60000;

const char kMarker[] = "ZYN_LAUNCHER_MARKER";
const char kGame[] = ZYN_BIN_DIR "/demogame";
// Prints its arguments, each ending in a NUL, into the file $ZYN_TEST_OUT.
const char kPrintArguments[] = "printf '%s\\0' \"$@\" >\"$ZYN_TEST_OUT\"";

// Live processes whose environment carries `marker` (the launcher's children inherit it);
// a zombie has no environment left to read.
QList<QPair<pid_t, QByteArray>> processesMarked(const QByteArray& marker)
{
    QList<QPair<pid_t, QByteArray>> found;
    const QByteArray entry = QByteArray(kMarker) + '=' + marker;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.toInt() <= 0)
            continue;
        if (readAll(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0').contains(entry))
            found.append({pid.toInt(), readAll(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed()});
    }
    return found;
}

pid_t markedNamed(const QByteArray& marker, const QByteArray& name)
{
    for (const auto& process : processesMarked(marker))
        if (process.second == name)
            return process.first;
    return 0;
}

// Whether the window lies wholly on the screen.
bool onScreen(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XWindowAttributes attributes{};
    int x = 0, y = 0;
    Window child = 0;
    const bool known = XGetWindowAttributes(display, window, &attributes) &&
                       XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    const bool inside = known && x >= 0 && y >= 0 &&
                        x + attributes.width <= DisplayWidth(display, DefaultScreen(display)) &&
                        y + attributes.height <= DisplayHeight(display, DefaultScreen(display));
    XCloseDisplay(display);
    return inside;
}

} // namespace

Q_DECLARE_METATYPE(WayOut)

class tst_x11_launcher : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void findsTheProgram_data();
    void findsTheProgram();
    void runsTheGame_data();
    void runsTheGame();
};

void tst_x11_launcher::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X display (run under tests/with-xvfb.sh)");
    QVERIFY(QFileInfo(QStringLiteral(ZYN_BIN_DIR "/zynoverlay-run")).isExecutable());
}

void tst_x11_launcher::findsTheProgram_data()
{
    QTest::addColumn<QString>("path");     // PATH while looking
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("found");

    QTest::newRow("on PATH") << "/nonexistent:/bin" << "sh" << "/bin/sh";
    QTest::newRow("a path as given") << "/bin" << "./no/such/game" << "./no/such/game";
    QTest::newRow("nowhere") << "/bin" << "no-such-game-zyn" << "";
    // Debian's games are in /usr/games, which is not on root's PATH.
    const QStringList games = QDir(QStringLiteral("/usr/games")).entryList(QDir::Files | QDir::Executable);
    if (!games.isEmpty())
        QTest::newRow("in /usr/games, not on PATH") << "/bin" << games.front() << "/usr/games/" + games.front();
}

void tst_x11_launcher::findsTheProgram()
{
    QFETCH(QString, path);
    QFETCH(QString, program);
    QFETCH(QString, found);
    const QByteArray saved = qgetenv("PATH");
    qputenv("PATH", path.toLocal8Bit());
    const QString result = DemoHost::GameLauncher::findProgram(program);
    qputenv("PATH", saved);
    QCOMPARE(result, found);
}

void tst_x11_launcher::runsTheGame_data()
{
    QTest::addColumn<QStringList>("arguments");     // the launcher's; "WRAPPER" is a wrapper script
    QTest::addColumn<QStringList>("environment");   // added to the launcher's
    QTest::addColumn<WayOut>("wayOut");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");              // in the launcher's messages
    QTest::addColumn<QStringList>("printed");       // what the game printed; empty: nothing
    QTest::addColumn<bool>("panel");                // the demo game's overlay is admitted

    const QString print = QLatin1String(kPrintArguments);
    const QString game = QLatin1String(kGame);
    const QString size = QStringLiteral("--size");
    const QString small = QStringLiteral("480x360");
    const QStringList none;
    QTest::newRow("arguments exactly as given")
        << QStringList{"--", "sh", "-c", print, "sh", "two words", "quo\"te", "", "$HOME", "*", "--game-size", "a\\b"}
        << none << WayOut::ByItself << 0 << QString()
        << QStringList{"two words", "quo\"te", "", "$HOME", "*", "--game-size", "a\\b"} << false;
    QTest::newRow("the game is the first argument that is no option")
        << QStringList{"--no-host-window", "sh", "-c", print, "sh", "-geometry", "--"} << none << WayOut::ByItself << 0
        << QString() << QStringList{"-geometry", "--"} << false;
    QTest::newRow("a size only when asked for")
        << QStringList{"--game-size", "640x480", "--", "sh", "-c", print, "sh", "a"} << none << WayOut::ByItself << 0
        << QString() << QStringList{"a", "-geometry", "640x480+0+0"} << false;
    QTest::newRow("the overlay's environment, Vulkan layers after the user's")
        << QStringList{"--", "sh", "-c",
                       "printf '%s\\0' \"${LD_PRELOAD##* }\" \"$VK_ADD_LAYER_PATH\" \"$VK_INSTANCE_LAYERS\" >\"$ZYN_TEST_OUT\""}
        << QStringList{"VK_INSTANCE_LAYERS=VK_LAYER_MINE", "VK_ADD_LAYER_PATH=/opt/layers"} << WayOut::ByItself << 0
        << QString()
        << QStringList{ZYN_BIN_DIR "/libovlhook.so", "/opt/layers:" ZYN_BIN_DIR, "VK_LAYER_MINE:VK_LAYER_ZYN_overlay"}
        << false;
    QTest::newRow("a game that ends at once") << QStringList{"--", "sh", "-c", "exit 3"} << none << WayOut::ByItself << 3
                                              << QStringLiteral("the game ended at once (exit code 3)") << none << false;
    QTest::newRow("a game killed at once") << QStringList{"sh", "-c", "kill -9 $$"} << none << WayOut::ByItself
                                           << 128 + SIGKILL << QStringLiteral("the game ended at once (signal 9)")
                                           << none << false;
    QTest::newRow("a game not found") << QStringList{"--", "no-such-game-zyn"} << none << WayOut::ByItself << 127
                                      << QStringLiteral("not found on PATH or in /usr/games") << none << false;
    QTest::newRow("no window in time: the game and its children are ended")
        << QStringList{"--window-timeout", "2", "--", "sh", "-c", "sleep 300 & sleep 300"} << none
        << WayOut::ByItself << 1 << QStringLiteral("the game showed no window within 2 s") << none << false;
    QTest::newRow("the game itself, SIGTERM to the launcher")
        << QStringList{"--", game, size, small} << none << WayOut::Sigterm << 128 + SIGTERM << QString() << none << true;
    QTest::newRow("exec'd by sh -c, SIGTERM to the launcher")
        << QStringList{"--", "sh", "-c", "exec \"$0\" \"$@\"", game, size, small} << none << WayOut::Sigterm
        << 128 + SIGTERM << QString() << none << true;
    QTest::newRow("the child of a wrapper script, SIGTERM to the launcher")
        << QStringList{"--", "WRAPPER", game, size, small} << none << WayOut::Sigterm << 128 + SIGTERM
        << QStringLiteral("the overlay follows it") << none << true;
    QTest::newRow("a window larger than the screen is fitted to it")
        << QStringList{"--", game, size, "1600x1000"} << none << WayOut::Sigterm << 128 + SIGTERM
        << QStringLiteral("reached past the screen: fitted to it") << none << true;
    QTest::newRow("the child of a wrapper script closes its window")
        << QStringList{"--", "WRAPPER", game, size, small} << none << WayOut::CloseGameWindow << 0
        << QStringLiteral("the game ended (exit code 0)") << none << true;
}

void tst_x11_launcher::runsTheGame()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(WayOut, wayOut);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(QStringList, printed);
    QFETCH(bool, panel);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString temp = root.filePath(QStringLiteral("tmp"));
    const QString runtime = root.filePath(QStringLiteral("run"));
    const QString state = root.filePath(QStringLiteral("state"));
    const QString printedFile = root.filePath(QStringLiteral("printed"));
    QVERIFY(QDir().mkpath(temp) && QDir().mkpath(runtime) && QDir().mkpath(state));
    QVERIFY(::chmod(runtime.toLocal8Bit().constData(), 0700) == 0);
    // A wrapper that runs the game as its child and waits for it, as game launchers do.
    const QString wrapper = root.filePath(QStringLiteral("wrapper.sh"));
    QFile script(wrapper);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n\"$@\"\nstatus=$?\necho \"wrapper: the game ended ($status)\"\nexit $status\n");
    script.close();
    QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^WRAPPER$")), wrapper);

    const QByteArray marker = root.path().toLocal8Bit();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), temp);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    env.insert(QStringLiteral("ZYN_TEST_OUT"), printedFile);
    env.insert(QLatin1String(kMarker), QString::fromLocal8Bit(marker));
    for (const char* name : {"ZYN_LOG_STDERR", "ZYN_OVERLAY_SOCKET", "LD_PRELOAD", "VK_INSTANCE_LAYERS", "VK_ADD_LAYER_PATH"})
        env.remove(QLatin1String(name));
    for (const QString& entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));

    QProcess launcher;
    launcher.setProcessEnvironment(env);
    launcher.setStandardOutputFile(root.filePath(QStringLiteral("stdout.txt")));
    launcher.setStandardErrorFile(root.filePath(QStringLiteral("stderr.txt")));
    QElapsedTimer clock;
    clock.start();
    launcher.start(QStringLiteral(ZYN_BIN_DIR "/zynoverlay-run"), arguments);
    QVERIFY2(launcher.waitForStarted(10000), qPrintable(launcher.errorString()));
    // A failed row takes its leftovers with it, so the next row starts clean.
    const auto cleanUp = qScopeGuard([&launcher, &marker] {
        if (launcher.state() != QProcess::NotRunning) {
            launcher.kill();
            launcher.waitForFinished(10000);
        }
        for (const auto& process : processesMarked(marker))
            ::kill(process.first, SIGKILL);
    });
    const QString logPath = state + QStringLiteral("/zynoverlay/host.log");
    auto messages = [&root] { return QString::fromLocal8Bit(readAll(root.filePath(QStringLiteral("stderr.txt")))); };

    if (panel) {
        // The game-side overlay in the demo game (not in a wrapper) was admitted by the SDK.
        pid_t game = 0;
        QTRY_VERIFY_WITH_TIMEOUT(((game = markedNamed(marker, "demogame")) != 0 &&
                                  readAll(logPath).contains(
                                      QStringLiteral("duplicating_ovl_proc_handle|pid=%1,").arg(game).toLatin1())) ||
                                     launcher.state() == QProcess::NotRunning,
                                 kUpMs);
        QVERIFY2(launcher.state() == QProcess::Running, qPrintable(messages()));
        // The whole window, the panel at its right edge included, is on the screen.
        const unsigned long window = DemoHost::GameWindowFinder::find(game);
        QVERIFY(window != 0);
        QTRY_VERIFY_WITH_TIMEOUT(onScreen(window), 5000);
        switch (wayOut) {
        case WayOut::Sigterm:
            QVERIFY(::kill(static_cast<pid_t>(launcher.processId()), SIGTERM) == 0);
            break;
        case WayOut::CloseGameWindow:
            QVERIFY(DemoHost::GameSession::sendCloseRequest(window));
            break;
        case WayOut::ByItself:
            break;
        }
    }
    QVERIFY2(launcher.waitForFinished(kEndMs), "the launcher did not end");
    const qint64 tookMs = clock.elapsed();
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    if (launcher.exitCode() != exitCode)
        std::fprintf(stderr, "--- launcher's messages\n%s---\n", qPrintable(messages()));
    QCOMPARE(launcher.exitCode(), exitCode);
    // A sanitized launcher's report would end it with 1 as well: none may be there.
    QVERIFY2(!messages().contains(QLatin1String("Sanitizer")) && !messages().contains(QLatin1String("runtime error:")),
             qPrintable(messages()));
    if (!says.isEmpty())
        QVERIFY2(messages().contains(says), qPrintable(messages()));
    if (!printed.isEmpty()) {
        QByteArray text = readAll(printedFile);
        QVERIFY2(text.endsWith('\0'), text.constData());
        text.chop(1);
        QStringList got;
        for (const QByteArray& argument : text.split('\0'))
            got << QString::fromLocal8Bit(argument);
        QCOMPARE(got, printed);
    }
    // A game that ends before any window is reported then, not after the window time-out.
    if (exitCode != 1 && !panel)
        QVERIFY2(tookMs < 15000, qPrintable(QStringLiteral("took %1 ms").arg(tookMs)));

    // However it ended: the plugin was shut down and no process of the run is left.
    QVERIFY2(readAll(logPath).contains("[DemoHost] plugin_shut_down|run_mode=0x"), readAll(logPath).right(800).constData());
    const auto left = processesMarked(marker);
    QStringList names;
    for (const auto& process : left)
        names << QStringLiteral("%1 %2").arg(process.first).arg(QString::fromLocal8Bit(process.second));
    QVERIFY2(left.isEmpty(), qPrintable(names.join(QStringLiteral(", "))));
    // Nor the game link's socket or its folder.
    for (const QString& folder : {temp, runtime}) {
        const QStringList inFolder =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        QVERIFY2(inFolder.isEmpty(), qPrintable(inFolder.join(QStringLiteral(", "))));
    }
}

QTEST_GUILESS_MAIN(tst_x11_launcher)

#include "tst_x11_launcher.moc"
