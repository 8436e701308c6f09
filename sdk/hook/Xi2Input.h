// Reads the XInput2 events a game selected with XISelectEvents (freeglut, Qt, SDL2 and most
// toolkits take their mouse this way) into the router's input record. They reach xcb as
// generic events of the X Input extension; nothing here talks to the server.
#pragma once

#include "InputRouter.h"
#include "Keymap.h"

#include <xcb/xcb.h>

namespace OvlHook {

// What an XInput2 event is to the overlay.
enum class Xi2Kind : uint8_t {
    NotXi2,     // another extension's event, a core event, or a truncated one
    Device,     // a pointer or key event of one window (decoded into the record)
    RawPointer, // raw motion or buttons: no window, games use them for relative look
    RawKey,
    Other,      // focus, touch, hierarchy and the rest: always the game's
};

// `xiOpcode` is the extension's major opcode on this connection (0: unknown, nothing is XI2).
// A device event of another window, or one the router does not take (enter, a leave into a
// child or caused by a grab), comes back as Other.
Xi2Kind decodeXi2Input(const xcb_generic_event_t* event, uint8_t xiOpcode, uint32_t window,
                       const Keymap& keymap, InputEvent& out);

} // namespace OvlHook
