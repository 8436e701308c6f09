// The functions the hook stands in front of: the game's real libGL, libxcb and libdl entry
// points, found past this library in the lookup order (or as the game looked them up).
#pragma once

#include <xcb/xcb.h>

// For code on the dlsym path: a sanitizer's runtime looks symbols up through our dlsym
// before it has set itself up, so that code must not be instrumented.
#define OVLHOOK_UNINSTRUMENTED __attribute__((no_sanitize_address, no_sanitize_thread, no_sanitize_undefined))

namespace OvlHook {

using DlsymFn = void* (*)(void*, const char*);
using ProcFn = void (*)();
using GetProcAddressFn = ProcFn (*)(const unsigned char*);
using SwapBuffersFn = void (*)(void* display, unsigned long drawable);
using XcbEventFn = xcb_generic_event_t* (*)(xcb_connection_t*);
using SelectInputFn = int (*)(void* display, unsigned long window, long mask);
using MakeCurrentFn = int (*)(void* display, unsigned long drawable, void* context);
using MakeContextCurrentFn = int (*)(void* display, unsigned long draw, unsigned long read, void* context);
using DestroyContextFn = void (*)(void* display, void* context);
using CreateWindowFn = unsigned long (*)(void* display, void* config, unsigned long window, const int* attribs);
using DestroyWindowFn = void (*)(void* display, unsigned long glxWindow);

// libc's dlsym, bypassing our own export.
OVLHOOK_UNINSTRUMENTED DlsymFn realDlsym();

// Plain string equality, for the uninstrumented path (a sanitizer's strcmp may not be ready).
OVLHOOK_UNINSTRUMENTED inline bool sameName(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

struct RealSymbols {
    SwapBuffersFn swapBuffers = nullptr;
    GetProcAddressFn getProcAddress = nullptr;
    GetProcAddressFn getProcAddressARB = nullptr;
    XcbEventFn waitForEvent = nullptr;
    XcbEventFn pollForEvent = nullptr;
    XcbEventFn pollForQueuedEvent = nullptr;
    SelectInputFn selectInput = nullptr;
    MakeCurrentFn makeCurrent = nullptr;
    MakeContextCurrentFn makeContextCurrent = nullptr;
    DestroyContextFn destroyContext = nullptr;
    CreateWindowFn createWindow = nullptr;
    DestroyWindowFn destroyWindow = nullptr;
};

// Looked up on first use and again while missing (a game may load libGL late).
RealSymbols& realSymbols();
SwapBuffersFn realSwapBuffers();
GetProcAddressFn realGetProcAddress();
XcbEventFn realXcb(XcbEventFn RealSymbols::*which, const char* name);
SelectInputFn realSelectInput();
MakeCurrentFn realMakeCurrent();
MakeContextCurrentFn realMakeContextCurrent();
DestroyContextFn realDestroyContext();
CreateWindowFn realCreateWindow();
DestroyWindowFn realDestroyWindow();

// A GLX function of the game: past this library in the lookup order, else from the libGL
// the game loaded itself (a libGL opened with dlopen, as GL loaders do, is not in that
// order), else from the system's libGL loaded here. Any other name: past this library only.
void* realGlFunction(const char* name);
// The game's libGL (a handle to it), found among the loaded libraries or loaded here.
void* gameGlLibrary();

// Called with what the game's own dlsym or glXGetProcAddress found for a name we hook:
// a game that loads libGL itself gives us the real function this way.
void rememberReal(const char* name, void* function);

} // namespace OvlHook
