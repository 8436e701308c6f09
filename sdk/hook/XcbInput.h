// Reads an xcb event of the game window into the router's input record.
#pragma once

#include "InputRouter.h"
#include "Keymap.h"

#include <xcb/xcb.h>

namespace OvlHook {

// false for events that are not input of `window` (other windows, other types, a leave
// into a child window or caused by a grab).
bool decodeXcbInput(const xcb_generic_event_t* event, uint32_t window, const Keymap& keymap, InputEvent& out);

// The event-mask bit that selects events of this type (0 for types not selected by a mask).
uint32_t eventMaskFor(uint8_t responseType);

} // namespace OvlHook
