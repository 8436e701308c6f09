// Window services on X11: top-level windows from the top of the stacking order (the
// managed client windows under a window manager), visibility, styles, owning process
// and geometry. One private display connection, used under one lock.
#include "WindowsBackend.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace ZynPlatform {
namespace {

// Set once when the display is opened; the error handler compares against it to recognise this
// connection.
Display* ownDisplay = nullptr;
// Whatever handler XSetErrorHandler replaced; errors from other connections are passed on to it.
XErrorHandler previousErrorHandler = nullptr;

// Windows vanish between a listing and the next query; the error must not end the
// process. Errors on other connections go to whoever handled them before us.
int ignoreOwnErrors(Display* display, XErrorEvent* event)
{
    // Returning 0 discards the error, so a window that vanished makes the Xlib call fail instead
    // of ending the process.
    if (display == ownDisplay)
        return 0;
    return previousErrorHandler ? previousErrorHandler(display, event) : 0;
}

Window xid(HWND window)
{
    return static_cast<Window>(xidFromHwnd(window));
}

class X11Windows : public WindowsBackend {
public:
    // Interns every atom it needs once, with only_if_exists False, so that atoms the window
    // manager has not created yet still get ids. The tool types are the window types reported as
    // WS_EX_TOOLWINDOW.
    explicit X11Windows(Display* display) : display(display), root(DefaultRootWindow(display))
    {
        netClientListStacking = XInternAtom(display, "_NET_CLIENT_LIST_STACKING", False);
        netClientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
        netWmPid = XInternAtom(display, "_NET_WM_PID", False);
        netWmWindowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
        wmState = XInternAtom(display, "WM_STATE", False);
        const char* toolTypes[] = {"_NET_WM_WINDOW_TYPE_UTILITY",       "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                   "_NET_WM_WINDOW_TYPE_MENU",          "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                                   "_NET_WM_WINDOW_TYPE_POPUP_MENU",    "_NET_WM_WINDOW_TYPE_DOCK",
                                   "_NET_WM_WINDOW_TYPE_SPLASH",        "_NET_WM_WINDOW_TYPE_TOOLTIP",
                                   "_NET_WM_WINDOW_TYPE_NOTIFICATION"};
        for (const char* name : toolTypes)
            toolWindowTypes.push_back(XInternAtom(display, name, False));
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        // Client pid lookup needs XRes 1.2 or later: 1.1 gives false, while 1.2 and 2.0 give true.
        hasClientIds = XResQueryExtension(display, &eventBase, &errorBase) &&
                       XResQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
    }

    // Needs no lock, because root is fixed at construction.
    HWND desktopWindow() override { return hwndFromXid(root); }

    // GW_CHILD on the root rebuilds cachedTopLevels from the client stacking list. On any other
    // window it lists that window's children. GW_HWNDNEXT answers from the cache first.
    HWND window(HWND window, UINT command) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const Window target = xid(window);
        if (command == GW_CHILD) {
            const std::vector<Window> children = target == root ? topLevelsTopFirst() : childrenTopFirst(target);
            if (target == root)
                cachedTopLevels = children;
            if (children.empty())
                return nullptr;
            return hwndFromXid(children.front());
        }
        if (command != GW_HWNDNEXT) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // The walk asks for one window after the other; answer from the listing that
        // started it while the window is still in it.
        auto found = std::find(cachedTopLevels.begin(), cachedTopLevels.end(), target);
        if (found != cachedTopLevels.end()) {
            ++found;
            return found == cachedTopLevels.end() ? nullptr : hwndFromXid(*found);
        }
        Window parent = 0;
        if (!parentOf(target, &parent)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // Under the root, the client list is used again, so the fallback follows the same order as
        // GW_CHILD. A window missing from that list gives null without setting an error.
        const std::vector<Window> siblings = parent == root ? topLevelsTopFirst() : childrenTopFirst(parent);
        auto position = std::find(siblings.begin(), siblings.end(), target);
        if (position == siblings.end() || ++position == siblings.end())
            return nullptr;
        return hwndFromXid(*position);
    }

    bool isVisible(HWND window) override
    {
        std::lock_guard<std::mutex> guard(lock);
        XWindowAttributes attributes;
        // IsViewable requires the window and all its ancestors to be mapped, so a client inside an
        // unmapped frame is not visible.
        return attributesOf(xid(window), &attributes) && attributes.map_state == IsViewable;
    }

    bool windowLong(HWND window, int index, LONG* value) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const Window target = xid(window);
        XWindowAttributes attributes;
        if (!attributesOf(target, &attributes))
            return false;
        if (index == GWL_STYLE) {
            *value = (attributes.map_state == IsViewable ? WS_VISIBLE : 0) | (isTopLevel(target) ? 0 : WS_CHILD);
            return true;
        }
        if (index == GWL_EXSTYLE) {
            *value = isToolWindow(target) ? WS_EX_TOOLWINDOW : 0;
            return true;
        }
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }

    DWORD processId(HWND window) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const Window target = xid(window);
        // A _NET_WM_PID of 0 is treated as absent.
        std::vector<unsigned long> pid = cardinalProperty(target, netWmPid);
        if (!pid.empty() && pid.front() != 0)
            return static_cast<DWORD>(pid.front());
        // Programs that do not set _NET_WM_PID (glxgears, SDL games) are still known to
        // the server by their connection.
        return clientPid(target);
    }

    bool windowRect(HWND window, RECT* rect) override
    {
        std::lock_guard<std::mutex> guard(lock);
        const Window target = xid(window);
        XWindowAttributes attributes;
        if (!attributesOf(target, &attributes))
            return false;
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        // Gives the window's own origin in root coordinates. Under a reparenting manager this is
        // the client area's position on screen, not the frame's.
        if (!XTranslateCoordinates(display, target, root, 0, 0, &rootX, &rootY, &child)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        *rect = RECT{rootX, rootY, rootX + attributes.width, rootY + attributes.height};
        return true;
    }

    bool clientRect(HWND window, RECT* rect) override
    {
        std::lock_guard<std::mutex> guard(lock);
        XWindowAttributes attributes;
        if (!attributesOf(xid(window), &attributes))
            return false;
        *rect = RECT{0, 0, attributes.width, attributes.height};
        return true;
    }

private:
    // ---- helpers; the caller holds the lock ----

    bool attributesOf(Window window, XWindowAttributes* attributes)
    {
        // A zero id is rejected before Xlib is called. A vanished window makes
        // XGetWindowAttributes return 0, because ignoreOwnErrors swallows the error.
        if (window == 0 || !XGetWindowAttributes(display, window, attributes)) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        return true;
    }

    bool parentOf(Window window, Window* parent)
    {
        Window rootReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // The parent is written straight to the caller's output; only the child list is freed.
        if (window == 0 || !XQueryTree(display, window, &rootReturn, parent, &children, &count))
            return false;
        if (children)
            XFree(children);
        return true;
    }

    std::vector<Window> childrenTopFirst(Window window)
    {
        std::vector<Window> result;
        Window rootReturn = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        // A failed query yields an empty list, which callers treat as "no windows".
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count))
            return result;
        // XQueryTree lists bottom to top.
        for (unsigned int i = count; i > 0; --i)
            result.push_back(children[i - 1]);
        if (children)
            XFree(children);
        return result;
    }

    // Under a window manager the root's children are its frames, owned by the manager;
    // the managed client windows in stacking order are what a program sees as windows.
    std::vector<Window> topLevelsTopFirst()
    {
        // _NET_CLIENT_LIST_STACKING lists bottom to top, so [A, B, C] is reversed to [C, B, A].
        // Without that property, the root's own children are used.
        std::vector<unsigned long> clients = cardinalProperty(root, netClientListStacking);
        if (!clients.empty()) {
            std::vector<Window> result(clients.rbegin(), clients.rend());
            return result;
        }
        return childrenTopFirst(root);
    }

    // A window counts as top-level if it is a direct child of the root, appears in either client
    // list, or carries WM_STATE.
    bool isTopLevel(Window window)
    {
        Window parent = 0;
        if (parentOf(window, &parent) && parent == root)
            return true;
        for (Atom list : {netClientListStacking, netClientList}) {
            std::vector<unsigned long> clients = cardinalProperty(root, list);
            if (std::find(clients.begin(), clients.end(), window) != clients.end())
                return true;
        }
        // A client the manager has adopted carries WM_STATE.
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // Only the existence of WM_STATE matters, so at most two items are read and a type other
        // than None means the property is present.
        const bool managed = XGetWindowProperty(display, window, wmState, 0, 2, False, AnyPropertyType, &type, &format,
                                                &count, &after, &data) == Success &&
                             type != None;
        if (data)
            XFree(data);
        return managed;
    }

    bool isToolWindow(Window window)
    {
        // Any one of the window's types that is in the tool list is enough.
        for (unsigned long type : cardinalProperty(window, netWmWindowType)) {
            if (std::find(toolWindowTypes.begin(), toolWindowTypes.end(), static_cast<Atom>(type)) !=
                toolWindowTypes.end())
                return true;
        }
        return false;
    }

    // A 32-bit-format property (CARDINAL, WINDOW, ATOM); Xlib hands those over as longs.
    // The format is what matters: some tools store window lists as CARDINAL.
    std::vector<unsigned long> cardinalProperty(Window window, Atom property)
    {
        std::vector<unsigned long> values;
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length is counted in 32-bit units from offset 0, and False leaves the property in
        // place. A zero window is skipped without a request.
        if (window == 0 || XGetWindowProperty(display, window, property, 0, 65536, False, AnyPropertyType, &type,
                                              &format, &count, &after, &data) != Success)
            return values;
        // Xlib returns format-32 data as an array of long even on 64-bit hosts, so count items are
        // read as unsigned long. Other formats give an empty result.
        if (data && type != None && format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            values.assign(items, items + count);
        }
        if (data)
            XFree(data);
        return values;
    }

    // Setting spec.client to the window asks the server which client connection owns that window,
    // and the mask asks for that client's pid. This returns 0 when XRes 1.2 is missing, when the
    // query fails, or when no positive pid comes back.
    DWORD clientPid(Window window)
    {
        if (!hasClientIds || window == 0)
            return 0;
        XResClientIdSpec spec;
        spec.client = window;
        spec.mask = XRES_CLIENT_ID_PID_MASK;
        long count = 0;
        XResClientIdValue* ids = nullptr;
        if (XResQueryClientIds(display, 1, &spec, &count, &ids) != Success)
            return 0;
        DWORD pid = 0;
        for (long i = 0; i < count; ++i) {
            if (ids[i].spec.mask & XRES_CLIENT_ID_PID_MASK) {
                const pid_t found = XResGetClientPid(&ids[i]);
                if (found > 0) {
                    pid = static_cast<DWORD>(found);
                    break;
                }
            }
        }
        // The id list is freed whether or not a pid was found.
        XResClientIdsDestroy(count, ids);
        return pid;
    }

    // Every public method except desktopWindow takes this lock before using the display connection
    // or cachedTopLevels.
    std::mutex lock;
    Display* display;
    Window root;
    Atom netClientListStacking = None;
    Atom netClientList = None;
    Atom netWmPid = None;
    Atom netWmWindowType = None;
    Atom wmState = None;
    std::vector<Atom> toolWindowTypes;
    bool hasClientIds = false;
    // Rebuilt only by GW_CHILD on the root, and read by the GW_HWNDNEXT steps that follow it.
    std::vector<Window> cachedTopLevels;
};

} // namespace

WindowsBackend* x11WindowsBackend()
{
    // The function-local static is initialised once, even with several threads. If no display
    // opens, null is kept, later calls do not retry, and the window functions use the in-memory
    // table. The display is never closed.
    static X11Windows* instance = [] () -> X11Windows* {
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return nullptr;
        ownDisplay = display;
        // The Xlib error handler is global to the process, so it is installed only here, once.
        previousErrorHandler = XSetErrorHandler(ignoreOwnErrors);
        return new X11Windows(display);
    }();
    return instance;
}

} // namespace ZynPlatform
