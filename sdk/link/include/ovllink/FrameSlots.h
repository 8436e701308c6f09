// The host's ring of frame slots: sealed memfds shared with the game. A slot the game
// holds (from "frame ready" until its release) is never written.
#pragma once

#include "ovllink/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace OvlLink {

class FrameSlots {
public:
    explicit FrameSlots(unsigned count);
    ~FrameSlots();
    FrameSlots(const FrameSlots&) = delete;
    FrameSlots& operator=(const FrameSlots&) = delete;

    unsigned count() const { return static_cast<unsigned>(entries.size()); }

    // A slot the game does not hold that can take `bytes`, given a new memfd when it is too
    // small. -1 when the game holds every slot or the memory cannot be had.
    int acquire(size_t bytes, std::string* error);

    uint8_t* pixels(int slot) const { return entries[slot].map; }
    int fd(int slot) const { return entries[slot].fd.get(); }
    uint64_t capacity(int slot) const { return entries[slot].capacity; }
    uint32_t generation(int slot) const { return entries[slot].generation; }

    // Whether the current game has been sent this slot's memfd.
    bool attached(int slot) const { return entries[slot].attached; }
    void setAttached(int slot) { entries[slot].attached = true; }

    void markHeld(int slot) { entries[slot].held = true; }
    // false when the game does not hold that slot of that generation (a broken peer).
    bool release(uint32_t slot, uint32_t generation);
    unsigned heldCount() const;

    // A new game: nothing is held, nothing attached.
    void resetPeer();

private:
    struct Slot {
        UniqueFd fd;
        uint8_t* map = nullptr;
        uint64_t capacity = 0;
        uint32_t generation = 0;
        bool held = false;
        bool attached = false;
    };
    bool grow(Slot& slot, size_t bytes, std::string* error);

    std::vector<Slot> entries;
};

} // namespace OvlLink
