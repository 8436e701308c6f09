// Command-line options of the demo game.
#include "DemoOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

const char* DemoOptions::usage()
{
    return "usage: demogame [--size WxH] [--frames N] [--duration SECONDS] [--print-frame-time]\n"
           "                [--warmup-seconds SECONDS]\n"
           "                [--core] [--events xlib|check|if|xcb] [--log-input] [--keys-only]\n                [--title TEXT]\n";
}

bool DemoOptions::parse(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // The next argument is read ahead, but needValue consumes it only when it exists, by
        // advancing i past it.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        auto needValue = [&]() {
            if (value == nullptr) {
                std::fprintf(stderr, "demogame: %s needs a value\n%s", arg, usage());
                return false;
            }
            ++i;
            return true;
        };
        if (!std::strcmp(arg, "--size")) {
            // Both numbers must parse, so "1280x720" gives width 1280 and height 720. Each side
            // must be between 16 and 8192, so "8x600" is rejected. A failed check can leave width
            // or height already overwritten.
            if (!needValue() || std::sscanf(value, "%dx%d", &width, &height) != 2 || width < 16 || height < 16 ||
                width > 8192 || height > 8192) {
                std::fprintf(stderr, "demogame: bad size\n");
                return false;
            }
        } else if (!std::strcmp(arg, "--frames")) {
            if (!needValue())
                return false;
            // No end pointer is checked, so text that is not a number gives 0, and "10x" gives 10.
            frames = std::strtol(value, nullptr, 10);
        } else if (!std::strcmp(arg, "--duration")) {
            if (!needValue())
                return false;
            // The same applies here: "abc" gives 0.0 and trailing text is ignored.
            duration = std::strtod(value, nullptr);
        } else if (!std::strcmp(arg, "--warmup-seconds")) {
            if (!needValue())
                return false;
            warmup = std::strtod(value, nullptr);
        } else if (!std::strcmp(arg, "--events")) {
            if (!needValue())
                return false;
            // The value is stored before it is checked, so a rejected mode is still held in events
            // when parse returns false.
            events = value;
            if (events != "xlib" && events != "check" && events != "if" && events != "xcb") {
                std::fprintf(stderr, "demogame: unknown event mode %s\n", value);
                return false;
            }
        } else if (!std::strcmp(arg, "--title")) {
            if (!needValue())
                return false;
            title = value;
        } else if (!std::strcmp(arg, "--print-frame-time")) {
            printFrameTime = true;
        } else if (!std::strcmp(arg, "--core")) {
            coreProfile = true;
        } else if (!std::strcmp(arg, "--keys-only")) {
            keysOnly = true;
        } else if (!std::strcmp(arg, "--log-input")) {
            logInput = true;
        } else {
            // Any other argument, including a positional one, stops parsing and prints the usage
            // text.
            std::fprintf(stderr, "demogame: unknown option %s\n%s", arg, usage());
            return false;
        }
    }
    // With no arguments the loop does not run, and every option keeps its default.
    return true;
}
