// The game-side overlay as a whole: follows the game's window, keeps the link to the SDK,
// draws the panel at each swap and routes the window's input between game and overlay.
#pragma once

#include "InputRouter.h"
#include "Keymap.h"
#include "OverlayRenderer.h"

#include "ovltransport/LinkClient.h"

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ovlhook {

class OverlayHook {
public:
    static OverlayHook& instance();

    // Render thread, before the real swap.
    void beforeSwap(void* display, unsigned long drawable);
    // Any thread reading events. true: the event is the overlay's and the game must not see it.
    bool filterEvent(xcb_connection_t* connection, const xcb_generic_event_t* event);
    // The mask to select when the game selects `mask` on `window` (ours kept in).
    long eventMaskFor(unsigned long window, long mask);

private:
    OverlayHook() = default;
    void ensureLink();
    bool trackWindow(void* display, unsigned long drawable);
    void loadKeymap(xcb_connection_t* connection);
    bool gameWants(uint8_t type, uint16_t state) const;
    void drawFrame();

    std::mutex m_mutex; // everything below up to the render-thread part
    std::unique_ptr<ovllink::LinkClient> m_link;
    std::atomic<bool> m_tracking{false};
    xcb_connection_t* m_connection = nullptr;
    uint32_t m_window = 0;
    int m_width = 0;
    int m_height = 0;
    uint32_t m_gameMask = 0;  // what the game itself selected on its window
    uint32_t m_neededMask = 0; // what we keep selected for it
    bool m_keymapStale = false;
    Keymap m_keymap;
    InputRouter m_router;
    OverlayView m_view;

    // Render thread only.
    unsigned long m_drawable = 0;
    std::vector<unsigned long> m_notWindows;
    void* m_context = nullptr;
    OverlayRenderer m_renderer;
    std::vector<uint8_t> m_frame; // copy of the newest frame, for a new context
    int m_frameWidth = 0;
    int m_frameHeight = 0;
};

} // namespace ovlhook
