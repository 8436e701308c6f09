// Frame time that the overlay adds to a game, measured side by side in one run: the bare
// game, the game with the panel shown and unchanged, with the panel changing ten times a
// second, and with MangoHud. OpenGL games get the overlay preloaded; vkcube (Vulkan) gets
// it preloaded and as the layer VK_LAYER_ZYN_overlay, and MangoHud as its Vulkan layer,
// and is timed by the frame clock (FrameClock.cpp). Rounds interleave the modes so that a
// busy machine hurts them alike. Extra load only ever adds time, so each mode's best round is its figure;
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
    std::vector<std::string> games{"demogame", "glxgears", "vkcube"};
    // vkcube under callgrind: instructions of all its threads in this many frames instead
    // of times, the same from run to run on a busy machine (and about fifty times slower).
    bool instructions = false;
    int vkCountedFrames = 100;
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

// The instructions callgrind counted in its first dump (the frames the frame clock
// measured), from the dump's "summary:" line (all threads); -1 if none.
double dumpedInstructions(const std::string& outFile)
{
    const std::string dump = outFile + ".1";
    FILE* f = std::fopen(dump.c_str(), "r");
    double total = -1;
    if (f != nullptr) {
        char line[512];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            if (std::strncmp(line, "summary:", 8) == 0)
                total = std::atof(line + 8);
        }
        std::fclose(f);
    }
    std::remove(dump.c_str());
    std::remove(outFile.c_str());
    return total;
}

GameRun::Result runOnce(const std::string& game, Mode mode, const Options& o, const std::string& socket)
{
    GameRun run;
    const double seconds = o.seconds;
    run.seconds = seconds;
    const bool vulkan = game == "vkcube";
    const bool counted = vulkan && o.instructions;
    std::string preload;
    if (game == "demogame") {
        run.argv = {ZYN_BIN_DIR "/demogame", "--size", "1280x720", "--duration", std::to_string(seconds),
                    "--warmup-seconds", "1", "--print-frame-time"};
    } else if (vulkan) {
        // Frames counted by the frame clock: a first stretch of start-up left out, then the
        // measured ones; the same frames in every mode.
        const long first = counted ? 20 : 200;
        const long frames = counted ? o.vkCountedFrames : long(seconds * 250);
        run.argv = {"vkcube", "--c", std::to_string(first + frames + 30), "--width", "1280", "--height", "720",
                    "--present_mode", "0"};
        run.env = {"ZYN_FRAME_CLOCK_FIRST=" + std::to_string(first),
                   "ZYN_FRAME_CLOCK_LAST=" + std::to_string(first + frames)};
        preload = ZYN_BIN_DIR "/libzynframeclock.so";
        run.seconds = counted ? 3600 : 120; // it ends by itself
    } else {
        run.argv = {"glxgears", "-geometry", "1280x720+0+0"};
    }
    run.env.push_back("vblank_mode=0");
    std::unique_ptr<PanelFeed> feed;
    if (mode == Shown || mode == Changing) {
        feed = std::make_unique<PanelFeed>(socket, o.panelWidth, o.panelHeight, mode == Changing ? o.changesPerSecond : 0);
        preload += std::string(preload.empty() ? "" : " ") + ZYN_BIN_DIR "/libovlhook.so";
        run.env.push_back("ZYN_OVERLAY_SOCKET=" + socket);
        if (vulkan) {
            // The launcher's way: preloaded for input, and the layer for the pictures.
            run.env.push_back("VK_ADD_LAYER_PATH=" ZYN_BIN_DIR);
            run.env.push_back("VK_INSTANCE_LAYERS=VK_LAYER_ZYN_overlay");
        }
        PanelFeed* f = feed.get();
        run.started = [f](pid_t pid) { f->admit(pid); };
    } else if (mode == MangoHud) {
        if (vulkan)
            run.env.push_back("MANGOHUD=1"); // its implicit Vulkan layer
        else
            run.argv.insert(run.argv.begin(), "mangohud");
    }
    if (!preload.empty())
        run.env.push_back("LD_PRELOAD=" + preload);
    const std::string counts = socket + ".callgrind";
    if (counted)
        run.argv.insert(run.argv.begin(), {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + counts});
    GameRun::Result r = run.measure();
    if (feed && feed->framesSent() == 0)
        std::fprintf(stderr, "bench: the game never connected to the overlay\n");
    if (counted && r.frameMs > 0) {
        // Millions of instructions a frame, in place of the time.
        r.frameMs = dumpedInstructions(counts) / 1e6 / double(o.vkCountedFrames);
        r.cpuMs = -1;
    }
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
        } else if (!std::strcmp(argv[i], "--instructions")) {
            o.instructions = true;
        } else if (!std::strcmp(argv[i], "--check")) {
            o.check = true;
        } else {
            std::fprintf(stderr, "usage: bench_game_overlay [--smoke] [--rounds N] [--seconds S] "
                                 "[--game demogame|glxgears|vkcube] [--panel WxH]\n"
                                 "                          [--only bare|shown|changing|mangohud] [--changes-per-second N]\n"
                                 "                          [--instructions] [--check]\n");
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
        if (game == "vkcube" && !haveProgram("vkcube")) {
            std::fprintf(stderr, "bench_game_overlay: vkcube is not installed (vulkan-tools)\n");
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
        const bool counted = o.instructions && game == "vkcube";
        if (counted)
            std::printf("  (instructions under callgrind, millions per frame, in place of milliseconds)\n");
        std::printf("  %-26s %10s %10s %12s %12s\n", "mode", counted ? "Minstr" : "frame ms",
                    counted ? "added" : "added ms", "cpu ms/frame", "added cpu");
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
