// The demo host's three ways to run: the scripted tour (screenshots and a report), a game
// for a person to play with the overlay, and the click-latency benchmark.
#pragma once

#include "HostOptions.h"

#include <QString>

class PluginHost;

namespace DemoHost {

class ShutdownSignals;

class DemoHostApp {
public:
    // `socketPath` is the game link's socket, prepared before Qt started.
    DemoHostApp(HostOptions options, QString socketPath, bool headless);

    // Runs the chosen mode inside the running QApplication, then shuts the plugin down
    // (whichever way the mode ended: the game gone, SIGINT or SIGTERM, the tour or the
    // benchmark done); the process exit code, 128 + the signal after one.
    int run();

private:
    // Each mode leaves no game running when it returns.
    int runTour(PluginHost& plugin);
    int runInteractive(PluginHost& plugin);
    int runBenchmark(PluginHost& plugin);
    QString gameProgram() const;

    HostOptions options;
    QString socketPath;
    bool headless;
    ShutdownSignals* watcher = nullptr;
};

} // namespace DemoHost
