// The demo host: loads the voice overlay plugin through the registry and runs a game with
// the overlay in it, as a scripted tour (screenshots and a report), for a person to play,
// or as the click-latency benchmark. See HostOptions::usage().
#include "DemoHostApp.h"
#include "GameSession.h"
#include "HostOptions.h"
#include "PrivateXServer.h"
#include "ShutdownSignals.h"

#include "host/Logger.h"
#include "host/ObjBase.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <dirent.h>
#include <unistd.h>

namespace {

// Once the plugin is shut down, the SDK's threads (unnamed: they carry the program's name)
// and the plugin's periodic task (ZYN_THREADNAME_*) must be gone; the host's own and Qt's
// named threads may stay until the process ends.
void reportStrayThreads()
{
    auto nameOf = [](const std::string& task) {
        std::ifstream file("/proc/self/task/" + task + "/comm");
        std::string name;
        std::getline(file, name);
        return name;
    };
    const std::string self = std::to_string(::gettid());
    const std::string program = nameOf(self);
    std::string stray;
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            const std::string task = entry->d_name;
            if (task == "." || task == ".." || task == self)
                continue;
            const std::string name = nameOf(task);
            if (name == program || name.rfind("ZYN_THREADNAME", 0) == 0) {
                stray += (stray.empty() ? "" : ", ") + name + " " + task;
                ++count;
            }
        }
        ::closedir(tasks);
    }
    if (count > 0)
        std::fprintf(stderr, "demohost: %d threads still running at exit (%s)\n", count, stray.c_str());
}

} // namespace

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

    // Before Qt and before any thread: SIGINT and SIGTERM from here on end the host through
    // its normal shutdown, and every thread inherits the handlers.
    if (!DemoHost::ShutdownSignals::install()) {
        std::fprintf(stderr, "demohost: cannot watch for SIGINT and SIGTERM\n");
        return 2;
    }
    // The display and the game link's socket path are read from the environment by this
    // process, the SDK and the game.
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
    // A window manager only on our own server: a person's display has its own.
    if (!options.windowManager.isEmpty() &&
        (!xserver.isRunning() || !xserver.startWindowManager(options.windowManager, &error))) {
        std::fprintf(stderr, "demohost: %s\n",
                     xserver.isRunning() ? qPrintable(error) : "--wm needs the private X server (--xvfb)");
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
    if (!DemoHost::GameSession::removeSocketFolder(socketPath))
        std::fprintf(stderr, "demohost: the SDK left its socket %s behind (removed)\n", qPrintable(socketPath));
    reportStrayThreads();
    // The plugin's registration stays put while the host goes down.
    Framework::SetAboutToTerminate(true);
    return exitCode;
}
