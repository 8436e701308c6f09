// X error trap: the handler only counts; Xlib calls it on the thread that made the call.
#include "XErrorTrap.h"

#include <X11/Xlib.h>

#include <atomic>

namespace DemoHost {

namespace {

std::atomic<int> trappedErrors{0};

int countError(Display*, XErrorEvent*)
{
    trappedErrors.fetch_add(1);
    return 0;
}

} // namespace

XErrorTrap::XErrorTrap(Display* display) : display(display)
{
    if (display)
        XSync(display, False);
    trappedErrors.store(0);
    previous = reinterpret_cast<void*>(XSetErrorHandler(countError));
}

XErrorTrap::~XErrorTrap()
{
    if (display)
        XSync(display, False);
    XSetErrorHandler(reinterpret_cast<XErrorHandler>(previous));
}

bool XErrorTrap::failed()
{
    if (display)
        XSync(display, False);
    return trappedErrors.load() != 0;
}

} // namespace DemoHost
