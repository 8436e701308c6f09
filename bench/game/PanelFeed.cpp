// The benchmark's SDK side.
#include "PanelFeed.h"

#include <chrono>

PanelFeed::PanelFeed(const std::string& socketPath, int width, int height, int changesPerSecond)
    : m_server([this] {
          ovllink::LinkServerHooks hooks;
          hooks.isTrackedGame = [this](pid_t pid) { return pid == m_game.load(); };
          return hooks;
      }()),
      m_width(width),
      m_height(height),
      m_pixels(size_t(width) * height)
{
    // A panel-like picture: translucent body, opaque rows of "text".
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x)
            m_pixels[size_t(y) * m_width + x] = (y % 24 < 12 && x % 7 < 5) ? 0xffe0e0e0u : 0xc0202830u;
    }
    m_server.start(socketPath);
    publish();
    m_server.setVisible(true);
    if (changesPerSecond > 0) {
        m_changer = std::thread([this, changesPerSecond] {
            const auto period = std::chrono::microseconds(1000000 / changesPerSecond);
            auto next = std::chrono::steady_clock::now() + period;
            while (!m_stop) {
                std::this_thread::sleep_until(next);
                next += period;
                publish();
            }
        });
    }
}

PanelFeed::~PanelFeed()
{
    m_stop = true;
    if (m_changer.joinable())
        m_changer.join();
    m_server.stop();
}

void PanelFeed::admit(pid_t pid) { m_game = pid; }

void PanelFeed::publish()
{
    // A counter band changes, like a speaking indicator does.
    ++m_counter;
    for (int x = 0; x < m_width; ++x)
        m_pixels[size_t(4) * m_width + x] = 0xff000000u | (m_counter * 2654435761u >> 8);
    m_server.publishFrame({reinterpret_cast<const uint8_t*>(m_pixels.data()), m_width, m_height, m_width * 4},
                          1280 - m_width, (720 - m_height) / 2);
}
