// Command-line options of the demo game.
#pragma once

#include <string>

struct DemoOptions {
    int width = 640;
    int height = 480;
    long frames = 0;         // 0: no frame limit
    double duration = 0;     // seconds; 0: no time limit
    double warmup = 0;       // seconds left out of the frame time (besides the first frames)
    bool printFrameTime = false;
    bool coreProfile = false;
    bool logInput = false;   // one line per input event the game receives
    bool keysOnly = false;   // select only key and structure events, like many small GL demos
    // How events are read: xlib (XPending + XNextEvent), check (XCheckWindowEvent and
    // XCheckTypedWindowEvent), if (XEventsQueued + XPeekEvent + XCheckIfEvent), xcb.
    std::string events = "xlib";
    std::string title = "demogame";

    // false with a message on stderr for a bad command line.
    bool parse(int argc, char** argv);
    static const char* usage();
};
