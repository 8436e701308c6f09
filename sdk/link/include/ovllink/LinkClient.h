// The game side of the game link. Every call is non-blocking: a game never waits for the
// host, runs on when there is none, and reconnects on its own. Safe to call from the
// render thread and from the threads that read the game's events.
#pragma once

#include "ovllink/MessageCodec.h"
#include "ovllink/Protocol.h"
#include "ovllink/SlotMappings.h"
#include "ovllink/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace OvlLink {

struct ClientFrame {
    const uint8_t* pixels = nullptr;
    uint32_t stride = 0;
    uint32_t sequence = 0;
    Placement placement{};
};

class LinkClient {
public:
    using Clock = std::chrono::steady_clock;
    explicit LinkClient(std::string socketPath, Clock::duration retryInterval = std::chrono::seconds(1));
    ~LinkClient();
    LinkClient(const LinkClient&) = delete;
    LinkClient& operator=(const LinkClient&) = delete;

    // Connects when due and reads whatever the host sent. Cheap when nothing is pending.
    void pump();

    // The game's window and its client size; sent now and again after every reconnect.
    void setWindow(uint64_t window, int width, int height);
    // The game cannot draw the panel (a CannotDrawReason). Told to the host now and again
    // after every reconnect.
    void setCannotDraw(uint32_t reason);
    // Queued (bounded) when the socket is full; dropped without a host.
    bool sendInput(uint32_t message, uint32_t flags, uint64_t wParam, int64_t lParam);

    // How the last attempt to reach the host ended.
    enum class Status {
        NoHost,    // nobody listens, or the host went away
        Waiting,   // the host is not ready for us yet and said when to come back
        Refused,   // the host closed the connection without a welcome
        Connected, // welcomed
    };
    Status status() const;
    bool connected() const;
    bool visible() const;
    // Where the newest frame sits; width 0 before the first one.
    Placement placement() const;

    // The newest whole frame not taken yet. It stays mapped and unwritten until releaseFrame(),
    // even when the host goes away meanwhile.
    bool takeFrame(ClientFrame& out);
    void releaseFrame();

    // Tells the host we leave (at exit); the host notices a vanished game too.
    void disconnect();

private:
    struct Pending {
        FrameReadyMsg msg{};
        bool present = false;
    };
    void tryConnectLocked(Clock::time_point now);
    void readLocked();
    bool handleLocked(HostMessage& msg, UniqueFd fd);
    void dropLocked();
    bool sendLocked(const void* data, size_t size);
    void sendWindowLocked();
    void sendCannotDrawLocked();
    void releaseSlotLocked(const FrameReadyMsg& frame);
    void flushQueueLocked();

    const std::string path;
    const Clock::duration retryPeriod;
    mutable std::mutex lock;
    UniqueFd socketFd;
    bool welcomed = false;
    Status linkStatus = Status::NoHost;
    Clock::time_point nextAttempt{};
    SlotMappings slotMappings;
    Pending pending; // newest frame not yet taken
    Pending inUse;   // frame being read by the caller
    Placement panelPlacement{};
    bool panelVisible = false;
    uint64_t gameWindow = 0;
    int gameWidth = 0;
    int gameHeight = 0;
    uint32_t cannotDraw = 0;
    std::deque<InputMsg> queue;
};

} // namespace OvlLink
