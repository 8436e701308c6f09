// The demo host: loads the voice overlay plugin through the registry and runs a game with
// the overlay in it, as a scripted tour (screenshots and a report), for a person to play,
// or as the click-latency benchmark. See HostOptions::usage().
#include "DemoHostApp.h"
#include "GameSession.h"
#include "HostOptions.h"
#include "PrivateXServer.h"

#include "host/Logger.h"
#include "host/ObjBase.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    DemoHost::HostOptions options;
    QString error;
    if (!options.parse(arguments, &error)) {
        std::fprintf(stderr, "demohost: %s\n%s", qPrintable(error), qPrintable(DemoHost::HostOptions::usage()));
        return 2;
    }
    if (options.help) {
        std::printf("%s", qPrintable(DemoHost::HostOptions::usage()));
        return 0;
    }

    // Before Qt and before any thread: the display and the game link's socket path are
    // read from the environment by this process, the SDK and the game.
    // Without a display (or with --xvfb) the game runs on a private X server and the
    // scripted tour plays: nobody could play it.
    const char* display = std::getenv("DISPLAY");
    const bool noDisplay = display == nullptr || display[0] == '\0';
    DemoHost::PrivateXServer xserver;
    if ((noDisplay || !options.xvfb.isEmpty()) &&
        !xserver.start(options.xvfb.isEmpty() ? QSize(1280, 800) : options.xvfb, &error)) {
        std::fprintf(stderr, "demohost: %s\n", qPrintable(error));
        return 2;
    }
    const QString socketPath = DemoHost::GameSession::prepareSocketPath();
    if (socketPath.isEmpty()) {
        std::fprintf(stderr, "demohost: no private folder for the game link's socket\n");
        return 2;
    }
    Logger::setEchoToStderr(options.verbose);

    int exitCode;
    {
        QApplication app(argc, argv);
        // One widget style wherever it runs, so screenshots compare across machines.
        QApplication::setStyle(QStringLiteral("Fusion"));
        exitCode = DemoHost::DemoHostApp(options, socketPath, xserver.isRunning()).run();
    }
    DemoHost::GameSession::removeSocketFolder(socketPath);
    // The plugin's registration stays put while the host goes down.
    Framework::SetAboutToTerminate(true);
    return exitCode;
}
