// The demo host's command line.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

namespace DemoHost {

struct HostOptions {
    QString output;          // folder for screenshots and the report (tour)
    QString game;            // program; empty: <bin>/demogame
    QStringList gameArguments;
    QSize gameSize;          // empty: the size of the screen
    bool tour = false;       // play the scripted tour even with a display
    int benchClicks = 0;     // > 0: the click-latency benchmark with that many clicks
    int benchCpuSeconds = 0; // > 0: the host's processor time per panel state, that long each
    bool busyCore = false;   // another process keeps a core busy during a benchmark
    QSize xvfb;              // non-empty: run on a private X server of that size
    QString windowManager;   // non-empty: run this window manager on the private X server
    bool verbose = false;    // the host log (the plugin's lines included) echoed to stderr
    bool help = false;

    // False with `error` for a bad command line. argv[0] is skipped.
    bool parse(const QStringList& arguments, QString* error);
    static QString usage();
};

} // namespace DemoHost
