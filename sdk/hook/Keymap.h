// The X server's keyboard mapping, kept by the hook so that it can turn key events into
// keysyms without calling into Xlib from inside an event read.
#pragma once

#include <cstdint>
#include <vector>

namespace OvlHook {

class Keymap {
public:
    void load(uint8_t minKeycode, uint8_t keysymsPerKeycode, std::vector<uint32_t> keysyms);
    bool loaded() const { return per != 0; }
    // The keysym a key gives with the modifier state of the event (Shift, Caps Lock,
    // Num Lock on the keypad, AltGr as the third level).
    uint32_t keysym(uint8_t keycode, uint16_t state) const;
    // The key's first keysym, for its virtual-key code.
    uint32_t baseKeysym(uint8_t keycode) const;

private:
    uint32_t at(uint8_t keycode, unsigned column) const;
    uint8_t min = 0;
    uint8_t per = 0;
    std::vector<uint32_t> keysymTable;
};

} // namespace OvlHook
