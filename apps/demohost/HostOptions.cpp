// Parsing of the demo host's options.
#include "HostOptions.h"

#include <QProcess>

namespace DemoHost {

namespace {

// Accepts only "WxH" with a lowercase x. For example, "1280x720" gives 1280 by 720, while
// "1280X720" or "1280x720x2" fail. Width must be 320..8192 and height 240..8192. On failure `size`
// is left unchanged.
bool parseSize(const QString& text, QSize& size)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return false;
    bool okWidth = false, okHeight = false;
    const int width = parts[0].toInt(&okWidth);
    const int height = parts[1].toInt(&okHeight);
    if (!okWidth || !okHeight || width < 320 || height < 240 || width > 8192 || height > 8192)
        return false;
    size = QSize(width, height);
    return true;
}

} // namespace

QString HostOptions::usage()
{
    return QStringLiteral(
        "usage: demohost [--output FOLDER] [--tour] [--game \"PROGRAM [ARGS]\"] [--game-size WxH]\n"
        "                [--xvfb WxH [--wm openbox]] [--bench-click N] [--bench-cpu SECONDS] [--busy-core]\n"
        "                [--verbose]\n"
        "  With a display and no --tour the game opens for you to play with the overlay until you close it.\n"
        "  --tour          play the scripted tour (the default without a display); writes NN-<step>.png,\n"
        "                  report.md and report.html into --output (default out/demo)\n"
        "  --game          the game to start (default: demogame next to demohost), e.g. glxgears\n"
        "  --game-size     the game window's size (default: the screen's)\n"
        "  --xvfb          run on a private X server with a screen of that size\n"
        "  --wm            run that window manager on the private X server (e.g. openbox)\n"
        "  --bench-click N measure the latency from N real clicks on the game window to the overlay\n"
        "                  button's handler (median and 99th percentile)\n"
        "  --bench-cpu S   measure the processor time of the host's threads for S seconds in each state:\n"
        "                  collapsed and expanded panel, unchanged and changing ten times a second\n"
        "  --busy-core     keep one core busy with another process during the benchmarks\n"
        "  --verbose       echo the host log, the plugin's lines included, to stderr\n"
        "  SIGINT (Ctrl+C) and SIGTERM end the game and the host cleanly (exit status 128 + the signal).\n");
}

bool HostOptions::parse(const QStringList& arguments, QString* error)
{
    // The message is written only when `error` is given. Returning fail's false stops parsing at
    // the first bad option, and options parsed before it stay set.
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // The loop starts at 1 to skip the program name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // hasValue is checked before `++i` consumes the value, so a value is never read past the
        // end. The consumed value is also never parsed as an option.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--verbose")) {
            verbose = true;
        } else if (argument == QLatin1String("--tour")) {
            tour = true;
        } else if (argument == QLatin1String("--output")) {
            if (!hasValue)
                return fail(QStringLiteral("--output needs a folder"));
            output = arguments[++i];
        } else if (argument == QLatin1String("--game")) {
            if (!hasValue)
                return fail(QStringLiteral("--game needs a program"));
            // Split like a shell would, without running one.
            QStringList command = QProcess::splitCommand(arguments[++i]);
            if (command.isEmpty())
                return fail(QStringLiteral("--game needs a program"));
            game = command.takeFirst();
            gameArguments = command;
        } else if (argument == QLatin1String("--game-size")) {
            // Short-circuit: without a value, parseSize is not called and i is not advanced.
            if (!hasValue || !parseSize(arguments[++i], gameSize))
                return fail(QStringLiteral("--game-size needs WIDTHxHEIGHT (at least 320x240)"));
        } else if (argument == QLatin1String("--xvfb")) {
            if (!hasValue || !parseSize(arguments[++i], xvfb))
                return fail(QStringLiteral("--xvfb needs WIDTHxHEIGHT (at least 320x240)"));
        } else if (argument == QLatin1String("--wm")) {
            // The value is checked before it is consumed. An empty string fails, but any other
            // next argument, even one starting with --, is taken as the program.
            if (!hasValue || arguments[i + 1].isEmpty())
                return fail(QStringLiteral("--wm needs a window manager program"));
            windowManager = arguments[++i];
        } else if (argument == QLatin1String("--bench-click")) {
            bool ok = false;
            // Without a value, ok stays false and the option fails. A non-number, or a count
            // outside 1..100000, also fails.
            benchClicks = hasValue ? arguments[++i].toInt(&ok) : 0;
            if (!ok || benchClicks < 1 || benchClicks > 100000)
                return fail(QStringLiteral("--bench-click needs a number of clicks"));
        } else if (argument == QLatin1String("--bench-cpu")) {
            bool ok = false;
            benchCpuSeconds = hasValue ? arguments[++i].toInt(&ok) : 0;
            // Seconds must be within 1..3600; a missing or non-numeric value fails like an
            // out-of-range one.
            if (!ok || benchCpuSeconds < 1 || benchCpuSeconds > 3600)
                return fail(QStringLiteral("--bench-cpu needs a number of seconds"));
        } else if (argument == QLatin1String("--busy-core")) {
            busyCore = true;
        } else {
            // Anything unrecognised fails here, including a bare positional argument.
            return fail(QStringLiteral("unknown option %1").arg(argument));
        }
    }
    // A repeated option overwrites the earlier value: the last --game or --output wins.
    return true;
}

} // namespace DemoHost
