// Frame time that the overlay adds to a game, measured side by side in one run: the bare
// game, the game with the panel shown and unchanged, with the panel changing ten times a
// second, and with MangoHud. Rounds interleave the modes so that a busy machine hurts
// them alike. Extra load only ever adds time, so each mode's best round is its figure;
// the processor time per frame (all the game's threads) is shown beside it, being the
// steadier of the two on a shared machine.
#include "GameRun.h"
#include "PanelFeed.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Mode { Bare, Shown, Changing, MangoHud, ModeCount };
const char* kModeNames[] = {"bare", "overlay shown, unchanged", "overlay changing", "mangohud"};

struct Options {
    int rounds = 5;
    double seconds = 4;
    std::vector<std::string> games{"demogame", "glxgears"};
    bool check = false;
    int only = -1;        // one mode alone
    int changesPerSecond = 10;
    int panelWidth = 300; // the collapsed window, which a game shows first
    int panelHeight = 110;
};

bool haveProgram(const char* name)
{
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

double best(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}

GameRun::Result runOnce(const std::string& game, Mode mode, const Options& o, const std::string& socket)
{
    GameRun run;
    const double seconds = o.seconds;
    run.seconds = seconds;
    if (game == "demogame") {
        run.argv = {ZYN_BIN_DIR "/demogame", "--size", "1280x720", "--duration", std::to_string(seconds),
                    "--warmup-seconds", "1", "--print-frame-time"};
    } else {
        run.argv = {"glxgears", "-geometry", "1280x720+0+0"};
    }
    run.env = {"vblank_mode=0"};
    std::unique_ptr<PanelFeed> feed;
    if (mode == Shown || mode == Changing) {
        feed = std::make_unique<PanelFeed>(socket, o.panelWidth, o.panelHeight, mode == Changing ? o.changesPerSecond : 0);
        run.env.push_back("LD_PRELOAD=" ZYN_BIN_DIR "/libovlhook.so");
        run.env.push_back("ZYN_OVERLAY_SOCKET=" + socket);
        PanelFeed* f = feed.get();
        run.started = [f](pid_t pid) { f->admit(pid); };
    } else if (mode == MangoHud) {
        run.argv.insert(run.argv.begin(), "mangohud");
    }
    const GameRun::Result r = run.measure();
    if (feed && feed->framesSent() == 0)
        std::fprintf(stderr, "bench: the game never connected to the overlay\n");
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--smoke")) {
            o.rounds = 1;
            o.seconds = 5.5;
            o.games = {"demogame"};
        } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            o.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            o.seconds = std::max(2.0, std::atof(argv[++i]));
        } else if (!std::strcmp(argv[i], "--game") && i + 1 < argc) {
            o.games = {argv[++i]};
        } else if (!std::strcmp(argv[i], "--panel") && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &o.panelWidth, &o.panelHeight) != 2 || o.panelWidth < 1 ||
                o.panelHeight < 1 || o.panelWidth > 1280 || o.panelHeight > 720)
                return 2;
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            const char* names[] = {"bare", "shown", "changing", "mangohud"};
            ++i;
            for (int m = 0; m < ModeCount; ++m)
                o.only = !std::strcmp(argv[i], names[m]) ? m : o.only;
            if (o.only < 0)
                return 2;
        } else if (!std::strcmp(argv[i], "--changes-per-second") && i + 1 < argc) {
            o.changesPerSecond = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--check")) {
            o.check = true;
        } else {
            std::fprintf(stderr, "usage: bench_game_overlay [--smoke] [--rounds N] [--seconds S] "
                                 "[--game demogame|glxgears] [--panel WxH] [--only bare|shown|changing|mangohud]\n"
                                 "                          [--changes-per-second N] [--check]\n");
            return 2;
        }
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_game_overlay: needs an X display (run it under tests/with-xvfb.sh)\n");
        return 2;
    }
    char dirTemplate[] = "/tmp/zyn-bench-XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (dir == nullptr)
        return 1;
    const std::string socket = std::string(dir) + "/overlay.sock";
    const bool mangohud = haveProgram("mangohud");
    if (!mangohud)
        std::fprintf(stderr, "bench_game_overlay: mangohud is not installed; its column stays empty\n");

    bool failed = false, missed = false;
    for (const std::string& game : o.games) {
        if (game == "glxgears" && !haveProgram("glxgears")) {
            std::fprintf(stderr, "bench_game_overlay: glxgears is not installed (mesa-utils)\n");
            continue;
        }
        std::map<int, std::vector<double>> samples, cpu;
        for (int r = 0; r < o.rounds; ++r) {
            for (int k = 0; k < ModeCount; ++k) {
                const Mode mode = Mode((k + r) % ModeCount); // a different mode goes first each round
                if ((mode == MangoHud && !mangohud) || (o.only >= 0 && mode != o.only))
                    continue;
                const GameRun::Result r = runOnce(game, mode, o, socket);
                if (r.frameMs > 0) {
                    samples[mode].push_back(r.frameMs);
                    cpu[mode].push_back(r.cpuMs);
                } else {
                    failed = true;
                }
            }
        }
        const double bare = best(samples[Bare]);
        const double bareCpu = best(cpu[Bare]);
        std::printf("\n%s at 1280x720, panel %dx%d, %d round(s) of %.1f s, best round:\n", game.c_str(),
                    o.panelWidth, o.panelHeight, o.rounds, o.seconds);
        std::printf("  %-26s %10s %10s %12s %12s\n", "mode", "frame ms", "added ms", "cpu ms/frame",
                    "added cpu");
        double added[ModeCount] = {};
        for (int m = 0; m < ModeCount; ++m) {
            const double ms = best(samples[m]);
            if (ms <= 0)
                continue;
            added[m] = ms - bare;
            const double c = best(cpu[m]);
            const std::string name =
                m == Changing ? std::string(kModeNames[m]) + " " + std::to_string(o.changesPerSecond) + "/s"
                              : kModeNames[m];
            char cpuText[2][32] = {"n/a", "n/a"}; // a game whose reports came all at once has none
            if (c > 0) {
                std::snprintf(cpuText[0], sizeof(cpuText[0]), "%.4f", c);
                if (bareCpu > 0)
                    std::snprintf(cpuText[1], sizeof(cpuText[1]), "%.4f", m == Bare ? 0.0 : c - bareCpu);
            }
            std::printf("  %-26s %10.4f %10.4f %12s %12s\n", name.c_str(), ms, m == Bare ? 0.0 : added[m], cpuText[0],
                        cpuText[1]);
        }
        if (mangohud && bare > 0 && added[MangoHud] > 0) {
            const bool shownOk = added[Shown] <= added[MangoHud] / 5;
            const bool changingOk = added[Changing] < added[MangoHud];
            std::printf("  target: shown adds <= 1/5 of MangoHud's (%.4f <= %.4f): %s\n", added[Shown],
                        added[MangoHud] / 5, shownOk ? "met" : "MISSED");
            std::printf("  target: changing adds less than MangoHud (%.4f < %.4f): %s\n", added[Changing],
                        added[MangoHud], changingOk ? "met" : "MISSED");
            missed = missed || !shownOk || !changingOk;
        }
    }
    rmdir(dir);
    if (failed) {
        std::fprintf(stderr, "bench_game_overlay: a run gave no frame time\n");
        return 1;
    }
    return (o.check && missed) ? 1 : 0;
}
