// Hot-key chord recognition from WM_KEYDOWN / WM_KEYUP (and their SYS forms).
#include "HotKeyMatcher.h"

#include <algorithm>

namespace OvlCore {
namespace {

int modifierOf(WPARAM key)
{
    // The left, right and generic forms of a modifier key map to the same bit, so either Shift key
    // satisfies a chord's Shift.
    switch (key) {
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
        return kModControl;
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
        return kModShift;
    case VK_MENU:
    case 0xA4u:  // VK_LMENU
    case 0xA5u:  // VK_RMENU
        return kModAlt;
    default:
        return 0;
    }
}

bool isKeyDown(UINT message)
{
    return message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
}

bool isKeyUp(UINT message)
{
    return message == WM_KEYUP || message == WM_SYSKEYUP;
}

// Bit 30 of a key-down's lParam: the key was already down (auto-repeat).
bool isRepeat(LPARAM lParam)
{
    // Cast to unsigned before masking, so the test does not depend on the sign of LPARAM.
    return (static_cast<unsigned long>(lParam) & (1ul << 30)) != 0;
}

} // namespace

void HotKeyMatcher::setChords(std::vector<Chord> newChords)
{
    chords = std::move(newChords);
    // Held chords whose id is no longer in the new list are dropped, so releasing their key
    // produces no release hit. Chords still in the list keep their held state.
    active.erase(std::remove_if(active.begin(), active.end(),
                                [this](const Active& held) {
                                    return std::none_of(chords.begin(), chords.end(),
                                                        [&](const Chord& c) { return c.id == held.id; });
                                }),
                 active.end());
}

bool HotKeyMatcher::feed(UINT message, WPARAM wParam, LPARAM lParam, std::vector<Hit>& hits)
{
    hits.clear();
    const int modifier = modifierOf(wParam);
    // Modifier keys only update the held set and are never swallowed. They never complete a chord
    // by themselves.
    if (modifier != 0) {
        if (isKeyDown(message))
            modifiers |= modifier;
        else if (isKeyUp(message))
            modifiers &= ~modifier;
        return false;
    }
    const int key = static_cast<int>(wParam);
    if (isKeyDown(message)) {
        bool swallowed = false;
        const bool repeat = isRepeat(lParam);
        for (const Chord& chord : chords) {
            // A chord needs its own modifiers held but tolerates extra ones. Example: with Ctrl
            // and Shift held (6), a Ctrl chord (2) still matches, because 6 & 2 == 2.
            if (chord.key != key || (modifiers & chord.modifiers) != chord.modifiers)
                continue;
            // The message is swallowed for every matching chord, even when no hit is recorded
            // because the chord is already held or the key-down is a repeat.
            swallowed = true;
            const bool held = std::any_of(active.begin(), active.end(),
                                          [&](const Active& a) { return a.id == chord.id; });
            if (held || repeat)
                continue;
            // Several chords on the same key can all fire on one key-down, and each is recorded as
            // held.
            active.push_back({chord.id, key});
            hits.push_back({chord.id, true});
        }
        return swallowed;
    }
    if (isKeyUp(message)) {
        bool swallowed = false;
        // A release ends every held chord on that key, whatever modifiers are held now. Releasing
        // only a modifier never ends a chord.
        for (auto it = active.begin(); it != active.end();) {
            if (it->key == key) {
                hits.push_back({it->id, false});
                swallowed = true;
                it = active.erase(it);
            } else {
                ++it;
            }
        }
        return swallowed;
    }
    // The character a chord's key produced while the chord is held.
    if ((message == WM_CHAR || message == WM_SYSCHAR) &&
        std::any_of(active.begin(), active.end(), [&](const Active& a) { return a.key == key; }))
        return true;
    return false;
}

} // namespace OvlCore
