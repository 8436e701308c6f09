// The demo host's modes.
#include "HostWorld.h"

#include "DemoHostApp.h"

#include "ClickBenchmark.h"
#include "DemoWorld.h"
#include "GameSession.h"
#include "GameWindowCapture.h"
#include "LogWatch.h"
#include "PluginHost.h"
#include "ScenarioRunner.h"
#include "ShutdownSignals.h"
#include "Tour.h"
#include "TourReport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace DemoHost {

namespace {

constexpr int kWindowTimeoutMs = 20000;
constexpr int kPanelTimeoutMs = 15000;
constexpr int kCloseMs = 10000;
// How long a game the host ends gets between SIGTERM and SIGKILL.
constexpr int kGameGraceMs = 3000;

// Deferred deletions (the plugin's windows and controllers) happen before we go on.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace

DemoHostApp::DemoHostApp(HostOptions options, QString socketPath, bool headless)
    : options(std::move(options)), socketPath(std::move(socketPath)), headless(headless)
{
}

QString DemoHostApp::gameProgram() const
{
    return options.game.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/demogame") : options.game;
}

int DemoHostApp::run()
{
    // SIGINT and SIGTERM end whatever runs below and come back here through the same
    // shutdown as a game that ended.
    ShutdownSignals shutdownSignals;
    watcher = &shutdownSignals;
    PluginHost plugin;
    int rc = 0;
    if (!ShutdownSignals::requested()) {
        if (options.benchClicks > 0 || options.benchCpuSeconds > 0)
            rc = runBenchmark(plugin);
        else if (options.tour || headless)
            rc = runTour(plugin);
        else
            rc = runInteractive(plugin);
    }
    // Every way out ends here, the game already gone: the shutdown run mode reaches the
    // plugin, which tears the SDK (its threads and socket) and its windows down.
    plugin.shutdown();
    settle();
    watcher = nullptr;
    if (const int signalNumber = ShutdownSignals::requested()) {
        std::printf("demohost: ended by signal %d (%s)\n", signalNumber, strsignal(signalNumber));
        std::fflush(stdout);
        return ShutdownSignals::exitCode();
    }
    return rc;
}

int DemoHostApp::runTour(PluginHost& plugin)
{
    const QString output = QDir(options.output.isEmpty() ? QStringLiteral("out/demo") : options.output).absolutePath();
    if (!QDir().mkpath(output)) {
        std::fprintf(stderr, "demohost: cannot create %s\n", qPrintable(output));
        return 2;
    }
    // Screenshots of an earlier run would sit next to this run's report.
    for (const QString& old : QDir(output).entryList({QStringLiteral("[0-9][0-9]-*.png")}, QDir::Files))
        QFile::remove(QDir(output).filePath(old));

    GameWindowCapture screen;
    GameSession::Game game{gameProgram(), options.gameArguments,
                           options.gameSize.isEmpty() ? screen.screenSize() : options.gameSize};
    const QDateTime started = QDateTime::currentDateTime();
    std::printf("demohost: tour of the voice overlay in %s (%dx%d), output in %s\n",
                qPrintable(QFileInfo(game.program).fileName()), game.size.width(), game.size.height(),
                qPrintable(output));
    std::fflush(stdout);

    LogWatch log;
    DemoWorld world;
    ScenarioRunner runner(output);
    {
        // The session's end stops a game the tour left running (an interrupted tour).
        GameSession session(plugin, socketPath);
        Tour tour(runner, session, world, plugin, log);
        tour.play(game);
    }
    plugin.shutdown();
    settle();

    TourReport::Summary summary;
    summary.title = QStringLiteral("Voice overlay tour");
    summary.facts << QStringLiteral("Game: %1 at %2x%3 with the overlay injected (LD_PRELOAD)")
                         .arg(QFileInfo(game.program).fileName())
                         .arg(game.size.width())
                         .arg(game.size.height())
                  << QStringLiteral("Started: %1").arg(started.toString(Qt::ISODate))
                  << QStringLiteral("Display: %1%2").arg(qEnvironmentVariable("DISPLAY"),
                                                          headless ? QStringLiteral(" (private Xvfb)") : QString());
    if (const int signalNumber = ShutdownSignals::requested())
        summary.facts << QStringLiteral("Interrupted by signal %1 (%2)")
                             .arg(signalNumber)
                             .arg(QString::fromLocal8Bit(strsignal(signalNumber)));
    QString error;
    if (!TourReport::write(output, summary, runner.records(), &error))
        std::fprintf(stderr, "demohost: %s\n", qPrintable(error));
    const int failed = runner.failedCount();
    std::printf("demohost: %s, %d steps, %.1f s; report: %s/report.md and report.html\n",
                failed == 0 ? "every check held" : qPrintable(QStringLiteral("%1 checks FAILED").arg(failed)),
                static_cast<int>(runner.records().size()), static_cast<double>(runner.totalMs()) / 1000.0,
                qPrintable(output));
    return failed == 0 && error.isEmpty() ? 0 : 1;
}

int DemoHostApp::runInteractive(PluginHost& plugin)
{
    QString error;
    if (!plugin.load(&error)) {
        std::fprintf(stderr, "demohost: %s\n", qPrintable(error));
        return 2;
    }
    plugin.init();
    DemoWorld world;
    world.setUp();
    // In a room from the start, so the panel shows as soon as the game is up.
    ZynHost::HostWorld::instance().rooms().enterAsLocalUser(DemoWorld::kSquadRoom);
    ZynHost::HostWorld::instance().flush();
    world.startLiveRoom();

    GameWindowCapture screen;
    // As large as the screen unless asked otherwise; a smaller window gets the panel at its
    // own right edge once the plugin has found it.
    const QSize size = options.gameSize.isEmpty() ? screen.screenSize() : options.gameSize;
    // Its end stops the game if it still runs (SIGTERM, a grace period, SIGKILL), and the
    // game's exit is reported to the plugin.
    GameSession session(plugin, socketPath);
    if (!session.start({gameProgram(), options.gameArguments, size}, kWindowTimeoutMs, &error)) {
        world.stopLiveRoom();
        std::fprintf(stderr, "demohost: %s\n", qPrintable(error));
        return 2;
    }
    std::printf("demohost: the game is open with the voice overlay (panel at the right edge).\n"
                "  Click, drag and scroll it with the mouse; Left Ctrl + Tab hides and shows it;\n"
                "  search \"%s\" (password \"%s\") after leaving the room. Close the game window (or press\n"
                "  Ctrl+C here) to end.\n",
                qPrintable(DemoWorld::raidRoomName()), qPrintable(DemoWorld::raidPassword()));
    std::fflush(stdout);
    QEventLoop loop;
    QObject::connect(&session, &GameSession::gameExited, &loop, &QEventLoop::quit);
    QObject::connect(watcher, &ShutdownSignals::shutdownRequested, &loop, &QEventLoop::quit);
    if (session.launcher().isRunning() && !ShutdownSignals::requested())
        loop.exec();
    world.stopLiveRoom();
    session.launcher().stop(kGameGraceMs);
    std::printf("demohost: the game ended (%s)\n", qPrintable(session.launcher().exitDescription()));
    std::fflush(stdout);
    plugin.shutdown();
    return 0;
}

int DemoHostApp::runBenchmark(PluginHost& plugin)
{
    QString error;
    if (!plugin.load(&error)) {
        std::fprintf(stderr, "demohost: %s\n", qPrintable(error));
        return 2;
    }
    plugin.init();
    DemoWorld world;
    world.setUp();
    ZynHost::HostWorld::instance().rooms().enterAsLocalUser(DemoWorld::kSquadRoom);
    ZynHost::HostWorld::instance().flush();

    GameWindowCapture screen;
    const QSize size = options.gameSize.isEmpty() ? screen.screenSize() : options.gameSize;
    GameSession session(plugin, socketPath);
    if (!session.start({gameProgram(), options.gameArguments, size}, kWindowTimeoutMs, &error)) {
        std::fprintf(stderr, "demohost: %s\n", qPrintable(error));
        return 2;
    }
    int rc = 0;
    auto panelShows = [&session](const char* windowName) {
        const PanelView view = session.panel();
        return view.shown && view.window && view.window->objectName() == QLatin1String(windowName) &&
               PanelPixelCheck::isShown(GameSession::match(session.screenshot(), view.pixels, view.placement.topLeft()));
    };
    // Started with the game, so that the game, the host and the busy core share the machine.
    std::unique_ptr<BusyCore> busy(options.busyCore ? new BusyCore() : nullptr);
    std::vector<HostCpuBenchmark::Result> cpu;
    const bool collapsedShows =
        ScenarioRunner::waitUntil([&] { return panelShows(OverlayProbe::kCollapsedWindow); }, kPanelTimeoutMs);
    // A member who starts and stops speaking: the speaking line (collapsed) or the member's
    // row (expanded) changes each time.
    bool speaking = false;
    auto changePanel = [&speaking] {
        speaking = !speaking;
        ZynHost::HostWorld::instance().rooms().setSpeaking(2001, speaking ? 2 : 0);
    };
    std::vector<std::pair<const char*, double>> renderCosts;
    struct Reaction {
        const char* panel;
        double ms;
        double renderAfterMs; // the first frame painted after the change
    };
    std::vector<Reaction> reactionCosts;
    auto measureCpu = [&](const char* panelName) {
        if (options.benchCpuSeconds <= 0 || ShutdownSignals::requested())
            return;
        renderCosts.emplace_back(panelName, HostCpuBenchmark::renderMs(session.panel().window));
        cpu.push_back(HostCpuBenchmark::measure(QStringLiteral("%1_unchanged").arg(QLatin1String(panelName)),
                                                options.benchCpuSeconds, nullptr));
        cpu.push_back(HostCpuBenchmark::measure(QStringLiteral("%1_changing_10_per_s").arg(QLatin1String(panelName)),
                                                options.benchCpuSeconds, changePanel));
        double renderAfter = 0;
        const double reaction = HostCpuBenchmark::reactionMs(
            changePanel, [] { ZynHost::HostWorld::instance().flush(); }, session.panel().window, &renderAfter);
        reactionCosts.push_back({panelName, reaction, renderAfter});
        speaking = false;
        ZynHost::HostWorld::instance().rooms().setSpeaking(2001, 0);
    };
    if (collapsedShows)
        measureCpu("collapsed");
    if (!collapsedShows || !session.clickControl("expandButton") ||
        !ScenarioRunner::waitUntil([&] { return panelShows(OverlayProbe::kNormalWindow); }, kPanelTimeoutMs)) {
        if (!ShutdownSignals::requested())
            std::fprintf(stderr, "demohost: the expanded panel did not show in the game\n");
        rc = 2;
    } else {
        measureCpu("expanded");
        // What one frame's painting costs the UI thread: at ten frames a second, a tenth of it
        // in per cent of a core.
        for (const auto& render : renderCosts)
            std::printf("panel_render panel=%s ms_per_frame=%.3f percent_of_core_at_10_per_s=%.3f\n", render.first,
                        render.second, render.second);
        for (const Reaction& reaction : reactionCosts)
            std::printf("plugin_reaction panel=%s ms_per_change=%.3f first_render_after_change_ms=%.3f\n",
                        reaction.panel, reaction.ms, reaction.renderAfterMs);
        for (const HostCpuBenchmark::Result& result : cpu) {
            std::printf("host_cpu state=%s seconds=%.1f overlay_percent_of_core=%.3f busy_core=%s threads:",
                        qPrintable(result.state), result.seconds, result.overlayPercent, busy ? "yes" : "no");
            for (const auto& thread : result.percentByThread)
                std::printf(" %s=%.3f", thread.first.c_str(), thread.second);
            std::printf("\nhost_wakeups_per_s state=%s:", qPrintable(result.state));
            for (const auto& thread : result.wakeupsPerSecond)
                std::printf(" %s=%.1f", thread.first.c_str(), thread.second);
            std::printf("\ntarget overlay <= 1 %% of a core: %s\n", result.overlayPercent <= 1.0 ? "met" : "MISSED");
        }
        std::fflush(stdout);
    }
    if (rc == 0 && options.benchClicks > 0) {
        ClickBenchmark benchmark(session);
        ClickBenchmark::Result result;
        if (!benchmark.run("speakerButton", options.benchClicks, result, &error)) {
            std::fprintf(stderr, "demohost: %s\n", qPrintable(error));
            rc = 2;
        } else if (!ShutdownSignals::requested()) {
            std::printf("click_to_handler clicks=%d missed=%d median_ms=%.3f p99_ms=%.3f min_ms=%.3f max_ms=%.3f "
                        "game=%s %dx%d busy_core=%s\n",
                        result.clicks, result.missed, result.medianMs, result.p99Ms, result.minMs, result.maxMs,
                        qPrintable(QFileInfo(gameProgram()).fileName()), session.size().width(),
                        session.size().height(), busy ? "yes" : "no");
            std::printf("click_wakeups_per_click");
            for (const auto& thread : result.wakeupsPerClick)
                std::printf(" %s=%.2f", thread.first.c_str(), thread.second);
            std::printf("\n");
            std::printf("target median <= 1 ms: %s; p99 <= 5 ms: %s\n", result.medianMs <= 1.0 ? "met" : "MISSED",
                        result.p99Ms <= 5.0 ? "met" : "MISSED");
        }
    }
    // As its player would: the close request first, then the launcher's SIGTERM and SIGKILL.
    if (!ShutdownSignals::requested())
        session.close(kCloseMs);
    session.launcher().stop(kGameGraceMs);
    plugin.shutdown();
    return rc;
}

} // namespace DemoHost
