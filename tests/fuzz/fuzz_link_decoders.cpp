// libFuzzer target for both ends of the game link: the host's decoder of game messages,
// and the game's decoder of host messages together with its slot checks, whose "frame
// ready" must never point outside the memory it maps.
#include "ovllink/MessageCodec.h"
#include "ovllink/SlotMappings.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace OvlLink;

namespace {

constexpr off_t kMemfdSize = 64 * 1024;

int sealedMemfd()
{
    static const int fd = [] {
        const int f = memfd_create("fuzz-slot", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        if (f < 0 || ftruncate(f, kMemfdSize) != 0 || fcntl(f, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) != 0)
            __builtin_trap();
        return f;
    }();
    return fd;
}

volatile uint8_t g_sink;

void hostMessages(const uint8_t* data, size_t size)
{
    SlotMappings slots;
    bool welcomed = false;
    // Datagrams: one length byte, then that many bytes; the length's top bit says "with a descriptor".
    while (size > 0) {
        const size_t length = data[0] & 0x3f;
        const bool withFd = (data[0] & 0x80) != 0;
        ++data;
        --size;
        const size_t take = length < size ? length : size;
        HostMessage msg;
        if (decodeHostMessage(data, take, withFd ? 1 : 0, msg)) {
            if (msg.type == MsgRetry) {
                // The game waits as long as it is told: a decoded answer is within the bound.
                if (msg.retry.delayMs > kMaxRetryDelayMs)
                    __builtin_trap();
                return; // before a welcome the game hangs up and comes back; after one, it drops the host
            } else if (msg.type == MsgWelcome) {
                slots.setSlotCount(msg.welcome.slotCount);
                welcomed = true;
            } else if (msg.type == MsgSlotAttach && welcomed) {
                slots.attach(msg.attach, UniqueFd(dup(sealedMemfd())));
            } else if (msg.type == MsgFrameReady) {
                if (const uint8_t* p = slots.frame(msg.frame)) {
                    // The first and the last byte the game would read: both must be mapped.
                    const Placement& pl = msg.frame.placement;
                    g_sink = p[0];
                    g_sink = p[size_t(msg.frame.stride) * (pl.height - 1) + size_t(pl.width) * 4 - 1];
                }
            }
        }
        data += take;
        size -= take;
    }
}

template <typename T>
void append(std::vector<uint8_t>& out, const T& msg, bool withFd)
{
    out.push_back(static_cast<uint8_t>(sizeof(T) | (withFd ? 0x80 : 0)));
    const auto* bytes = reinterpret_cast<const uint8_t*>(&msg);
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

void writeSeed(const std::string& folder, const char* name, const std::vector<uint8_t>& bytes)
{
    const std::string path = folder + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// Whole, valid exchanges as starting points, so that the fuzzer works on the deep checks
// (a frame inside a mapped slot) from its first second rather than on finding the magic.
void writeSeeds(const std::string& folder)
{
    std::vector<uint8_t> host{0};
    WelcomeMsg w = makeMessage<WelcomeMsg>(MsgWelcome);
    w.magic = kMagic;
    w.version = kProtocolVersion;
    w.slotCount = 3;
    append(host, w, false);
    SlotAttachMsg a = makeMessage<SlotAttachMsg>(MsgSlotAttach);
    a.slot = 1;
    a.generation = 7;
    a.capacity = kMemfdSize;
    append(host, a, true);
    FrameReadyMsg f = makeMessage<FrameReadyMsg>(MsgFrameReady);
    f.slot = 1;
    f.generation = 7;
    f.stride = 400;
    f.placement = {5, 6, 100, 160};
    append(host, f, false);
    PlacementMsg p = makeMessage<PlacementMsg>(MsgPlacement);
    p.placement = {1, 2, 3, 4};
    append(host, p, false);
    writeSeed(folder, "seed-host", host);

    std::vector<uint8_t> early{0};
    RetryMsg r = makeMessage<RetryMsg>(MsgRetry);
    r.delayMs = 500;
    append(early, r, false);
    writeSeed(folder, "seed-host-retry", early);

    std::vector<uint8_t> game{1};
    InputMsg in = makeMessage<InputMsg>(MsgInput);
    in.message = 0x0201;
    in.wParam = 1;
    in.lParam = (20 << 16) | 10;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&in);
    game.insert(game.end(), bytes, bytes + sizeof(in));
    writeSeed(folder, "seed-game", game);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // The corpus folder is the last argument that is not an option.
    for (int i = *argc - 1; i > 0; --i) {
        if ((*argv)[i][0] != '-') {
            writeSeeds((*argv)[i]);
            break;
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    if (mode & 1) {
        GameMessage msg;
        if (decodeGameMessage(data + 1, size - 1, (mode >> 1) & 1, msg)) {
            if (msg.type == MsgInput && !isForwardableWindowMessage(msg.input.message))
                __builtin_trap(); // a decoded input is always a window message the dispatcher knows
            if (msg.type == MsgCannotDraw && (msg.cannotDraw.reason == 0 || msg.cannotDraw.reason > kMaxCannotDrawReason))
                __builtin_trap(); // the host names the reason from a table of the known ones
        }
    } else {
        hostMessages(data + 1, size - 1);
    }
    return 0;
}
