// The game-side overlay.
#include "OverlayHook.h"

#include "RealSymbols.h"
#include "XcbInput.h"

#include "ovltransport/SocketPath.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ovlhook {
namespace {

// What the overlay needs to see on the game window.
constexpr uint32_t kNeededMask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                 XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW |
                                 XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr uint16_t kButtonStateMask = 0x1f00;

bool debugEnabled()
{
    static const bool on = std::getenv("ZYN_OVERLAY_HOOK_DEBUG") != nullptr;
    return on;
}

template <typename... Args>
void debug(const char* format, Args... args)
{
    if (debugEnabled()) {
        std::fprintf(stderr, "ovlhook: ");
        std::fprintf(stderr, format, args...);
        std::fputc('\n', stderr);
    }
}

using GetXcbConnectionFn = xcb_connection_t* (*)(void*);
using GetCurrentFn = void* (*)();
using GetCurrentDrawableFn = unsigned long (*)();

GetXcbConnectionFn xcbConnectionOf()
{
    static GetXcbConnectionFn fn = [] {
        void* f = realDlsym()(RTLD_DEFAULT, "XGetXCBConnection");
        if (f == nullptr) {
            if (void* lib = dlopen("libX11-xcb.so.1", RTLD_LAZY | RTLD_LOCAL))
                f = realDlsym()(lib, "XGetXCBConnection");
        }
        return reinterpret_cast<GetXcbConnectionFn>(f);
    }();
    return fn;
}

template <typename Fn>
Fn glxFunction(const char* name)
{
    void* f = realDlsym()(RTLD_NEXT, name);
    if (f == nullptr)
        f = realDlsym()(RTLD_DEFAULT, name);
    return reinterpret_cast<Fn>(f);
}

} // namespace

OverlayHook& OverlayHook::instance()
{
    // Never destroyed: a game's last swap or event read may come after static destructors.
    static OverlayHook* hook = new OverlayHook();
    return *hook;
}

void OverlayHook::ensureLink()
{
    if (!m_link)
        m_link = std::make_unique<ovllink::LinkClient>(ovllink::defaultSocketPath());
}

void OverlayHook::beforeSwap(void* display, unsigned long drawable)
{
    static GetCurrentFn currentContext = glxFunction<GetCurrentFn>("glXGetCurrentContext");
    static GetCurrentDrawableFn currentDrawable = glxFunction<GetCurrentDrawableFn>("glXGetCurrentDrawable");
    if (display == nullptr || drawable == 0 || currentContext == nullptr || currentDrawable == nullptr)
        return;
    // Draw only into the drawable whose context is current on this thread.
    void* context = currentContext();
    if (context == nullptr || currentDrawable() != drawable)
        return;
    if (drawable != m_drawable) {
        if (std::find(m_notWindows.begin(), m_notWindows.end(), drawable) != m_notWindows.end())
            return;
        if (!trackWindow(display, drawable)) {
            m_notWindows.push_back(drawable);
            return;
        }
        m_drawable = drawable;
    }
    if (context != m_context) {
        m_renderer.forget();
        m_context = context;
    }
    drawFrame();
}

void OverlayHook::drawFrame()
{
    ovllink::LinkClient* link;
    xcb_connection_t* connection = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        link = m_link.get();
        if (m_keymapStale)
            connection = m_connection;
    }
    if (connection != nullptr)
        loadKeymap(connection);
    link->pump();
    if (!m_renderer.ensureReady(realGetProcAddress()))
        return;
    ovllink::ClientFrame frame;
    if (link->takeFrame(frame)) {
        const int w = frame.placement.width, h = frame.placement.height;
        m_frame.resize(size_t(w) * h * 4);
        for (int row = 0; row < h; ++row)
            std::memcpy(m_frame.data() + size_t(row) * w * 4, frame.pixels + size_t(row) * frame.stride, size_t(w) * 4);
        link->releaseFrame(); // the copy is ours; the host may reuse the slot now
        m_frameWidth = w;
        m_frameHeight = h;
        m_renderer.upload(m_frame.data(), w, h, uint32_t(w) * 4);
    } else if (!m_renderer.hasFrame() && m_frameWidth > 0) {
        m_renderer.upload(m_frame.data(), m_frameWidth, m_frameHeight, uint32_t(m_frameWidth) * 4);
    }
    const bool visible = link->visible();
    const ovllink::Placement where = link->placement();
    int width, height;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_view.shown = visible && m_frameWidth > 0;
        m_view.x = where.x;
        m_view.y = where.y;
        m_view.width = m_frameWidth;
        m_view.height = m_frameHeight;
        width = m_width;
        height = m_height;
    }
    if (visible && m_renderer.hasFrame())
        m_renderer.draw(where.x, where.y, width, height);
}

bool OverlayHook::trackWindow(void* display, unsigned long drawable)
{
    GetXcbConnectionFn toXcb = xcbConnectionOf();
    xcb_connection_t* c = toXcb != nullptr ? toXcb(display) : nullptr;
    if (c == nullptr)
        return false;
    // Errors come back to us here, never to the game's error handler.
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, drawable), &error);
    std::free(error);
    if (attrs == nullptr) {
        debug("drawable 0x%lx is not a window", drawable);
        return false;
    }
    const uint32_t gameMask = attrs->your_event_mask;
    const uint32_t allMask = attrs->all_event_masks;
    std::free(attrs);
    error = nullptr;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, drawable), &error);
    std::free(error);
    if (geometry == nullptr)
        return false;
    const int width = geometry->width, height = geometry->height;
    std::free(geometry);

    uint32_t needed = kNeededMask;
    // Only one client may select button presses; if another has them, we cannot.
    if (!(gameMask & XCB_EVENT_MASK_BUTTON_PRESS) && (allMask & XCB_EVENT_MASK_BUTTON_PRESS))
        needed &= ~XCB_EVENT_MASK_BUTTON_PRESS;
    if ((gameMask | needed) != gameMask) {
        const uint32_t mask = gameMask | needed;
        error = xcb_request_check(c, xcb_change_window_attributes_checked(c, drawable, XCB_CW_EVENT_MASK, &mask));
        if (error != nullptr) {
            std::free(error);
            needed = 0;
        }
    }
    debug("tracking window 0x%lx %dx%d, game mask 0x%x, added 0x%x", drawable, width, height, gameMask,
          needed & ~gameMask);
    loadKeymap(c);
    std::lock_guard<std::mutex> lock(m_mutex);
    ensureLink();
    m_connection = c;
    m_window = static_cast<uint32_t>(drawable);
    m_width = width;
    m_height = height;
    m_gameMask = gameMask;
    m_neededMask = needed;
    m_router = InputRouter();
    m_link->setWindow(drawable, width, height);
    m_tracking.store(true, std::memory_order_release);
    return true;
}

void OverlayHook::loadKeymap(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup == nullptr)
        return;
    const uint8_t first = setup->min_keycode;
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_generic_error_t* error = nullptr;
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), &error);
    std::free(error);
    if (reply == nullptr)
        return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    std::vector<uint32_t> keysyms(syms, syms + std::max(length, 0));
    const uint8_t per = reply->keysyms_per_keycode;
    std::free(reply);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keymap.load(first, per, std::move(keysyms));
    m_keymapStale = false;
}

bool OverlayHook::gameWants(uint8_t type, uint16_t state) const
{
    if (type == XCB_MOTION_NOTIFY) {
        if (m_gameMask & XCB_EVENT_MASK_POINTER_MOTION)
            return true;
        if ((m_gameMask & XCB_EVENT_MASK_BUTTON_MOTION) && (state & kButtonStateMask))
            return true;
        for (int b = 0; b < 5; ++b) {
            if ((m_gameMask & (XCB_EVENT_MASK_BUTTON_1_MOTION << b)) && (state & (0x100 << b)))
                return true;
        }
        return false;
    }
    const uint32_t mask = ovlhook::eventMaskFor(type);
    return mask == 0 || (m_gameMask & mask) != 0;
}

bool OverlayHook::filterEvent(xcb_connection_t* connection, const xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    const bool interesting = (type >= XCB_KEY_PRESS && type <= XCB_LEAVE_NOTIFY) ||
                             type == XCB_CONFIGURE_NOTIFY || type == XCB_MAPPING_NOTIFY;
    if (!interesting || !m_tracking.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (connection != m_connection)
        return false;
    if (type == XCB_MAPPING_NOTIFY) {
        m_keymapStale = true; // reloaded at the next swap, outside any event read
        return false;
    }
    if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (c->window != m_window)
            return false;
        if (c->width != m_width || c->height != m_height) {
            m_width = c->width;
            m_height = c->height;
            m_link->setWindow(m_window, m_width, m_height);
        }
        return !gameWants(type, 0);
    }
    InputEvent input;
    if (!decodeXcbInput(event, m_window, m_keymap, input)) {
        // Another window's event, or one we do not route: only our own additions are hidden.
        const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
        return type != XCB_ENTER_NOTIFY && e->event == m_window && !gameWants(type, e->state);
    }
    const RouteResult r = m_router.route(input, m_view);
    for (int i = 0; i < r.count; ++i) {
        const WinMessage& m = r.messages[i];
        m_link->sendInput(m.message, m.flags, m.wParam, m.lParam);
    }
    return r.keepFromGame || !gameWants(type, input.state);
}

long OverlayHook::eventMaskFor(unsigned long window, long mask)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_tracking.load(std::memory_order_acquire) || window != m_window)
        return mask;
    // The game changes its own selection; ours stays on top of it, and what it now selects
    // itself reaches it again.
    m_gameMask = static_cast<uint32_t>(mask);
    return mask | m_neededMask;
}

} // namespace ovlhook
