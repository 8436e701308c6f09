// Reading xcb input events.
#include "XcbInput.h"

namespace OvlHook {

// Fills `out` only when it returns true. Key events also get symbols from the keymap; button,
// motion and leave events do not assign keysym or baseKeysym, so any values already in `out` stay
// there.
bool decodeXcbInput(const xcb_generic_event_t* event, uint32_t window, const Keymap& keymap, InputEvent& out)
{
    // The top bit of response_type marks an event another client sent with SendEvent; masking it
    // off handles such events like the server's own.
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: {
        const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(event);
        if (k->event != window)
            return false;
        out.kind = (event->response_type & 0x7f) == XCB_KEY_PRESS ? InputKind::KeyPress : InputKind::KeyRelease;
        out.x = k->event_x;
        out.y = k->event_y;
        out.detail = k->detail;
        out.state = k->state;
        // keysym is given the modifier state as well as the keycode; baseKeysym is given the
        // keycode alone.
        out.keysym = keymap.keysym(k->detail, k->state);
        out.baseKeysym = keymap.baseKeysym(k->detail);
        return true;
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        const auto* b = reinterpret_cast<const xcb_button_press_event_t*>(event);
        if (b->event != window)
            return false;
        out.kind = (event->response_type & 0x7f) == XCB_BUTTON_PRESS ? InputKind::ButtonPress
                                                                     : InputKind::ButtonRelease;
        out.x = b->event_x;
        out.y = b->event_y;
        out.detail = b->detail;
        out.state = b->state;
        return true;
    }
    case XCB_MOTION_NOTIFY: {
        const auto* m = reinterpret_cast<const xcb_motion_notify_event_t*>(event);
        if (m->event != window)
            return false;
        out.kind = InputKind::Motion;
        out.x = m->event_x;
        out.y = m->event_y;
        // Motion carries no key or button, so detail is zeroed rather than left from an earlier
        // event.
        out.detail = 0;
        out.state = m->state;
        return true;
    }
    case XCB_LEAVE_NOTIFY: {
        const auto* l = reinterpret_cast<const xcb_leave_notify_event_t*>(event);
        // Into a child is still inside; a grab's leave does not move the pointer.
        if (l->event != window || l->detail == XCB_NOTIFY_DETAIL_INFERIOR || l->mode == XCB_NOTIFY_MODE_GRAB)
            return false;
        out.kind = InputKind::Leave;
        out.x = l->event_x;
        out.y = l->event_y;
        out.detail = 0;
        out.state = l->state;
        return true;
    }
    default:
        return false;
    }
}

// Masks off the send-event bit first, as decodeXcbInput does. For example, a key press with that
// bit set (0x82) still maps to XCB_EVENT_MASK_KEY_PRESS. Enter and configure events have a mask
// here even though decodeXcbInput does not decode them.
uint32_t eventMaskFor(uint8_t responseType)
{
    switch (responseType & 0x7f) {
    case XCB_KEY_PRESS: return XCB_EVENT_MASK_KEY_PRESS;
    case XCB_KEY_RELEASE: return XCB_EVENT_MASK_KEY_RELEASE;
    case XCB_BUTTON_PRESS: return XCB_EVENT_MASK_BUTTON_PRESS;
    case XCB_BUTTON_RELEASE: return XCB_EVENT_MASK_BUTTON_RELEASE;
    case XCB_MOTION_NOTIFY: return XCB_EVENT_MASK_POINTER_MOTION;
    case XCB_ENTER_NOTIFY: return XCB_EVENT_MASK_ENTER_WINDOW;
    case XCB_LEAVE_NOTIFY: return XCB_EVENT_MASK_LEAVE_WINDOW;
    case XCB_CONFIGURE_NOTIFY: return XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    default: return 0;
    }
}

} // namespace OvlHook
