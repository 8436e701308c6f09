// The launcher's command line: its own options, then the game's command line as given.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

struct RunOptions {
    QString game;                // program: a path, or a name on PATH or in /usr/games
    QStringList gameArguments;   // passed exactly as given
    QSize gameSize;              // asked of the game only with --game-size
    int windowTimeoutSeconds = 60;  // 0: wait for the window as long as the game runs
    bool hostWindow = true;      // the host's own window beside the game (with a display)
    bool inRoom = true;          // start in the demo's room, so the panel shows at once
    bool verbose = false;
    bool help = false;

    // argv[0] is skipped. Options end at "--" or at the first argument that is not one.
    bool parse(const QStringList& arguments, QString* error);
    static QString usage();
};
