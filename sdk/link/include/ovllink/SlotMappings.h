// The game's view of the host's frame slots: read-only mappings of the sealed memfds,
// and the check that a "frame ready" fits inside the slot it names.
#pragma once

#include "ovllink/Protocol.h"
#include "ovllink/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace OvlLink {

class SlotMappings {
public:
    SlotMappings() = default;
    ~SlotMappings() { clear(); }
    SlotMappings(const SlotMappings&) = delete;
    SlotMappings& operator=(const SlotMappings&) = delete;

    // From the host's welcome; drops every mapping.
    void setSlotCount(unsigned count);
    unsigned slotCount() const { return static_cast<unsigned>(mappings.size()); }

    // Maps the memfd. false when the slot is out of range, the memfd is not sealed against
    // shrinking, or is smaller than announced: a broken host.
    bool attach(const SlotAttachMsg& msg, UniqueFd fd);

    // The first pixel of the frame, or null when the frame does not fit its slot.
    const uint8_t* frame(const FrameReadyMsg& msg) const;

    void clear();

private:
    struct Mapping {
        void* map = nullptr;
        uint64_t size = 0;
        uint32_t generation = 0;
    };
    std::vector<Mapping> mappings;
};

} // namespace OvlLink
