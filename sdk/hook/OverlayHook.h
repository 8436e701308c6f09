// The game-side overlay as a whole: follows the game's window, keeps the link to the SDK,
// draws the panel at each swap and routes the window's input between game and overlay.
#pragma once

#include "FramePixels.h"
#include "InputRouter.h"
#include "Keymap.h"
#include "OverlayRenderer.h"

#include "ovllink/LinkClient.h"

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace OvlHook {

class OverlayHook {
public:
    static OverlayHook& instance();

    // Any thread that swaps, before the real swap.
    void beforeSwap(void* display, unsigned long drawable);
    // A swap outside GLX (EGL) of an X window of the Xlib `display`, by `context`, current on
    // this thread; the overlay's GL functions come from `getProcAddress`.
    void beforeWindowSwap(void* display, unsigned long window, void* context, GetProcAddressFn getProcAddress);
    // Around the game's glXMakeCurrent / glXMakeContextCurrent on the calling thread. The
    // first returns the context current before; the second is called when the change succeeded.
    // beforeMakeCurrentFrom is the first for an API that tells the current context itself (EGL).
    void* beforeMakeCurrent(void* next);
    void beforeMakeCurrentFrom(void* previous, void* next);
    void afterMakeCurrent(void* previous, void* next);
    // Before the game's glXDestroyContext (or eglDestroyContext: current here or not, told).
    void beforeDestroyContext(void* context);
    void beforeDestroyContext(void* context, bool currentHere);
    // The game's glXCreateWindow / glXDestroyWindow: swaps of a GLX window draw into its X window.
    void glxWindowCreated(unsigned long glxWindow, unsigned long window);
    void glxWindowDestroyed(unsigned long glxWindow);
    // Any thread reading events. true: the event is the overlay's and the game must not see it.
    bool filterEvent(xcb_connection_t* connection, const xcb_generic_event_t* event);
    // The mask to select when the game selects `mask` on `window` (ours kept in).
    long eventMaskFor(unsigned long window, long mask);

    // For the Vulkan layer (vulkan/). The xcb connection of an Xlib display, or null.
    static xcb_connection_t* connectionOf(void* display);
    // A swapchain of `window` on the game's `connection` is presented at this size. The first
    // window presented (or swapped) becomes the main window, and its size follows the
    // swapchain's. true when `window` is the main window.
    bool presentingTo(xcb_connection_t* connection, unsigned long window, int width, int height);
    // What a present draws now: the link pumped and the newest frame taken (its slot given
    // back to the host). panelDrawn() then tells whether it was drawn: only a panel the game
    // shows takes input.
    struct Panel {
        bool visible = false;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    Panel refreshPanel();
    void panelDrawn(const Panel& panel, bool drawn);
    // The newest frame: packed ARGB32 rows, straight and premultiplied, and the part of it
    // that is not fully transparent (the only part worth drawing).
    struct FramePixels {
        const uint8_t* straight = nullptr;
        const uint8_t* premultiplied = nullptr;
        int width = 0;
        int height = 0;
        PixelRect visible;
    };
    // Calls `use` with the newest frame when it is newer than `generation`, which then
    // becomes the frame's. false when none is newer.
    bool takeNewerFrame(uint64_t& generation, const std::function<void(const FramePixels& frame)>& use);

private:
    // The overlay's GL objects in one of the game's contexts. Only the thread that has the
    // context current touches the renderer; the flags are under contextsMutex.
    struct ContextRenderer {
        OverlayRenderer renderer;
        uint64_t generation = 0; // of the frame in its texture
        bool current = true;     // current on some thread, as far as the hooks saw
        bool destroyed = false;  // destroyed by the game while current: goes once released
    };

    OverlayHook() = default;
    void ensureLink();
    bool isMainWindow(void* display, unsigned long drawable);
    bool trackWindow(void* display, unsigned long window, xcb_connection_t* connection = nullptr);
    void loadKeymap(xcb_connection_t* connection);
    bool gameWants(uint8_t type, uint16_t state) const;
    // Under lock: routes the main window's input, sends the overlay's messages; true
    // when the game must not see it.
    bool routeLocked(const InputEvent& input);
    bool filterXi2Locked(const xcb_generic_event_t* event);
    void drawFrame(void* context, GetProcAddressFn getProcAddress);
    // Under frameMutex: takes the link's newest frame, if any, into straightPixels.
    void takeLinkFrameLocked(OvlLink::LinkClient& link);
    // 0 once drawn, else why it could not be (an OvlLink::CannotDrawReason).
    uint32_t drawPanel(ContextRenderer& context, GetProcAddressFn getProcAddress, int x, int y, int windowWidth,
                       int windowHeight);
    void cannotDraw(uint32_t reason);
    std::shared_ptr<ContextRenderer> rendererFor(void* context);

    std::mutex lock; // everything below up to the frame
    std::unique_ptr<OvlLink::LinkClient> linkClient;
    std::atomic<bool> tracking{false};
    xcb_connection_t* xcbConnection = nullptr;
    uint32_t mainWindow = 0; // the game's main window: the first one swapped; 0 until then
    int mainWidth = 0;
    int mainHeight = 0;
    uint32_t gameEventMask = 0; // what the game itself selected on its window
    uint32_t neededMask = 0;    // what we keep selected for it
    uint8_t xinputOpcode = 0;   // the X Input extension's major opcode on xcbConnection; 0: none
    bool keymapStale = false;
    Keymap keymap;
    InputRouter router;
    OverlayView view;
    std::vector<unsigned long> notWindows; // swapped drawables that are no windows (while none is main)
    std::unordered_map<unsigned long, unsigned long> glxWindows; // GLX window -> its X window

    std::mutex trackMutex; // one thread at a time looks for the main window

    // The newest frame, copied once (and premultiplied once) and uploaded into each context
    // that draws it.
    std::mutex frameMutex;
    std::vector<uint8_t> straightPixels;
    std::vector<uint8_t> premultipliedPixels;
    PixelRect frameVisible;
    int heldFrameWidth = 0;
    int heldFrameHeight = 0;
    uint64_t frameGeneration = 0; // 0: no frame yet

    std::atomic<bool> saidCannotDraw{false};

    std::mutex contextsMutex;
    std::unordered_map<void*, std::shared_ptr<ContextRenderer>> contexts;
    std::atomic<int> destroyedCount{0}; // records marked destroyed
};

} // namespace OvlHook
