// The demo game: opens a window, animates its scene until closed or a limit is reached,
// and can print its mean frame time for the benchmarks.
#include "DemoOptions.h"
#include "DemoScene.h"
#include "DemoWindow.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {
// Processor time of the whole process (the renderer's threads too), in milliseconds.
double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
} // namespace

int main(int argc, char** argv)
{
    DemoOptions options;
    if (!options.parse(argc, argv))
        return 2;
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // lines reach a watching test at once

    DemoWindow window(options);
    if (!window.open())
        return 1;
    DemoScene scene(options.coreProfile);
    if (!scene.init())
        return 1;
    std::printf("demogame ready\n");

    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // The first frames pay for shader compilation and the like: measure after them.
    const long warmUp = 20;
    Clock::time_point measureStart = start;
    long frames = 0;
    long measuredFrom = warmUp;
    double measureCpuStart = 0;
    for (;;) {
        if (!window.processEvents())
            break;
        if (window.resized())
            scene.resize(window.width(), window.height());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        scene.draw(seconds);
        window.swap();
        ++frames;
        if (frames == warmUp || (frames > warmUp && seconds < options.warmup)) {
            measureStart = Clock::now();
            measureCpuStart = processCpuMs();
            measuredFrom = frames;
        }
        if ((options.frames > 0 && frames >= options.frames) || (options.duration > 0 && seconds >= options.duration))
            break;
    }
    if (options.printFrameTime) {
        const long measured = frames - measuredFrom;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - measureStart).count();
        const double cpu = processCpuMs() - measureCpuStart;
        if (measured > 0)
            std::printf("mean_frame_ms=%.4f mean_frame_cpu_ms=%.4f frames=%ld\n", ms / measured, cpu / measured,
                        measured);
        else
            std::printf("mean_frame_ms=nan frames=0\n");
    }
    return 0;
}
