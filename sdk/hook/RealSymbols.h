// The functions the hook stands in front of: the game's real libGL, libxcb and libdl entry
// points, found past this library in the lookup order (or as the game looked them up).
#pragma once

#include <xcb/xcb.h>

namespace ovlhook {

using DlsymFn = void* (*)(void*, const char*);
using ProcFn = void (*)();
using GetProcAddressFn = ProcFn (*)(const unsigned char*);
using SwapBuffersFn = void (*)(void* display, unsigned long drawable);
using XcbEventFn = xcb_generic_event_t* (*)(xcb_connection_t*);
using SelectInputFn = int (*)(void* display, unsigned long window, long mask);

// libc's dlsym, bypassing our own export.
DlsymFn realDlsym();

struct RealSymbols {
    SwapBuffersFn swapBuffers = nullptr;
    GetProcAddressFn getProcAddress = nullptr;
    GetProcAddressFn getProcAddressARB = nullptr;
    XcbEventFn waitForEvent = nullptr;
    XcbEventFn pollForEvent = nullptr;
    XcbEventFn pollForQueuedEvent = nullptr;
    SelectInputFn selectInput = nullptr;
};

// Looked up on first use and again while missing (a game may load libGL late).
RealSymbols& realSymbols();
SwapBuffersFn realSwapBuffers();
GetProcAddressFn realGetProcAddress();
XcbEventFn realXcb(XcbEventFn RealSymbols::*which, const char* name);
SelectInputFn realSelectInput();

// Called with what the game's own dlsym or glXGetProcAddress found for a name we hook:
// a game that loads libGL itself gives us the real function this way.
void rememberReal(const char* name, void* function);

} // namespace ovlhook
