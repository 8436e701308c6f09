// What the overlay adds to a game's frame, measured side by side in one run: the bare game,
// the game with the panel shown and unchanged, with the panel changing ten times a second,
// and with MangoHud. OpenGL games get the overlay preloaded (and MangoHud preloaded the way
// its own wrapper does it); vkcube (Vulkan) gets it preloaded and as the layer
// VK_LAYER_ZYN_overlay, and MangoHud as its Vulkan layer.
//
// Two ways to measure:
// - by time (the default): rounds interleave the modes so that a busy machine hurts them
//   alike; extra load only ever adds time, so each mode's best round is its figure, with the
//   processor time per frame (all the game's threads) beside it, the steadier of the two;
// - by instructions (--instructions): every game runs under callgrind, and the frame clock
//   (FrameClock.cpp, preloaded ahead of everything) zeroes the counts at a fixed frame and
//   dumps them a fixed number of frames later: instructions per frame of all the game's
//   threads, the same from run to run however busy the machine is. A changing panel then
//   changes every sixth frame the game draws (ten times a second at sixty frames a second),
//   counted from the same frame clock, not by the clock on the wall.
// The panels measured by default are the real ones' sizes, collapsed (300x84) and expanded
// (300x300), and the 300x110 of earlier runs; see PanelFeed for their picture.
#include "GameRun.h"
#include "PanelFeed.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Mode { Bare, Shown, Changing, MangoHud, ModeCount };
const char* kModeNames[] = {"bare", "overlay shown, unchanged", "overlay changing", "mangohud"};

struct Size {
    int width = 0;
    int height = 0;
    std::string text() const { return std::to_string(width) + "x" + std::to_string(height); }
};

struct Options {
    int rounds = 5;
    double seconds = 4;
    std::vector<std::string> games{"demogame", "glxgears", "vkcube"};
    Size frame{1280, 720};
    // The collapsed and the expanded panel, and the 300x110 of earlier figures.
    std::vector<Size> panels{{300, 84}, {300, 110}, {300, 300}};
    // Instructions under callgrind in this many frames instead of times.
    bool instructions = false;
    int countedFrames = 120;
    int framesPerChange = 6; // counted runs: ten changes a second at sixty frames a second
    bool check = false;
    int only = -1; // one mode alone
    int changesPerSecond = 10;
};

// Shown and unchanged may add this share of MangoHud's figure: a fifth up to the collapsed
// panel's size (and the 300x110 one), half for larger ones (the expanded panel).
double shownShare(const Size& panel)
{
    return panel.width * panel.height <= 300 * 110 ? 0.2 : 0.5;
}

bool haveProgram(const char* name)
{
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

bool parseSize(const char* text, Size& size)
{
    return std::sscanf(text, "%dx%d", &size.width, &size.height) == 2 && size.width >= 1 && size.height >= 1 &&
           size.width <= 4096 && size.height <= 4096;
}

double best(const std::vector<double>& v)
{
    return v.empty() ? -1 : *std::min_element(v.begin(), v.end());
}

// The instructions callgrind counted in its first dump (the frames the frame clock
// measured), from the dump's "summary:" line (all threads); -1 if none. With
// ZYN_BENCH_KEEP_PROFILE set the dump stays, for callgrind_annotate.
double dumpedInstructions(const std::string& outFile, const std::string& keepAs)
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
    const char* keep = std::getenv("ZYN_BENCH_KEEP_PROFILE");
    if (keep != nullptr && *keep != '\0' && total > 0) {
        const std::string kept = std::string(keep) + "/callgrind." + keepAs;
        if (std::rename(dump.c_str(), kept.c_str()) == 0)
            std::fprintf(stderr, "bench_game_overlay: profile in %s\n", kept.c_str());
    }
    std::remove(dump.c_str());
    std::remove(outFile.c_str());
    return total;
}

GameRun::Result runOnce(const std::string& game, Mode mode, const Size& panel, const Options& o,
                        const std::string& socket)
{
    GameRun run;
    run.seconds = o.seconds;
    const bool vulkan = game == "vkcube";
    const bool counted = o.instructions;
    // Frames counted by the frame clock: a first stretch of start-up left out, then the
    // measured ones; the same frames in every mode.
    const long first = counted ? 20 : 200;
    const long frames = counted ? o.countedFrames : long(o.seconds * 250);
    const bool clocked = counted || vulkan;
    std::vector<std::string> preload;
    if (clocked) {
        preload.push_back(ZYN_BIN_DIR "/libzynframeclock.so");
        run.env = {"ZYN_FRAME_CLOCK_FIRST=" + std::to_string(first),
                   "ZYN_FRAME_CLOCK_LAST=" + std::to_string(first + frames), "ZYN_FRAME_CLOCK_EXIT=1"};
        run.seconds = counted ? 3600 : 120; // it ends by itself
    }
    if (game == "demogame") {
        run.argv = {ZYN_BIN_DIR "/demogame", "--size", o.frame.text()};
        if (clocked)
            run.argv.insert(run.argv.end(), {"--frames", std::to_string(first + frames + 30)});
        else
            run.argv.insert(run.argv.end(), {"--duration", std::to_string(o.seconds), "--warmup-seconds", "1",
                                             "--print-frame-time"});
    } else if (vulkan) {
        run.argv = {"vkcube",  "--c",
                    std::to_string(first + frames + 30),
                    "--width", std::to_string(o.frame.width),
                    "--height", std::to_string(o.frame.height),
                    "--present_mode", "0"};
    } else {
        run.argv = {"glxgears", "-geometry", o.frame.text() + "+0+0"};
        run.fpsReports = !clocked;
    }
    run.env.push_back("vblank_mode=0");
    std::unique_ptr<PanelFeed> feed;
    if (mode == Shown || mode == Changing) {
        PanelFeed::Pace pace;
        if (mode == Changing && counted)
            pace.framesPerChange = o.framesPerChange;
        else if (mode == Changing)
            pace.changesPerSecond = o.changesPerSecond;
        feed = std::make_unique<PanelFeed>(socket, panel.width, panel.height, o.frame.width, o.frame.height, pace);
        if (pace.framesPerChange > 0) {
            // The frame clock tells the feed each frame the game draws.
            run.frameTicks = feed->frameTicksFd();
            run.env.push_back("ZYN_FRAME_CLOCK_TICKS=" + std::to_string(GameRun::kFrameTicksFd));
        }
        preload.push_back(ZYN_BIN_DIR "/libovlhook.so");
        run.env.push_back("ZYN_OVERLAY_SOCKET=" + socket);
        if (vulkan) {
            // The launcher's way: preloaded for input, and the layer for the pictures.
            run.env.push_back("VK_ADD_LAYER_PATH=" ZYN_BIN_DIR);
            run.env.push_back("VK_INSTANCE_LAYERS=VK_LAYER_ZYN_overlay");
        }
        PanelFeed* f = feed.get();
        run.started = [f](pid_t pid) { f->admit(pid); };
    } else if (mode == MangoHud) {
        run.env.push_back("MANGOHUD=1"); // its implicit Vulkan layer, or its preloaded GL one
        if (!vulkan) {
            // What its wrapper script does, without the script in between: callgrind and the
            // glxgears reports both look at the game's own process.
            preload.push_back("libMangoHud.so");
            const char* path = std::getenv("LD_LIBRARY_PATH");
            const std::string before = path != nullptr && *path != '\0' ? std::string(path) + ":" : "";
            run.env.push_back("LD_LIBRARY_PATH=" + before + "/usr/$LIB/mangohud/");
        }
    }
    if (!preload.empty()) {
        std::string list;
        for (const std::string& lib : preload)
            list += (list.empty() ? "" : ":") + lib;
        run.env.push_back("LD_PRELOAD=" + list);
    }
    const std::string counts = socket + ".callgrind";
    if (counted)
        run.argv.insert(run.argv.begin(), {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + counts});
    GameRun::Result r = run.measure();
    if (feed && feed->framesSent() == 0)
        std::fprintf(stderr, "bench_game_overlay: the game never connected to the overlay\n");
    if (counted && r.frameMs > 0) {
        // Millions of instructions a frame, in place of the time.
        const char* names[] = {"bare", "shown", "changing", "mangohud"};
        const std::string keepAs =
            game + "." + names[mode] + (mode == Shown || mode == Changing ? "." + panel.text() : std::string());
        r.frameMs = dumpedInstructions(counts, keepAs) / 1e6 / double(o.countedFrames);
        r.cpuMs = -1;
    }
    return r;
}

// One measured column: a mode, with the panel it had (none for bare and MangoHud).
struct Column {
    Mode mode;
    int panel; // index into Options::panels, or -1
};

} // namespace

int main(int argc, char** argv)
{
    Options o;
    bool panelsGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--smoke")) {
            o.rounds = 1;
            o.seconds = 5.5;
            o.games = {"demogame"};
            if (!panelsGiven)
                o.panels = {{300, 84}};
        } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            o.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            o.seconds = std::max(2.0, std::atof(argv[++i]));
        } else if (!std::strcmp(argv[i], "--game") && i + 1 < argc) {
            o.games = {argv[++i]};
        } else if (!std::strcmp(argv[i], "--size") && i + 1 < argc) {
            if (!parseSize(argv[++i], o.frame))
                return 2;
        } else if (!std::strcmp(argv[i], "--panel") && i + 1 < argc) {
            // Repeated: each panel in turn.
            Size panel;
            if (!parseSize(argv[++i], panel))
                return 2;
            if (!panelsGiven)
                o.panels.clear();
            panelsGiven = true;
            o.panels.push_back(panel);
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
        } else if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            o.countedFrames = std::max(o.framesPerChange, std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--check")) {
            o.check = true;
        } else {
            std::fprintf(stderr,
                         "usage: bench_game_overlay [--smoke] [--rounds N] [--seconds S] [--game demogame|glxgears|vkcube]\n"
                         "                          [--size WxH] [--panel WxH]... [--only bare|shown|changing|mangohud]\n"
                         "                          [--changes-per-second N] [--instructions [--frames N]] [--check]\n");
            return 2;
        }
    }
    for (const Size& panel : o.panels) {
        if (panel.width > o.frame.width || panel.height > o.frame.height) {
            std::fprintf(stderr, "bench_game_overlay: the panel %s does not fit into the game's %s\n",
                         panel.text().c_str(), o.frame.text().c_str());
            return 2;
        }
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "bench_game_overlay: needs an X display (run it under tests/with-xvfb.sh)\n");
        return 2;
    }
    if (o.instructions && !haveProgram("valgrind")) {
        std::fprintf(stderr, "bench_game_overlay: --instructions needs valgrind\n");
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

    // Bare and MangoHud once a round; the overlay's two modes once a round for each panel.
    std::vector<Column> columns{{Bare, -1}};
    for (int p = 0; p < int(o.panels.size()); ++p) {
        columns.push_back({Shown, p});
        columns.push_back({Changing, p});
    }
    if (mangohud)
        columns.push_back({MangoHud, -1});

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
        std::vector<std::vector<double>> samples(columns.size()), cpu(columns.size());
        for (int r = 0; r < o.rounds; ++r) {
            for (size_t k = 0; k < columns.size(); ++k) {
                const size_t c = (k + size_t(r)) % columns.size(); // a different one goes first each round
                const Column& column = columns[c];
                if (o.only >= 0 && column.mode != o.only)
                    continue;
                const Size panel = column.panel >= 0 ? o.panels[size_t(column.panel)] : Size{};
                const GameRun::Result result = runOnce(game, column.mode, panel, o, socket);
                if (result.frameMs > 0) {
                    samples[c].push_back(result.frameMs);
                    cpu[c].push_back(result.cpuMs);
                } else {
                    std::fprintf(stderr, "bench_game_overlay: %s, %s%s%s gave no figure\n", game.c_str(),
                                 kModeNames[column.mode], column.panel >= 0 ? ", panel " : "",
                                 column.panel >= 0 ? panel.text().c_str() : "");
                    failed = true;
                }
            }
        }
        const bool counted = o.instructions;
        const double bare = best(samples[0]);
        const double bareCpu = best(cpu[0]);
        if (counted)
            std::printf("\n%s at %s, instructions under callgrind in %d frames (millions a frame, all threads; "
                        "changing: a new picture every %d frames):\n",
                        game.c_str(), o.frame.text().c_str(), o.countedFrames, o.framesPerChange);
        else
            std::printf("\n%s at %s, %d round(s) of %.1f s, best round:\n", game.c_str(), o.frame.text().c_str(),
                        o.rounds, o.seconds);
        std::printf("  %-28s %-8s %10s %10s %12s %12s\n", "mode", "panel", counted ? "Minstr" : "frame ms",
                    counted ? "added" : "added ms", "cpu ms/frame", "added cpu");
        std::vector<double> added(columns.size(), 0);
        for (size_t c = 0; c < columns.size(); ++c) {
            const Column& column = columns[c];
            const double value = best(samples[c]);
            if (value <= 0)
                continue;
            added[c] = column.mode == Bare || bare <= 0 ? 0 : value - bare;
            const double cpuValue = best(cpu[c]);
            std::string name = kModeNames[column.mode];
            if (column.mode == Changing)
                name += counted ? " 1/" + std::to_string(o.framesPerChange) + " fr"
                                : " " + std::to_string(o.changesPerSecond) + "/s";
            char cpuText[2][32] = {"n/a", "n/a"}; // a game whose reports came all at once has none
            if (cpuValue > 0) {
                std::snprintf(cpuText[0], sizeof(cpuText[0]), "%.4f", cpuValue);
                if (bareCpu > 0)
                    std::snprintf(cpuText[1], sizeof(cpuText[1]), "%.4f",
                                  column.mode == Bare ? 0.0 : cpuValue - bareCpu);
            }
            const std::string panelText = column.panel >= 0 ? o.panels[size_t(column.panel)].text() : "-";
            std::printf("  %-28s %-8s %10.4f %10.4f %12s %12s\n", name.c_str(), panelText.c_str(), value, added[c],
                        cpuText[0], cpuText[1]);
        }
        const double mango = mangohud ? added.back() : 0;
        if (!mangohud || bare <= 0 || mango <= 0)
            continue;
        for (size_t c = 0; c < columns.size(); ++c) {
            const Column& column = columns[c];
            if (column.panel < 0 || samples[c].empty())
                continue;
            const Size& panel = o.panels[size_t(column.panel)];
            if (column.mode == Shown) {
                const double share = shownShare(panel);
                const bool met = added[c] <= mango * share;
                std::printf("  target %-7s: shown adds <= %.1f of MangoHud's (%.4f <= %.4f; %.2f): %s\n",
                            panel.text().c_str(), share, added[c], mango * share, added[c] / mango,
                            met ? "met" : "MISSED");
                missed = missed || !met;
            } else {
                const bool met = added[c] < mango;
                std::printf("  target %-7s: changing adds less than MangoHud (%.4f < %.4f; %.2f): %s\n",
                            panel.text().c_str(), added[c], mango, added[c] / mango, met ? "met" : "MISSED");
                missed = missed || !met;
            }
        }
    }
    rmdir(dir);
    if (failed) {
        std::fprintf(stderr, "bench_game_overlay: a run gave no frame figure\n");
        return 1;
    }
    return (o.check && missed) ? 1 : 0;
}
