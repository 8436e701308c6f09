// The game-side overlay.
#include "OverlayHook.h"

#include "GlStateGuard.h"
#include "RealSymbols.h"
#include "XcbInput.h"
#include "Xi2Input.h"

#include "ovllink/SocketPath.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace OvlHook {
namespace {

// What the overlay needs to see on the game window.
constexpr uint32_t kNeededMask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
                                 XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                 XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_LEAVE_WINDOW |
                                 XCB_EVENT_MASK_STRUCTURE_NOTIFY;
// These are the state bits for X buttons 1 to 5, the same bits the loop in gameWants tests one at
// a time as 0x100 << b.
constexpr uint16_t kButtonStateMask = 0x1f00;

bool debugEnabled()
{
    // The environment is read on the first call only. Setting the variable later changes nothing.
    static const bool on = std::getenv("ZYN_OVERLAY_HOOK_DEBUG") != nullptr;
    return on;
}

// Where our lines go: the file ZYN_OVERLAY_HOOK_LOG names, else the game's stderr.
FILE* logFile()
{
    static FILE* file = [] {
        const char* path = std::getenv("ZYN_OVERLAY_HOOK_LOG");
        // The mode "ae" appends and sets close-on-exec. Line buffering makes each fwrite of a
        // whole line reach the file at once. If there is no path or the open fails, output goes to
        // stderr.
        FILE* f = path != nullptr && *path != '\0' ? std::fopen(path, "ae") : nullptr;
        if (f != nullptr)
            std::setvbuf(f, nullptr, _IOLBF, 0);
        return f != nullptr ? f : stderr;
    }();
    return file;
}

// One whole line per call, so that lines of several threads do not mix.
template <typename... Args>
void say(const char* format, Args... args)
{
    char line[512];
    int n = std::snprintf(line, sizeof line - 1, "ovlhook: ");
    // snprintf returns the length it would have written, which can be more than fits, or a
    // negative value on error. The next line clamps it.
    const int m = std::snprintf(line + n, sizeof line - 1 - size_t(n), format, args...);
    // n is capped at 510 so the newline fits at index 510 or below. Worked example: a
    // 600-character message gives n = min(9 + 600, 510) = 510, and 511 bytes are written.
    n = std::min(n + std::max(m, 0), int(sizeof line) - 2);
    line[n++] = '\n';
    std::fwrite(line, 1, size_t(n), logFile());
}

// Formatting work is done only when ZYN_OVERLAY_HOOK_DEBUG is set.
template <typename... Args>
void debug(const char* format, Args... args)
{
    if (debugEnabled())
        say(format, args...);
}

const char* kindName(InputKind kind)
{
    switch (kind) {
    case InputKind::ButtonPress: return "button press";
    case InputKind::ButtonRelease: return "button release";
    case InputKind::Motion: return "motion";
    case InputKind::KeyPress: return "key press";
    case InputKind::KeyRelease: return "key release";
    case InputKind::Leave: return "leave";
    }
    return "input";
}

using GetXcbConnectionFn = xcb_connection_t* (*)(void*);
using GetCurrentFn = void* (*)();
using GetCurrentDrawableFn = unsigned long (*)();

GetXcbConnectionFn xcbConnectionOf()
{
    static GetXcbConnectionFn fn = [] {
        // The symbol is first looked for among the libraries already loaded, then in libX11-xcb
        // opened here. The lambda runs only once, so a null result is never looked up again.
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
    return reinterpret_cast<Fn>(realGlFunction(name));
}

// Looked up again while missing: the game may load libGL late.
template <typename Fn>
Fn glxFunctionOnce(std::atomic<Fn>& slot, const char* name)
{
    // Two threads may both find the slot empty and both look the symbol up. Each stores what its
    // lookup returned, and a null store leaves the next call to try again.
    Fn fn = slot.load(std::memory_order_acquire);
    if (fn == nullptr) {
        fn = glxFunction<Fn>(name);
        slot.store(fn, std::memory_order_release);
    }
    return fn;
}

std::atomic<GetCurrentFn> g_currentContext{nullptr};
std::atomic<GetCurrentDrawableFn> g_currentDrawable{nullptr};

bool canAskCurrent()
{
    // Both functions are needed: a context must be current and its drawable must be the one being
    // swapped.
    return glxFunctionOnce(g_currentContext, "glXGetCurrentContext") != nullptr &&
           glxFunctionOnce(g_currentDrawable, "glXGetCurrentDrawable") != nullptr;
}

void* currentContext()
{
    GetCurrentFn f = glxFunctionOnce(g_currentContext, "glXGetCurrentContext");
    return f != nullptr ? f() : nullptr;
}

unsigned long currentDrawable()
{
    GetCurrentDrawableFn f = glxFunctionOnce(g_currentDrawable, "glXGetCurrentDrawable");
    return f != nullptr ? f() : 0;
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
    // The link is only created here. trackWindow calls this under lock before it sets mainWindow,
    // so once a main window exists, linkClient is non-null.
    if (!linkClient)
        linkClient = std::make_unique<OvlLink::LinkClient>(OvlLink::defaultSocketPath());
}

void OverlayHook::beforeSwap(void* display, unsigned long drawable)
{
    if (display == nullptr || drawable == 0)
        return;
    if (!canAskCurrent()) {
        cannotDraw(OvlLink::kCannotDrawNoCurrentContext);
        return;
    }
    // Draw only into the drawable whose context is current on this thread.
    void* context = currentContext();
    // A swap of a drawable that is not current on this thread is skipped, because drawing would go
    // to another drawable.
    if (context == nullptr || currentDrawable() != drawable)
        return;
    if (isMainWindow(display, drawable))
        drawFrame(context, realGetProcAddress());
}

void OverlayHook::beforeWindowSwap(void* display, unsigned long window, void* context,
                                   GetProcAddressFn getProcAddress)
{
    if (isMainWindow(display, window))
        drawFrame(context, getProcAddress);
}

bool OverlayHook::isMainWindow(void* display, unsigned long drawable)
{
    unsigned long window;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto glx = glxWindows.find(drawable);
        // GLX windows are mapped back to their X window. Any other drawable is used as it is, so
        // non-window drawables reach trackWindow and fail there.
        window = glx != glxWindows.end() ? glx->second : drawable;
        if (mainWindow != 0)
            return window == mainWindow;
    }
    // No main window yet: the first window swapped becomes it.
    std::lock_guard<std::mutex> track(trackMutex);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (mainWindow != 0)
            return window == mainWindow; // another thread was first
        // Drawables that failed once are not probed again. The list is cleared only when the main
        // window is destroyed.
        if (std::find(notWindows.begin(), notWindows.end(), window) != notWindows.end())
            return false;
    }
    if (trackWindow(display, window))
        return true;
    std::lock_guard<std::mutex> guard(lock);
    notWindows.push_back(window);
    return false;
}

void OverlayHook::drawFrame(void* context, GetProcAddressFn getProcAddress)
{
    OvlLink::LinkClient* link;
    xcb_connection_t* connection = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        link = linkClient.get();
        // A keymap change seen during an event read is reloaded here, where a round trip to the
        // server is allowed.
        if (keymapStale)
            connection = xcbConnection;
    }
    if (connection != nullptr)
        loadKeymap(connection);
    // link is non-null here because drawFrame runs only after isMainWindow returned true, and a
    // main window is set only by trackWindow, which calls ensureLink.
    link->pump();
    int frameWidth, frameHeight;
    {
        std::lock_guard<std::mutex> guard(frameMutex);
        // Taking the frame and reading its size happen under frameMutex together, so the width and
        // height match the pixels that drawPanel uploads.
        takeLinkFrameLocked(*link);
        frameWidth = heldFrameWidth;
        frameHeight = heldFrameHeight;
    }
    // A panel counts as visible only after some frame has arrived, since frameWidth stays 0 until
    // then.
    const bool visible = link->visible() && frameWidth > 0;
    const OvlLink::Placement where = link->placement();
    int width, height;
    {
        std::lock_guard<std::mutex> guard(lock);
        width = mainWidth;
        height = mainHeight;
    }
    // The game's GL is not touched before there is something to show.
    uint32_t failure = 0;
    if (visible) {
        if (std::shared_ptr<ContextRenderer> renderer = rendererFor(context))
            failure = drawPanel(*renderer, getProcAddress, where.x, where.y, width, height);
    }
    {
        // A panel the game cannot draw takes no input either.
        std::lock_guard<std::mutex> guard(lock);
        // The router reads view when it routes input, so hit tests follow the last drawn frame's
        // position and size.
        view.shown = visible && failure == 0;
        view.x = where.x;
        view.y = where.y;
        view.width = frameWidth;
        view.height = frameHeight;
    }
    if (failure != 0)
        cannotDraw(failure);
}

void OverlayHook::takeLinkFrameLocked(OvlLink::LinkClient& link)
{
    OvlLink::ClientFrame frame;
    // With no new frame, the held pixels, their generation and the bounds stay as they were.
    if (!link.takeFrame(frame))
        return;
    const int w = frame.placement.width, h = frame.placement.height;
    const size_t rowBytes = size_t(w) * 4;
    straightPixels.resize(rowBytes * size_t(h));
    // Rows are copied one by one because the source stride can exceed width * 4. The held copy is
    // tightly packed with rowBytes per row.
    for (int row = 0; row < h; ++row)
        std::memcpy(straightPixels.data() + size_t(row) * rowBytes, frame.pixels + size_t(row) * frame.stride, rowBytes);
    link.releaseFrame(); // the copy is ours; the host may reuse the slot now
    // Worked out once here, not at each of the game's frames.
    frameVisible = visibleBounds(straightPixels.data(), w, h, rowBytes);
    premultipliedPixels.resize(straightPixels.size());
    premultiply(straightPixels.data(), premultipliedPixels.data(), size_t(w) * size_t(h));
    heldFrameWidth = w;
    heldFrameHeight = h;
    // Each bump makes every context re-upload once, and gives takeNewerFrame something new.
    // Generation 0 means no frame has been taken yet.
    ++frameGeneration;
}

uint32_t OverlayHook::drawPanel(ContextRenderer& context, GetProcAddressFn getProcAddress, int x, int y,
                                int windowWidth, int windowHeight)
{
    OverlayRenderer& renderer = context.renderer;
    // Each failure maps to one cannotDraw reason. 0 means the panel was drawn.
    if (!renderer.loadFunctions(getProcAddress))
        return OvlLink::kCannotDrawNoGl2;
    GlErrorScope errors(renderer.gl());
    const bool wasReady = renderer.ready();
    if (!renderer.ensureReady())
        return OvlLink::kCannotDrawShaders;
    if (!wasReady)
        debug("the panel's GL objects made in one of the game's contexts");
    {
        // Uploaded in the context that draws, once for each frame.
        std::lock_guard<std::mutex> guard(frameMutex);
        // Each GL context has its own renderer and texture, so the upload happens once per context
        // per frame generation.
        if (context.generation != frameGeneration) {
            renderer.upload(premultipliedPixels.data(), heldFrameWidth, frameVisible);
            context.generation = frameGeneration;
        }
    }
    renderer.draw(x, y, windowWidth, windowHeight);
    return 0;
}

void OverlayHook::cannotDraw(uint32_t reason)
{
    // Once, debug or not: a player who sees no panel learns why, and so does the host.
    if (saidCannotDraw.exchange(true, std::memory_order_acq_rel))
        return;
    const char* why = reason == OvlLink::kCannotDrawNoCurrentContext
                          ? "no glXGetCurrentContext or glXGetCurrentDrawable in the game's libGL"
                      : reason == OvlLink::kCannotDrawNoGl2
                          ? "the game's GL context lacks OpenGL (ES) 2.0 (shaders, buffer objects) or its functions"
                          : "the overlay's shaders do not build in the game's GL context";
    say("cannot draw the overlay: %s", why);
    std::lock_guard<std::mutex> guard(lock);
    // A failure can be reported before any window is tracked. The host then hears nothing, but the
    // log line above is still written.
    if (linkClient)
        linkClient->setCannotDraw(reason);
}

std::shared_ptr<OverlayHook::ContextRenderer> OverlayHook::rendererFor(void* context)
{
    std::lock_guard<std::mutex> guard(contextsMutex);
    // operator[] inserts an empty entry for a context seen for the first time. It is filled on the
    // next line.
    std::shared_ptr<ContextRenderer>& renderer = contexts[context];
    if (!renderer)
        renderer = std::make_shared<ContextRenderer>();
    // A context destroyed while current somewhere stays in the map until released there, but it
    // draws nothing more.
    if (renderer->destroyed)
        return nullptr;
    renderer->current = true;
    return renderer;
}

void* OverlayHook::beforeMakeCurrent(void* next)
{
    void* previous = currentContext();
    beforeMakeCurrentFrom(previous, next);
    return previous;
}

void OverlayHook::beforeMakeCurrentFrom(void* previous, void* next)
{
    // destroyedCount lets the common case return without taking contextsMutex.
    if (previous == nullptr || previous == next || destroyedCount.load(std::memory_order_acquire) == 0)
        return;
    std::shared_ptr<ContextRenderer> renderer;
    {
        std::lock_guard<std::mutex> guard(contextsMutex);
        auto it = contexts.find(previous);
        if (it == contexts.end() || !it->second->destroyed)
            return;
        renderer = it->second;
    }
    // Destroyed while current here, and current for the last time: our objects go now.
    renderer->renderer.release();
}

void OverlayHook::afterMakeCurrent(void* previous, void* next)
{
    if (previous == next)
        return;
    std::lock_guard<std::mutex> guard(contextsMutex);
    if (contexts.empty())
        return;
    auto released = contexts.find(previous);
    if (released != contexts.end()) {
        if (released->second->destroyed) {
            // Its objects were released in beforeMakeCurrentFrom, so only the entry remains to
            // drop.
            contexts.erase(released); // really gone now
            --destroyedCount;
        } else {
            released->second->current = false;
        }
    }
    auto made = contexts.find(next);
    if (made != contexts.end()) {
        if (made->second->destroyed) {
            // The pointer of a destroyed context was reused for a new one. The stale entry is
            // dropped so the new context gets a fresh renderer.
            contexts.erase(made); // a new context where a destroyed one was
            --destroyedCount;
        } else {
            made->second->current = true;
        }
    }
}

void OverlayHook::beforeDestroyContext(void* context)
{
    beforeDestroyContext(context, context != nullptr && context == currentContext());
}

void OverlayHook::beforeDestroyContext(void* context, bool currentHere)
{
    std::shared_ptr<ContextRenderer> renderer;
    {
        std::lock_guard<std::mutex> guard(contextsMutex);
        auto it = contexts.find(context);
        if (it == contexts.end())
            return;
        if (!it->second->current) {
            // Current nowhere: it goes now, and our objects with it (with a share group they
            // stay in the group: the context cannot be made current again to delete them).
            contexts.erase(it);
            return;
        }
        // Current on some thread: it lives on until released there.
        renderer = it->second;
        if (!renderer->destroyed) {
            renderer->destroyed = true;
            ++destroyedCount;
        }
    }
    // On another thread, the release waits for that thread's next make-current, through
    // beforeMakeCurrentFrom.
    if (currentHere)
        renderer->renderer.release();
}

void OverlayHook::glxWindowCreated(unsigned long glxWindow, unsigned long window)
{
    std::lock_guard<std::mutex> guard(lock);
    glxWindows[glxWindow] = window;
}

void OverlayHook::glxWindowDestroyed(unsigned long glxWindow)
{
    std::lock_guard<std::mutex> guard(lock);
    glxWindows.erase(glxWindow);
}

bool OverlayHook::trackWindow(void* display, unsigned long window, xcb_connection_t* connection)
{
    GetXcbConnectionFn toXcb = xcbConnectionOf();
    // A connection passed in is used directly. Otherwise one is derived from the Xlib display, and
    // without XGetXCBConnection tracking fails.
    xcb_connection_t* c = connection != nullptr ? connection : toXcb != nullptr ? toXcb(display) : nullptr;
    if (c == nullptr)
        return false;
    // Errors come back to us here, never to the game's error handler.
    xcb_generic_error_t* error = nullptr;
    xcb_get_window_attributes_reply_t* attrs =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error);
    std::free(error);
    if (attrs == nullptr) {
        debug("drawable 0x%lx is not a window", window);
        return false;
    }
    // your_event_mask is this connection's own selection, taken to be the game's. all_event_masks
    // covers every client.
    const uint32_t gameMask = attrs->your_event_mask;
    const uint32_t allMask = attrs->all_event_masks;
    std::free(attrs);
    error = nullptr;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error);
    std::free(error);
    if (geometry == nullptr)
        return false;
    const int width = geometry->width, height = geometry->height;
    std::free(geometry);

    uint32_t needed = kNeededMask;
    // Only one client may select button presses; if another has them, we cannot.
    if (!(gameMask & XCB_EVENT_MASK_BUTTON_PRESS) && (allMask & XCB_EVENT_MASK_BUTTON_PRESS))
        needed &= ~XCB_EVENT_MASK_BUTTON_PRESS;
    // The selection is changed only when it adds bits. If the change fails, needed becomes 0, so
    // eventMaskFor adds nothing later.
    if ((gameMask | needed) != gameMask) {
        const uint32_t mask = gameMask | needed;
        error = xcb_request_check(c, xcb_change_window_attributes_checked(c, window, XCB_CW_EVENT_MASK, &mask));
        if (error != nullptr) {
            std::free(error);
            needed = 0;
        }
    }
    // Games that select their input through XInput2 get it as generic events of the
    // extension; its opcode on this connection tells those apart.
    uint8_t xiOpcode = 0;
    static const char kXInput[] = "XInputExtension";
    if (xcb_query_extension_reply_t* xi =
            xcb_query_extension_reply(c, xcb_query_extension(c, sizeof kXInput - 1, kXInput), nullptr)) {
        if (xi->present)
            xiOpcode = xi->major_opcode;
        std::free(xi);
    }
    debug("tracking window 0x%lx %dx%d, game mask 0x%x, added 0x%x, XInput opcode %d", window, width, height,
          gameMask, needed & ~gameMask, xiOpcode);
    // loadKeymap takes lock itself and makes a round trip, so it runs before the lock below.
    loadKeymap(c);
    std::lock_guard<std::mutex> guard(lock);
    ensureLink();
    xcbConnection = c;
    mainWindow = static_cast<uint32_t>(window);
    mainWidth = width;
    mainHeight = height;
    gameEventMask = gameMask;
    neededMask = needed;
    xinputOpcode = xiOpcode;
    // A fresh router drops captured buttons and pressed-key records that belonged to a previous
    // window.
    router = InputRouter();
    linkClient->setWindow(window, width, height);
    // This store comes last, after every field under lock is set. filterEvent reads the flag
    // without the lock before it takes the lock.
    tracking.store(true, std::memory_order_release);
    return true;
}

void OverlayHook::loadKeymap(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup == nullptr)
        return;
    const uint8_t first = setup->min_keycode;
    // For example, keycodes 8 to 255 give count 248.
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_generic_error_t* error = nullptr;
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), &error);
    std::free(error);
    if (reply == nullptr)
        return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    // The keysyms are copied into the vector because the reply is freed on the next lines.
    std::vector<uint32_t> keysyms(syms, syms + std::max(length, 0));
    const uint8_t per = reply->keysyms_per_keycode;
    std::free(reply);
    std::lock_guard<std::mutex> guard(lock);
    keymap.load(first, per, std::move(keysyms));
    keymapStale = false;
}

bool OverlayHook::gameWants(uint8_t type, uint16_t state) const
{
    // Motion counts as selected for three cases: all pointer motion, motion with any button held,
    // or motion with a button held whose own motion bit the game chose.
    if (type == XCB_MOTION_NOTIFY) {
        if (gameEventMask & XCB_EVENT_MASK_POINTER_MOTION)
            return true;
        if ((gameEventMask & XCB_EVENT_MASK_BUTTON_MOTION) && (state & kButtonStateMask))
            return true;
        for (int b = 0; b < 5; ++b) {
            if ((gameEventMask & (XCB_EVENT_MASK_BUTTON_1_MOTION << b)) && (state & (0x100 << b)))
                return true;
        }
        return false;
    }
    const uint32_t mask = OvlHook::eventMaskFor(type);
    // A type with no mask is treated as selected, so it is never hidden for that reason.
    return mask == 0 || (gameEventMask & mask) != 0;
}

bool OverlayHook::filterEvent(xcb_connection_t* connection, const xcb_generic_event_t* event)
{
    // Masking with 0x7f clears the bit that marks events sent by a client.
    const uint8_t type = event->response_type & 0x7f;
    const bool interesting = (type >= XCB_KEY_PRESS && type <= XCB_LEAVE_NOTIFY) ||
                             type == XCB_CONFIGURE_NOTIFY || type == XCB_MAPPING_NOTIFY ||
                             type == XCB_DESTROY_NOTIFY || type == XCB_GE_GENERIC;
    if (!interesting || !tracking.load(std::memory_order_acquire))
        return false;
    std::lock_guard<std::mutex> guard(lock);
    // Events read on the game's other connections pass untouched.
    if (connection != xcbConnection)
        return false;
    if (type == XCB_GE_GENERIC)
        return filterXi2Locked(event);
    if (type == XCB_MAPPING_NOTIFY) {
        keymapStale = true; // reloaded at the next swap, outside any event read
        return false;
    }
    if (type == XCB_DESTROY_NOTIFY) {
        // The main window is gone: the next window the game swaps takes its place.
        if (reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == mainWindow) {
            mainWindow = 0;
            notWindows.clear();
            tracking.store(false, std::memory_order_release);
        }
        return false;
    }
    if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* c = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        if (c->window != mainWindow)
            return false;
        if (c->width != mainWidth || c->height != mainHeight) {
            mainWidth = c->width;
            mainHeight = c->height;
            linkClient->setWindow(mainWindow, mainWidth, mainHeight);
        }
        // A ConfigureNotify is hidden only when the game did not select structure events itself
        // and so gets one only because of this code's added mask.
        return !gameWants(type, 0);
    }
    InputEvent input;
    if (!decodeXcbInput(event, mainWindow, keymap, input)) {
        // Another window's event, or one we do not route: only our own additions are hidden.
        const auto* e = reinterpret_cast<const xcb_key_press_event_t*>(event);
        // Key, button, motion and crossing events share the offsets of event and state read here.
        // Enter is never hidden. Other events on the main window are hidden when the game did not
        // select them.
        return type != XCB_ENTER_NOTIFY && e->event == mainWindow && !gameWants(type, e->state);
    }
    // An event is hidden when the router keeps it, or when the game never selected it and so would
    // not have received it.
    const bool keep = routeLocked(input) || !gameWants(type, input.state);
    if (!keep)
        debug("game gets %s %d at %d,%d", kindName(input.kind), input.detail, input.x, input.y);
    return keep;
}

bool OverlayHook::routeLocked(const InputEvent& input)
{
    const RouteResult r = router.route(input, view);
    for (int i = 0; i < r.count; ++i) {
        const WinMessage& m = r.messages[i];
        // The router's messages go to the host in the order they were added.
        linkClient->sendInput(m.message, m.flags, m.wParam, m.lParam);
    }
    return r.keepFromGame;
}

bool OverlayHook::filterXi2Locked(const xcb_generic_event_t* event)
{
    // The game selected these itself (we add no XInput2 selection), and for an event type
    // it selected there the server sends it no core twin: each input is routed once.
    InputEvent input;
    switch (decodeXi2Input(event, xinputOpcode, mainWindow, keymap, input)) {
    case Xi2Kind::Device:
        break;
    case Xi2Kind::RawPointer:
        // Raw events have no window or position, so the router's current state decides whether
        // they are kept, with no routing of their own.
        return router.keepsRawPointer(view);
    case Xi2Kind::RawKey:
        return router.keepsRawKey(view);
    default:
        return false;
    }
    const bool keep = routeLocked(input);
    if (!keep)
        debug("game gets %s %d at %d,%d (XInput2)", kindName(input.kind), input.detail, input.x, input.y);
    return keep;
}

long OverlayHook::eventMaskFor(unsigned long window, long mask)
{
    std::lock_guard<std::mutex> guard(lock);
    // Selections on other windows, or any made before tracking starts, pass through unchanged.
    if (!tracking.load(std::memory_order_acquire) || window != mainWindow)
        return mask;
    // The game changes its own selection; ours stays on top of it, and what it now selects
    // itself reaches it again.
    gameEventMask = static_cast<uint32_t>(mask);
    // Worked example: the game selects only KeyPress. It gets back KeyPress | neededMask, while
    // gameEventMask records only KeyPress, so the added events are still hidden from it.
    return mask | neededMask;
}

xcb_connection_t* OverlayHook::connectionOf(void* display)
{
    GetXcbConnectionFn toXcb = xcbConnectionOf();
    return toXcb != nullptr && display != nullptr ? toXcb(display) : nullptr;
}

bool OverlayHook::presentingTo(xcb_connection_t* connection, unsigned long window, int width, int height)
{
    if (connection == nullptr || window == 0)
        return false;
    // The main window's size is the swapchain's: that is the canvas the panel is drawn on.
    auto followLocked = [&] {
        if (mainWindow != window)
            return false;
        if (width != mainWidth || height != mainHeight) {
            mainWidth = width;
            mainHeight = height;
            linkClient->setWindow(mainWindow, width, height);
        }
        return true;
    };
    {
        std::lock_guard<std::mutex> guard(lock);
        if (mainWindow != 0)
            return followLocked();
    }
    std::lock_guard<std::mutex> track(trackMutex);
    {
        std::lock_guard<std::mutex> guard(lock);
        if (mainWindow != 0)
            return followLocked(); // another thread was first
        if (std::find(notWindows.begin(), notWindows.end(), window) != notWindows.end())
            return false;
    }
    // The display is passed as null because a connection is given and trackWindow uses it
    // directly.
    const bool tracked = trackWindow(nullptr, window, connection);
    std::lock_guard<std::mutex> guard(lock);
    if (!tracked) {
        notWindows.push_back(window);
        return false;
    }
    return followLocked();
}

OverlayHook::Panel OverlayHook::refreshPanel()
{
    OvlLink::LinkClient* link;
    xcb_connection_t* connection = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        link = linkClient.get();
        if (keymapStale)
            connection = xcbConnection;
    }
    Panel panel;
    // Before any window is tracked there is no link, and the default Panel is returned.
    if (link == nullptr)
        return panel;
    // This is the same keymap reload, pump and frame take as drawFrame, for callers that draw the
    // panel themselves and then report back with panelDrawn.
    if (connection != nullptr)
        loadKeymap(connection);
    link->pump();
    {
        std::lock_guard<std::mutex> guard(frameMutex);
        takeLinkFrameLocked(*link);
        panel.width = heldFrameWidth;
        panel.height = heldFrameHeight;
    }
    const OvlLink::Placement where = link->placement();
    panel.visible = link->visible() && panel.width > 0;
    panel.x = where.x;
    panel.y = where.y;
    return panel;
}

void OverlayHook::panelDrawn(const Panel& panel, bool drawn)
{
    std::lock_guard<std::mutex> guard(lock);
    // Input goes to the panel only if the caller actually drew it, as in drawFrame.
    view.shown = panel.visible && drawn;
    view.x = panel.x;
    view.y = panel.y;
    view.width = panel.width;
    view.height = panel.height;
}

bool OverlayHook::takeNewerFrame(uint64_t& generation, const std::function<void(const FramePixels& frame)>& use)
{
    std::lock_guard<std::mutex> guard(frameMutex);
    // Generation 0 means no frame has been taken yet. A matching generation means the caller
    // already has this frame.
    if (frameGeneration == 0 || frameGeneration == generation)
        return false;
    FramePixels frame;
    frame.straight = straightPixels.data();
    frame.premultiplied = premultipliedPixels.data();
    frame.width = heldFrameWidth;
    frame.height = heldFrameHeight;
    frame.visible = frameVisible;
    // use runs under frameMutex so the pointers stay valid while it runs. It must not call
    // anything that takes frameMutex, such as refreshPanel.
    use(frame);
    generation = frameGeneration;
    return true;
}

} // namespace OvlHook
