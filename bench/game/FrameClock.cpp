// Preloaded into a Vulkan game that prints no frame time of its own (vkcube, which submits
// once a frame through the vkQueueSubmit it links): counts those submissions and, at the one
// numbered ZYN_FRAME_CLOCK_LAST, prints the mean wall-clock and processor time (all threads)
// of the frames since ZYN_FRAME_CLOCK_FIRST, the way demogame prints its own:
//   mean_frame_ms=... mean_frame_cpu_ms=...
// Start-up and shut-down stay out of the figure. Under callgrind it zeroes the counts at the
// first frame and dumps them at the last, so that the dump holds those frames alone.
#include <vulkan/vulkan.h>

#include <dlfcn.h>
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

std::atomic<long> g_submits{0};
double g_wallAtFirst = 0;
double g_cpuAtFirst = 0;

} // namespace

extern "C" __attribute__((visibility("default"))) VkResult vkQueueSubmit(VkQueue queue, uint32_t count,
                                                                         const VkSubmitInfo* submits, VkFence fence)
{
    static const auto real = reinterpret_cast<PFN_vkQueueSubmit>(dlsym(RTLD_NEXT, "vkQueueSubmit"));
    static const long first = setting("ZYN_FRAME_CLOCK_FIRST", 200);
    static const long last = setting("ZYN_FRAME_CLOCK_LAST", 1200);
    const long n = ++g_submits;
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
    }
    return real != nullptr ? real(queue, count, submits, fence) : VK_ERROR_INITIALIZATION_FAILED;
}
