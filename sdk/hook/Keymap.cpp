// Keysym lookup the way the core X protocol describes it.
#include "Keymap.h"

#include <X11/keysym.h>

#include <cstddef>

namespace OvlHook {
namespace {

// These are the X modifier bits read from an event's state: Shift, Lock (Caps Lock), Mod2 (taken
// as Num Lock) and Mod5 (taken as the third level).
constexpr uint16_t kShift = 1, kLock = 2, kNumLock = 16, kLevel3 = 128;

bool isKeypad(uint32_t ks) { return ks >= XK_KP_Space && ks <= XK_KP_Equal; }

uint32_t lower(uint32_t ks)
{
    // Latin-1 capitals sit 0x20 below their small letters. The multiply sign lies inside that
    // range but is not a letter, so it is skipped.
    if ((ks >= XK_A && ks <= XK_Z) || (ks >= XK_Agrave && ks <= XK_Thorn && ks != XK_multiply))
        return ks + 0x20;
    return ks;
}

uint32_t upper(uint32_t ks)
{
    if ((ks >= XK_a && ks <= XK_z) || (ks >= XK_agrave && ks <= XK_thorn && ks != XK_division))
        return ks - 0x20;
    return ks;
}

} // namespace

void Keymap::load(uint8_t minKeycode, uint8_t keysymsPerKeycode, std::vector<uint32_t> keysyms)
{
    min = minKeycode;
    per = keysymsPerKeycode;
    keysymTable = std::move(keysyms);
}

uint32_t Keymap::at(uint8_t keycode, unsigned column) const
{
    // Asking for a column past the per-key count, a keycode below the minimum, or anything before
    // load has run returns 0. This never reads outside the table.
    if (per == 0 || keycode < min || column >= per)
        return 0;
    const size_t index = size_t(keycode - min) * per + column;
    return index < keysymTable.size() ? keysymTable[index] : 0;
}

uint32_t Keymap::baseKeysym(uint8_t keycode) const { return at(keycode, 0); }

uint32_t Keymap::keysym(uint8_t keycode, uint16_t state) const
{
    // The third level uses columns 4 and 5 only when the key has a keysym in column 4. Otherwise
    // it falls back to columns 0 and 1.
    const unsigned base = (state & kLevel3) && at(keycode, 4) != 0 ? 4 : 0;
    uint32_t first = at(keycode, base);
    uint32_t second = at(keycode, base + 1);
    if (second == 0) {
        // A single keysym stands for both cases of a letter.
        second = upper(first);
        first = lower(first);
    }
    const bool shift = (state & kShift) != 0;
    // With Num Lock on, Shift inverts the keypad. A shifted keypad key gives its first keysym, for
    // example the navigation one.
    if ((state & kNumLock) && isKeypad(second))
        return shift ? first : second;
    if (shift)
        return second;
    // Caps Lock uppercases only a keysym that has an uppercase form. Shift wins over it because
    // Shift is tested first.
    if ((state & kLock) && first != upper(first))
        return upper(first);
    return first;
}

} // namespace OvlHook
