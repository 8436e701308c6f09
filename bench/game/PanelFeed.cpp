// The benchmark's SDK side.
#include "PanelFeed.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>

namespace {

// Source over of two ARGB32 colours, both straight.
uint32_t over(uint32_t top, uint32_t under)
{
    // Both alphas are scaled to 0..1 before the standard over formula is applied.
    const double ta = (top >> 24) / 255.0, ua = (under >> 24) / 255.0;
    const double a = ta + ua * (1 - ta);
    // When both colours are fully clear, the result is 0, which also avoids dividing by zero
    // below.
    if (a <= 0)
        return 0;
    uint32_t out = uint32_t(std::lround(a * 255)) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const double t = ((top >> shift) & 0xff) / 255.0, u = ((under >> shift) & 0xff) / 255.0;
        // Each channel is blended premultiplied and then divided by the result alpha, so the
        // output stays straight. For example, alpha 234 over alpha 20 gives a result alpha of
        // about 236.
        out |= uint32_t(std::lround((t * ta + u * ua * (1 - ta)) / a * 255)) << shift;
    }
    return out;
}

// Whether (x, y) lies inside a w x h rectangle whose corners are rounded with radius r.
bool insideRounded(int x, int y, int w, int h, int r)
{
    // Each coordinate is clamped into the inner rectangle [r, w-r-1], and the distance to that
    // clamped point is tested. At w = 300, r = 10, the corner point (0, 0) is 200 away squared,
    // which exceeds 100, so it lies outside.
    const int cx = x < r ? r : x >= w - r ? w - r - 1 : x;
    const int cy = y < r ? r : y >= h - r ? h - r - 1 : y;
    const int dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

} // namespace

// The hook admits only the pid stored by admit; until then the value is 0, so no game is tracked.
// The panel sits flush right and is centred vertically, for example y = (720-84)/2 = 318.
PanelFeed::PanelFeed(const std::string& socketPath, int width, int height, int gameWidth, int gameHeight, Pace pace)
    : server([this] {
          OvlLink::LinkServerHooks hooks;
          hooks.isTrackedGame = [this](pid_t pid) { return pid == game.load(); };
          return hooks;
      }()),
      panelWidth(width),
      panelHeight(height),
      panelX(gameWidth - width),
      panelY((gameHeight - height) / 2),
      pixels(size_t(width) * height)
{
    constexpr int kRadius = 10, kTitle = 38;
    for (int y = 0; y < panelHeight; ++y) {
        for (int x = 0; x < panelWidth; ++x) {
            uint32_t pixel = 0x14000000u; // the veil the plugin fills each frame with
            if (insideRounded(x, y, panelWidth, panelHeight, kRadius)) {
                // A border pixel lies in the outer shape but outside the one inset by a pixel with
                // radius 9, or on an outer row or column.
                const bool border = !insideRounded(x - 1, y - 1, panelWidth - 2, panelHeight - 2, kRadius - 1) ||
                                    x == 0 || y == 0 || x == panelWidth - 1 || y == panelHeight - 1;
                pixel = over(0xea101218u, pixel);
                if (border)
                    pixel = over(0x24ffffffu, pixel);
                else if (y < kTitle)
                    pixel = over(0x0cffffffu, pixel);
                // Rows of text: opaque strokes.
                if (!border && y % 24 >= 14 && y % 24 < 22 && x >= 12 && x < panelWidth - 12 && x % 7 < 4)
                    pixel = 0xffe6e9efu;
            }
            // The buffer is row-major, with a stride of panelWidth pixels.
            pixels[size_t(y) * panelWidth + x] = pixel;
        }
    }
    if (pace.framesPerChange > 0) {
        int fds[2];
        // Close-on-exec keeps both ends out of the game; only the explicit dup2 in GameRun hands
        // the write end over.
        if (pipe2(fds, O_CLOEXEC) == 0) {
            ticksRead = fds[0];
            // Out of the way of the number the game is given it under.
            ticksWrite = fcntl(fds[1], F_DUPFD_CLOEXEC, 16);
            close(fds[1]);
        }
    }
    // The server starts first, the first picture is published, and the panel is made visible only
    // once a frame exists.
    server.start(socketPath);
    publish();
    server.setVisible(true);
    if (pace.changesPerSecond > 0) {
        // Advancing next by a fixed period keeps the average rate even when publish runs late. For
        // example, 10 changes a second gives a 100 ms period.
        changer = std::thread([this, pace] {
            const auto period = std::chrono::microseconds(1000000 / pace.changesPerSecond);
            auto next = std::chrono::steady_clock::now() + period;
            while (!stop) {
                std::this_thread::sleep_until(next);
                next += period;
                publish();
            }
        });
    } else if (ticksRead >= 0) {
        changer = std::thread([this, pace] {
            long frames = 0;
            while (!stop) {
                // The 100 ms poll timeout lets the thread notice stop while no ticks arrive.
                pollfd p{ticksRead, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0)
                    continue;
                char ticks[256];
                const ssize_t n = read(ticksRead, ticks, sizeof ticks);
                if (n <= 0)
                    continue;
                for (ssize_t i = 0; i < n; ++i) {
                    // Each byte read counts as one frame; with framesPerChange = 6, pictures go
                    // out on frames 6, 12 and so on.
                    if (++frames % pace.framesPerChange == 0)
                        publish();
                }
            }
        });
    }
}

PanelFeed::~PanelFeed()
{
    // The changer is joined before the server stops, so publish never runs against a stopped
    // server.
    stop = true;
    if (changer.joinable())
        changer.join();
    server.stop();
    if (ticksRead >= 0)
        close(ticksRead);
    if (ticksWrite >= 0)
        close(ticksWrite);
}

// The value is atomic because the server's hook reads it on its own side.
void PanelFeed::admit(pid_t pid) { game = pid; }

void PanelFeed::publish()
{
    // A counter band in the title changes, like a speaking indicator does.
    ++counter;
    // Row 16, from x = 40 to width-41, gets an opaque colour whose low 24 bits come from the top
    // 24 bits of counter times the constant, wrapping modulo 2^32.
    for (int x = 40; x < panelWidth - 40; ++x)
        pixels[size_t(16) * panelWidth + x] = 0xff000000u | (counter * 2654435761u >> 8);
    // The stride is given in bytes, four per pixel.
    server.publishFrame({reinterpret_cast<const uint8_t*>(pixels.data()), panelWidth, panelHeight, panelWidth * 4},
                        panelX, panelY);
}
