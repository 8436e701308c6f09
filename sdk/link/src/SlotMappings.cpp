// Read-only mappings of the host's frame slots.
#include "ovllink/SlotMappings.h"

#include "ovllink/MessageCodec.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace OvlLink {

// Unmaps every slot before resizing, so shrinking leaks no mapping; a count above kMaxSlots yields
// kMaxSlots empty slots.
void SlotMappings::setSlotCount(unsigned count)
{
    clear();
    mappings.resize(count > kMaxSlots ? kMaxSlots : count);
}

bool SlotMappings::attach(const SlotAttachMsg& msg, UniqueFd fd)
{
    // Rejects an unknown slot, an invalid descriptor, and a capacity of zero or above
    // kMaxSlotBytes.
    if (msg.slot >= mappings.size() || !fd.valid() || msg.capacity == 0 || msg.capacity > kMaxSlotBytes)
        return false;
    // Without the shrink seal the host could cut the file under our reads (SIGBUS in the game).
    const int seals = ::fcntl(fd.get(), F_GET_SEALS);
    if (seals < 0 || (seals & F_SEAL_SHRINK) == 0)
        return false;
    struct stat st{};
    // The file must be regular and hold at least capacity bytes, so every mapped byte is backed by
    // the file.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) < msg.capacity)
        return false;
    void* map = ::mmap(nullptr, msg.capacity, PROT_READ, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED)
        return false;
    Mapping& m = mappings[msg.slot];
    // The old mapping goes only once the new one exists, so a failed attach keeps the slot's
    // previous frames.
    if (m.map != nullptr)
        ::munmap(m.map, m.size);
    m.map = map;
    m.size = msg.capacity;
    m.generation = msg.generation;
    return true;
}

const uint8_t* SlotMappings::frame(const FrameReadyMsg& msg) const
{
    if (msg.slot >= mappings.size())
        return nullptr;
    const Mapping& m = mappings[msg.slot];
    // A frame from another generation than the one attached is refused.
    if (m.map == nullptr || m.generation != msg.generation || !isValidPlacement(msg.placement))
        return nullptr;
    // Four bytes per pixel, computed in 64 bits so a large width cannot overflow.
    const uint64_t rowBytes = uint64_t(msg.placement.width) * 4;
    if (msg.stride % 4 != 0 || msg.stride < rowBytes)
        return nullptr;
    // The last row needs only its pixels, not a whole stride.
    const uint64_t needed = uint64_t(msg.stride) * uint64_t(msg.placement.height - 1) + rowBytes;
    // Example: width 100, stride 512, height 3 needs 512 * 2 + 400 = 1424 bytes.
    if (needed > m.size)
        return nullptr;
    return static_cast<const uint8_t*>(m.map);
}

void SlotMappings::clear()
{
    for (Mapping& m : mappings) {
        if (m.map != nullptr)
            ::munmap(m.map, m.size);
        // A reset slot has a null map, so frame() refuses it and a later attach or clear does not
        // unmap it again.
        m = Mapping{};
    }
}

} // namespace OvlLink
