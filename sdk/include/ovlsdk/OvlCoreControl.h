// In-process entry point of libovlcore: what a game would do to the SDK object (send
// window messages, report its window size, look at the composed overlay), callable
// without a game. Every function acts on the most recently created SDK object that is
// still alive and returns false (or 0) when there is none.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>

#define OVLCORE_API __attribute__((visibility("default")))

extern "C" {

// Called on the SDK's tick thread with every new widget frame (ARGB32 rows).
typedef void (*OvlCoreFrameObserver)(void* context, const void* pixels, uint32_t width, uint32_t height,
                                     uint32_t stride, uint64_t sequence);

// A game window message with client coordinates in lParam; the SDK checks it for hot
// keys and hands it to the game-window source's handler on its input thread, in order.
OVLCORE_API bool OvlCore_DeliverMessage(UINT message, WPARAM wParam, LPARAM lParam);
// True once every message delivered before the call has been handled.
OVLCORE_API bool OvlCore_WaitInputIdle(int timeoutMs);
// The game window's client size as the game reports it; (0, 0) returns to the size
// read from the game window itself.
OVLCORE_API bool OvlCore_SetGameClientSize(int width, int height);
// Composes the newest frame of every shown scene item over a transparent canvas of
// width x height pixels into `buffer` (rows of `stride` bytes, ARGB32).
OVLCORE_API bool OvlCore_ReadCanvas(void* buffer, uint32_t stride, int width, int height);
// Installs (or with null removes) the frame observer. Removing waits for a call in
// progress, so the context may be freed afterwards.
OVLCORE_API bool OvlCore_SetFrameObserver(OvlCoreFrameObserver observer, void* context);
// Frames produced so far and the frame rate in use.
OVLCORE_API uint64_t OvlCore_FrameCount();
OVLCORE_API int OvlCore_CurrentRate();
// Ticks of the frame clock so far, whether or not they made a frame.
OVLCORE_API uint64_t OvlCore_TickCount();
// How many widget sources have a renderer and game-window sources a handler: what the
// SDK's threads may still call into.
OVLCORE_API bool OvlCore_AttachedCallbacks(int* renderers, int* handlers);

typedef bool (*OvlCoreDeliverMessageFn)(UINT, WPARAM, LPARAM);
typedef bool (*OvlCoreWaitInputIdleFn)(int);
typedef bool (*OvlCoreSetGameClientSizeFn)(int, int);
typedef bool (*OvlCoreReadCanvasFn)(void*, uint32_t, int, int);
typedef bool (*OvlCoreSetFrameObserverFn)(OvlCoreFrameObserver, void*);
typedef uint64_t (*OvlCoreFrameCountFn)();
typedef int (*OvlCoreCurrentRateFn)();
typedef uint64_t (*OvlCoreTickCountFn)();
typedef bool (*OvlCoreAttachedCallbacksFn)(int*, int*);
}

namespace nsOverlaySDK {
constexpr const char* kExportDeliverMessage = "OvlCore_DeliverMessage";
constexpr const char* kExportWaitInputIdle = "OvlCore_WaitInputIdle";
constexpr const char* kExportSetGameClientSize = "OvlCore_SetGameClientSize";
constexpr const char* kExportReadCanvas = "OvlCore_ReadCanvas";
constexpr const char* kExportSetFrameObserver = "OvlCore_SetFrameObserver";
constexpr const char* kExportFrameCount = "OvlCore_FrameCount";
constexpr const char* kExportCurrentRate = "OvlCore_CurrentRate";
constexpr const char* kExportTickCount = "OvlCore_TickCount";
constexpr const char* kExportAttachedCallbacks = "OvlCore_AttachedCallbacks";
} // namespace nsOverlaySDK
