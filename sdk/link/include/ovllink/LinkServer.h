// The SDK side of the game link: a Unix-socket server that admits only the tracked game,
// hands it the panel's frames through sealed memfd slots and takes its input back.
#pragma once

#include "ovllink/FrameSlots.h"
#include "ovllink/MessageCodec.h"
#include "ovllink/Protocol.h"
#include "ovllink/UniqueFd.h"

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace OvlLink {

// ARGB32 pixels (BGRA in memory), rows top to bottom.
struct FrameView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// The answer to a connecting process of our own user.
struct PeerVerdict {
    enum Kind { Refused, Admitted, RetryLater };
    Kind kind;
    PeerVerdict(Kind k) : kind(k) {}
    PeerVerdict(bool admitted) : kind(admitted ? Admitted : Refused) {} // a plain yes or no
};

struct LinkServerHooks {
    // Is this process the game we track? Asked for every connecting peer of our own user.
    // RetryLater while that cannot be told yet: the game is asked to come back.
    std::function<PeerVerdict(pid_t pid)> isTrackedGame;
    // The game's window messages, in order.
    std::function<void(const InputMsg& input)> onInput;
    std::function<void(uint64_t window, int width, int height)> onGameWindow;
    std::function<void(bool connected, pid_t pid)> onConnectionChanged;
    std::function<void(const std::string& line)> log;
};

struct LinkServerTiming {
    // When a game told to retry should come back.
    std::chrono::milliseconds retryDelay{500};
    // A process turned away again and again is logged once, then as a count per period.
    std::chrono::milliseconds logPeriod{60000};
};

class LinkServer {
public:
    // Hooks run on the server's own thread (log lines from any thread), never under its lock;
    // they must not call stop().
    explicit LinkServer(LinkServerHooks hooks, unsigned slotCount = 3, LinkServerTiming timing = {});
    ~LinkServer();
    LinkServer(const LinkServer&) = delete;
    LinkServer& operator=(const LinkServer&) = delete;

    bool start(const std::string& socketPath);
    void stop();
    const std::string& socketPath() const { return path; }

    // Any thread. The frame and its place are remembered; the game is sent what changed, as
    // soon as it has a slot free. Pixels equal to the last frame are not sent again.
    void publishFrame(const FrameView& frame, int x, int y);
    // Moves the panel without new pixels (a drag).
    void movePanel(int x, int y);
    void setVisible(bool visible);

    bool hasGame() const;
    // Why the connected game cannot draw the panel (a CannotDrawReason): whatever is
    // published, its player sees none. 0 while it has not said so, or no game is connected.
    uint32_t gameCannotDraw() const;
    struct Stats {
        uint64_t framesSent = 0;
        uint64_t framesReleased = 0; // taken by the game, slot given back
        uint64_t framesUnchanged = 0;
        uint64_t slotsAttached = 0;
        uint64_t peersRefused = 0;
        uint64_t peersToldToRetry = 0;
        uint64_t connectionsDropped = 0;
    };
    Stats stats() const;

private:
    enum class PeerState { None, AwaitHello, Ready };
    struct Events {
        std::vector<InputMsg> inputs;
        bool windowChanged = false;
        WindowInfoMsg window{};
        bool connected = false;    // the game said hello
        bool disconnected = false; // a game that had said hello went away
        pid_t pid = 0;
        std::vector<std::string> lines;
    };

    using Clock = std::chrono::steady_clock;
    // A process turned away: its first time is logged, then only how often, once a period.
    struct TurnedAway {
        Clock::time_point periodEnd;
        uint64_t more = 0;
        uid_t uid = 0;
        std::string reason;
    };
    // A game told to retry: kept open (and read) until it goes, so that it surely reads the
    // answer (closing with its hello unread would reset the connection under it).
    struct Leaving {
        UniqueFd fd;
        Clock::time_point until;
    };

    void run();
    int pollTimeout(Clock::time_point now) const;
    void acceptPeer();
    void turnAway(pid_t pid, uid_t uid, bool retry, const char* reason);
    void logTurnedAway(pid_t pid, bool retry, const TurnedAway& entry);
    void flushTurnedAway(Clock::time_point now, bool all);
    void serviceLeaving(const std::vector<pollfd>& fds, size_t first);
    void readPeer(Events& ev);
    bool handleMessage(const GameMessage& msg, Events& ev);
    void dropPeer(const char* reason, Events& ev);
    void flushLocked(Events& ev);
    bool sendLocked(const void* data, size_t size, int fd, Events& ev);
    void wake();
    void deliver(Events& ev);
    void log(const std::string& line);

    LinkServerHooks serverHooks;
    const LinkServerTiming serverTiming;
    std::string path;
    UniqueFd listen;
    UniqueFd wakeFd;
    std::thread thread;
    std::atomic<bool> stopping{false};
    // The server thread's own (and stop()'s, after the join).
    std::map<std::pair<pid_t, bool>, TurnedAway> turnedAway; // by pid and "told to retry"
    std::vector<Leaving> leaving;
    std::vector<pollfd> pollFds;

    mutable std::mutex lock;
    UniqueFd peer;
    PeerState state = PeerState::None;
    pid_t peerPid = 0;
    bool wantWrite = false;
    FrameSlots frameSlots;
    std::vector<uint8_t> latest; // packed rows of the newest frame
    int latestWidth = 0;
    int latestHeight = 0;
    Placement panelPlacement{};
    bool panelVisible = false;
    uint32_t cannotDraw = 0;
    bool frameDirty = false;
    bool placementDirty = false;
    bool visibilityDirty = false;
    uint32_t sequence = 0;
    Stats counters;
};

} // namespace OvlLink
