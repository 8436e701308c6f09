// Recognises hot-key chords (modifiers + key) in a stream of game key messages.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <vector>

namespace OvlCore {

// Modifier bits of a chord, as AddHotKey takes them.
constexpr int kModAlt = 1;
constexpr int kModControl = 2;
constexpr int kModShift = 4;

class HotKeyMatcher {
public:
    struct Chord {
        uint32_t id = 0;
        int modifiers = 0;
        int key = 0;
    };
    struct Hit {
        uint32_t id = 0;
        bool pressed = false;  // true when the chord is pressed, false when its key is released
    };

    void setChords(std::vector<Chord> chords);
    // Feeds one message. Fills `hits` (cleared first) with the chords it completes or
    // ends, and returns true when the message belongs to a chord and should not reach
    // the game-window handler. Auto-repeats of a held chord key are swallowed silently.
    bool feed(UINT message, WPARAM wParam, LPARAM lParam, std::vector<Hit>& hits);
    int heldModifiers() const { return modifiers; }

private:
    struct Active {
        uint32_t id;
        int key;
    };
    std::vector<Chord> chords;
    std::vector<Active> active;
    int modifiers = 0;
};

} // namespace OvlCore
