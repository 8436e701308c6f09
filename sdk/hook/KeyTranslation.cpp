// From X keysyms to virtual-key codes and characters.
#include "KeyTranslation.h"

#include <X11/keysym.h>

namespace OvlHook {

// Letters are matched by range first, then the named keys by the table. Both cases of a letter
// give its uppercase ASCII code, so XK_q and XK_Q both return 'Q'. Any keysym that is not listed
// returns 0, which the header defines as having no virtual key.
uint32_t virtualKeyFor(uint32_t ks)
{
    if (ks >= XK_a && ks <= XK_z)
        return 'A' + (ks - XK_a);
    if (ks >= XK_A && ks <= XK_Z)
        return 'A' + (ks - XK_A);
    if (ks >= XK_0 && ks <= XK_9)
        return '0' + (ks - XK_0);
    // Function keys count up from 0x70 in keysym order. For example, XK_F3 is XK_F1 + 2, so it
    // returns 0x72. This relies on F1 to F24 being consecutive keysyms.
    if (ks >= XK_F1 && ks <= XK_F24)
        return 0x70 + (ks - XK_F1);
    // Keypad digits count up from 0x60 in the same way: XK_KP_5 returns 0x65. The navigation
    // keysyms the keypad sends without Num Lock are matched separately in the table below.
    if (ks >= XK_KP_0 && ks <= XK_KP_9)
        return 0x60 + (ks - XK_KP_0);
    switch (ks) {
    case XK_BackSpace: return 0x08;
    case XK_Tab: case XK_ISO_Left_Tab: return 0x09;
    case XK_Return: case XK_KP_Enter: return 0x0D;
    case XK_Shift_L: case XK_Shift_R: return 0x10;
    case XK_Control_L: case XK_Control_R: return 0x11;
    // Both Alt keys, both Meta keys and the third-level (AltGr) key share one code. isExtendedKey
    // is what tells the right-hand ones apart in lParam.
    case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: case XK_ISO_Level3_Shift: return 0x12;
    case XK_Pause: return 0x13;
    case XK_Caps_Lock: return 0x14;
    case XK_Escape: return 0x1B;
    case XK_space: case XK_KP_Space: return 0x20;
    case XK_Prior: case XK_KP_Prior: return 0x21;
    case XK_Next: case XK_KP_Next: return 0x22;
    case XK_End: case XK_KP_End: return 0x23;
    case XK_Home: case XK_KP_Home: return 0x24;
    case XK_Left: case XK_KP_Left: return 0x25;
    case XK_Up: case XK_KP_Up: return 0x26;
    case XK_Right: case XK_KP_Right: return 0x27;
    case XK_Down: case XK_KP_Down: return 0x28;
    case XK_Print: return 0x2C;
    case XK_Insert: case XK_KP_Insert: return 0x2D;
    case XK_Delete: case XK_KP_Delete: return 0x2E;
    case XK_Super_L: return 0x5B;
    case XK_Super_R: return 0x5C;
    case XK_Menu: return 0x5D;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Separator: return 0x6C;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_Num_Lock: return 0x90;
    case XK_Scroll_Lock: return 0x91;
    // Punctuation keys by their place on a US keyboard (the OEM codes).
    case XK_semicolon: return 0xBA;
    case XK_equal: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    case XK_slash: return 0xBF;
    case XK_grave: return 0xC0;
    case XK_bracketleft: return 0xDB;
    case XK_backslash: return 0xDC;
    case XK_bracketright: return 0xDD;
    case XK_apostrophe: return 0xDE;
    case XK_less: return 0xE2;
    default: return 0;
    }
}

uint32_t unicodeFor(uint32_t ks)
{
    // Keysyms in these two ranges equal their Latin-1 code points, so they are returned unchanged.
    // The gap 0x7f to 0x9f falls through to the switch below.
    if ((ks >= 0x20 && ks <= 0x7e) || (ks >= 0xa0 && ks <= 0xff))
        return ks;
    // Unicode keysyms are the code point plus 0x01000000; keysym 0x01000416, for example, gives
    // 0x416. Starting at 0x01000100 leaves everything below 0x100 to the Latin-1 branch above.
    if (ks >= 0x01000100 && ks <= 0x0110ffff)
        return ks - 0x01000000;
    // Keypad digits type their digit. virtualKeyFor still gives them keypad codes.
    if (ks >= XK_KP_0 && ks <= XK_KP_9)
        return '0' + (ks - XK_KP_0);
    switch (ks) {
    // The control characters Windows types for these keys.
    case XK_BackSpace: return 0x08;
    case XK_Tab: case XK_ISO_Left_Tab: return 0x09;
    case XK_Return: case XK_KP_Enter: return 0x0D;
    case XK_Escape: return 0x1B;
    case XK_KP_Space: return ' ';
    case XK_KP_Multiply: return '*';
    case XK_KP_Add: return '+';
    case XK_KP_Separator: return ',';
    case XK_KP_Subtract: return '-';
    case XK_KP_Decimal: return '.';
    case XK_KP_Divide: return '/';
    case XK_KP_Equal: return '=';
    case XK_EuroSign: return 0x20ac;
    default: return 0;
    }
}

// Return and KP_Enter share a virtual key, as do Control_L and Control_R. This list is what
// separates them.
bool isExtendedKey(uint32_t ks)
{
    switch (ks) {
    case XK_Control_R: case XK_Alt_R: case XK_ISO_Level3_Shift:
    case XK_Insert: case XK_Delete: case XK_Home: case XK_End: case XK_Prior: case XK_Next:
    case XK_Left: case XK_Up: case XK_Right: case XK_Down:
    case XK_KP_Enter: case XK_KP_Divide: case XK_Num_Lock: case XK_Print:
    case XK_Super_L: case XK_Super_R: case XK_Menu:
        return true;
    default:
        return false;
    }
}

int utf16Units(uint32_t cp, uint16_t units[2])
{
    // Zero, values above 0x10ffff and lone surrogates give 0 units, so callers produce no
    // character.
    if (cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return 0;
    if (cp < 0x10000) {
        units[0] = static_cast<uint16_t>(cp);
        return 1;
    }
    // Worked example: 0x1F600 becomes 0xF600. The high unit is 0xd800 + (0xF600 >> 10) = 0xd83d,
    // and the low unit is 0xdc00 + (0xF600 & 0x3ff) = 0xde00.
    cp -= 0x10000;
    units[0] = static_cast<uint16_t>(0xd800 + (cp >> 10));
    units[1] = static_cast<uint16_t>(0xdc00 + (cp & 0x3ff));
    return 2;
}

} // namespace OvlHook
