// The host's ring of sealed memfd frame slots.
#include "ovllink/FrameSlots.h"

#include "ovllink/Protocol.h"
#include "ovllink/SeqPacket.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace OvlLink {
namespace {
constexpr size_t kGranule = 64 * 1024;
}

// Clamps the count to 1..kMaxSlots: 0 gives one slot, 20 gives eight. Every later index is below
// entries.size().
FrameSlots::FrameSlots(unsigned count) : entries(count < 1 ? 1 : (count > kMaxSlots ? kMaxSlots : count)) {}

FrameSlots::~FrameSlots()
{
    for (Slot& s : entries) {
        if (s.map != nullptr)
            ::munmap(s.map, s.capacity);
    }
}

// First fit from slot 0. The lowest free slot is chosen even when a later free one is already big
// enough, and if growing that slot fails the call returns -1 without trying the others.
int FrameSlots::acquire(size_t bytes, std::string* error)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        Slot& s = entries[i];
        if (s.held)
            continue;
        if (s.capacity < bytes && !grow(s, bytes, error))
            return -1;
        return static_cast<int>(i);
    }
    return -1;
}

bool FrameSlots::grow(Slot& slot, size_t bytes, std::string* error)
{
    // grow is reached only when capacity < bytes. A request of 0 bytes never gets here, because
    // any free slot's capacity is at least 0.
    if (bytes == 0 || bytes > kMaxSlotBytes) {
        if (error)
            *error = "frame too large";
        return false;
    }
    // Rounds up to whole 64 KiB granules. For 800x600x4 = 1,920,000 bytes that is 30 granules, or
    // 1,966,080 bytes, so small size changes reuse the same memfd.
    const size_t capacity = (bytes + kGranule - 1) / kGranule * kGranule;
    UniqueFd fd(::memfd_create("zynoverlay-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd.valid() || ::ftruncate(fd.get(), static_cast<off_t>(capacity)) != 0) {
        if (error)
            *error = "memfd: " + errnoText(errno);
        return false;
    }
    void* map = ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (map == MAP_FAILED) {
        if (error)
            *error = "mmap: " + errnoText(errno);
        return false;
    }
    // The game maps the slot after it arrives; a fixed size means it can never be cut short
    // under the game's reader (SIGBUS).
    int seals = F_SEAL_SHRINK | F_SEAL_GROW;
#ifdef F_SEAL_FUTURE_WRITE
    seals |= F_SEAL_FUTURE_WRITE; // our mapping stays writable; the game's cannot be
#endif
    // When the full set is refused, shrink and grow alone are tried. Failing both discards the new
    // memfd.
    if (::fcntl(fd.get(), F_ADD_SEALS, seals) != 0 && ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0) {
        ::munmap(map, capacity);
        if (error)
            *error = "seal: " + errnoText(errno);
        return false;
    }
    ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SEAL);
    // The old mapping is dropped only after the new memfd is mapped and sealed, so a failed grow
    // leaves the slot's previous fd, map and generation untouched.
    if (slot.map != nullptr)
        ::munmap(slot.map, slot.capacity);
    slot.fd = std::move(fd);
    slot.map = static_cast<uint8_t*>(map);
    slot.capacity = capacity;
    // The new generation makes release() refuse releases naming the old memfd. attached = false
    // tells the caller to send this memfd again.
    ++slot.generation;
    slot.attached = false;
    return true;
}

bool FrameSlots::release(uint32_t slot, uint32_t generation)
{
    if (slot >= entries.size())
        return false;
    Slot& s = entries[slot];
    // Both held and a matching generation are required. A duplicate release or one for a replaced
    // memfd returns false.
    if (!s.held || s.generation != generation)
        return false;
    s.held = false;
    return true;
}

unsigned FrameSlots::heldCount() const
{
    unsigned n = 0;
    for (const Slot& s : entries)
        n += s.held ? 1 : 0;
    return n;
}

// Keeps each memfd, mapping and generation. Only the per-game flags are cleared, so the next game
// is sent every slot afresh.
void FrameSlots::resetPeer()
{
    for (Slot& s : entries) {
        s.held = false;
        s.attached = false;
    }
}

} // namespace OvlLink
