// The demo host's three ways to run: the scripted tour (screenshots and a report), a game
// for a person to play with the overlay, and the click-latency benchmark.
#pragma once

#include "HostOptions.h"

#include <QString>

namespace DemoHost {

class DemoHostApp {
public:
    // `socketPath` is the game link's socket, prepared before Qt started.
    DemoHostApp(HostOptions options, QString socketPath, bool headless);

    // Runs the chosen mode inside the running QApplication; the process exit code.
    int run();

private:
    int runTour();
    int runInteractive();
    int runBenchmark();
    QString gameProgram() const;

    HostOptions options;
    QString socketPath;
    bool headless;
};

} // namespace DemoHost
