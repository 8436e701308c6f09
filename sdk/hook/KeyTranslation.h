// From X keysyms to what a Windows window would be told: virtual-key codes, the character
// a key types (as Unicode), and which keys count as "extended".
#pragma once

#include <cstdint>

namespace OvlHook {

// The virtual-key code for a key's unshifted keysym; 0 when Windows has none for it.
uint32_t virtualKeyFor(uint32_t keysym);
// The character a keysym types, as a Unicode code point; 0 when it types none.
// Latin-1, the Unicode keysym range and the keypad are covered.
uint32_t unicodeFor(uint32_t keysym);
// Keys that set the extended bit (24) of a key message's lParam.
bool isExtendedKey(uint32_t keysym);
// Splits a code point into UTF-16 units; returns how many (1 or 2, 0 for none).
int utf16Units(uint32_t codePoint, uint16_t units[2]);

} // namespace OvlHook
