// Parsing of the launcher's options.
#include "RunOptions.h"

namespace {

bool parseSize(const QString& text, QSize& size)
{
    // "1280x800" splits into two numbers; "1280X800" or "1280x800x2" fail because the split is
    // case-sensitive and needs exactly two parts.
    const QStringList parts = text.split(QLatin1Char('x'));
    bool okWidth = false, okHeight = false;
    const int width = parts.size() == 2 ? parts[0].toInt(&okWidth) : 0;
    const int height = parts.size() == 2 ? parts[1].toInt(&okHeight) : 0;
    // Both sides must lie between 64 and 16384 inclusive; an empty side, as in "1280x", fails
    // toInt.
    if (!okWidth || !okHeight || width < 64 || height < 64 || width > 16384 || height > 16384)
        return false;
    size = QSize(width, height);
    return true;
}

} // namespace

QString RunOptions::usage()
{
    return QStringLiteral(
        "usage: zynoverlay-run [OPTIONS] [--] GAME [ARGUMENTS...]\n"
        "  Starts GAME with the voice overlay in it (OpenGL through LD_PRELOAD, Vulkan as a layer) and\n"
        "  the host that serves it: the voice plugin and an in-memory voice world. GAME is a path or a\n"
        "  name on PATH or in /usr/games; its arguments are passed exactly as given.\n"
        "  --game-size WxH       ask the game for a window of that size (adds -geometry WxH+0+0;\n"
        "                        --width W --height H to vkcube)\n"
        "  --window-timeout S    end the game when it shows no window within S seconds (default 60;\n"
        "                        0 waits as long as it runs)\n"
        "  --no-host-window      no window of the host's own beside the game\n"
        "  --outside-room        start outside any room (the panel shows once you join one)\n"
        "  --verbose             echo the host log, the plugin's lines included, to stderr\n"
        "  Options end at \"--\" or at the first argument that is not an option.\n"
        "  Exit status: the game's (128 + N when signal N ended it); 127 when GAME is not found;\n"
        "  1 when it showed no window in time; 128 + N when SIGINT or SIGTERM ended the launcher.\n");
}

bool RunOptions::parse(const QStringList& arguments, QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // Index 0 is the program's own name.
    int i = 1;
    for (; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Value-taking options check this before ++i, so an option given last reports a missing
        // value instead of reading past the end.
        const bool hasValue = i + 1 < arguments.size();
        if (argument == QLatin1String("--")) {
            ++i;
            break;
        }
        // A lone "-" and any argument without a dash are taken as the game, and everything after
        // it belongs to the game.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            break;
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            // This returns at once: later arguments are not checked and no game is required.
            help = true;
            return true;
        } else if (argument == QLatin1String("--verbose")) {
            verbose = true;
        } else if (argument == QLatin1String("--no-host-window")) {
            hostWindow = false;
        } else if (argument == QLatin1String("--outside-room")) {
            inRoom = false;
        } else if (argument == QLatin1String("--game-size")) {
            if (!hasValue || !parseSize(arguments[++i], gameSize))
                return fail(QStringLiteral("--game-size needs WIDTHxHEIGHT"));
        } else if (argument == QLatin1String("--window-timeout")) {
            bool ok = false;
            // A missing value leaves ok false and fails; 0 is accepted, meaning wait as long as
            // the game runs, and 86400 (one day) is the upper limit.
            windowTimeoutSeconds = hasValue ? arguments[++i].toInt(&ok) : -1;
            if (!ok || windowTimeoutSeconds < 0 || windowTimeoutSeconds > 86400)
                return fail(QStringLiteral("--window-timeout needs a number of seconds"));
        } else {
            return fail(QStringLiteral("unknown option %1 (put the game's command after --)").arg(argument));
        }
    }
    // For example, "--verbose --" leaves i past the end, so no game is given.
    if (i >= arguments.size())
        return fail(QStringLiteral("no game given"));
    game = arguments[i];
    // Options after the game's name are not parsed here; in "game --verbose", --verbose goes to
    // the game.
    gameArguments = arguments.mid(i + 1);
    return true;
}
