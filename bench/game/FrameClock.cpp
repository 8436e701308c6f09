// Preloaded into a game ahead of the overlay: counts its frames (vkcube submits once a frame
// through the vkQueueSubmit it links; GL games swap through glXSwapBuffers or eglSwapBuffers)
// and, at the one numbered ZYN_FRAME_CLOCK_LAST, prints the mean wall-clock and processor
// time (all threads) of the frames since ZYN_FRAME_CLOCK_FIRST, the way demogame prints its own:
//   mean_frame_ms=... mean_frame_cpu_ms=...
// Start-up and shut-down stay out of the figure. Under callgrind it zeroes the counts at the
// first frame and dumps them at the last, so that the dump holds those frames alone. With
// ZYN_FRAME_CLOCK_EXIT set the game ends there (glxgears has no frame count of its own).
// With ZYN_FRAME_CLOCK_TICKS naming a descriptor, each frame writes a byte to it (the
// benchmark's panel changes every so many frames, whatever the game's speed).
#include <vulkan/vulkan.h>

#include <dlfcn.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS
#endif

namespace {

double clockMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

long setting(const char* name, long fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atol(value) : fallback;
}

std::atomic<long> g_frames{0};
double g_wallAtFirst = 0;
double g_cpuAtFirst = 0;

// One more frame begins (before the game hands it on).
void frameTick()
{
    static const long first = setting("ZYN_FRAME_CLOCK_FIRST", 200);
    static const long last = setting("ZYN_FRAME_CLOCK_LAST", 1200);
    static const bool exitAfter = std::getenv("ZYN_FRAME_CLOCK_EXIT") != nullptr;
    static const int ticks = int(setting("ZYN_FRAME_CLOCK_TICKS", -1));
    const long n = ++g_frames;
    if (ticks >= 0) {
        const char tick = 1;
        if (write(ticks, &tick, 1) < 0) {
            // The benchmark stopped listening: nothing to tell.
        }
    }
    if (n == first) {
        CALLGRIND_ZERO_STATS;
        g_wallAtFirst = clockMs(CLOCK_MONOTONIC);
        g_cpuAtFirst = clockMs(CLOCK_PROCESS_CPUTIME_ID);
    } else if (n == last && last > first) {
        CALLGRIND_DUMP_STATS;
        const double frames = double(last - first);
        std::printf("mean_frame_ms=%.6f mean_frame_cpu_ms=%.6f\n", (clockMs(CLOCK_MONOTONIC) - g_wallAtFirst) / frames,
                    (clockMs(CLOCK_PROCESS_CPUTIME_ID) - g_cpuAtFirst) / frames);
        std::fflush(stdout);
        if (exitAfter)
            std::_Exit(0);
    }
}

template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

// The GL swaps: counted, then handed to whatever comes next (the overlay, MangoHud, libGL).
extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(void* display, unsigned long drawable)
{
    static const auto real = next<void (*)(void*, unsigned long)>("glXSwapBuffers");
    frameTick();
    if (real != nullptr)
        real(display, drawable);
}

extern "C" __attribute__((visibility("default"))) unsigned eglSwapBuffers(void* display, void* surface)
{
    static const auto real = next<unsigned (*)(void*, void*)>("eglSwapBuffers");
    frameTick();
    return real != nullptr ? real(display, surface) : 0;
}

extern "C" __attribute__((visibility("default"))) VkResult vkQueueSubmit(VkQueue queue, uint32_t count,
                                                                         const VkSubmitInfo* submits, VkFence fence)
{
    static const auto real = next<PFN_vkQueueSubmit>("vkQueueSubmit");
    frameTick();
    return real != nullptr ? real(queue, count, submits, fence) : VK_ERROR_INITIALIZATION_FAILED;
}
