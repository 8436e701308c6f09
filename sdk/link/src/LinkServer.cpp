// The SDK side of the game link.
#include "ovllink/LinkServer.h"

#include "ovllink/SeqPacket.h"
#include "ovllink/SocketPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace OvlLink {
namespace {

constexpr int kMaxMessagesPerRound = 256; // so a flooding game cannot starve stop()
constexpr size_t kMaxLeaving = 8;          // games told to retry, kept until they read it
// How long a game told to retry may keep its socket open before serviceLeaving closes it, whether
// or not it has read the Retry message by then.
constexpr std::chrono::seconds kLeaveTimeout(5);
constexpr size_t kMaxTurnedAway = 256;     // processes whose refusals are being counted

// Spells out the log period for the turned-away summaries: exactly one minute reads "minute" and
// anything else its millisecond count, e.g. 500 ms gives "500 ms" and two minutes gives "120000
// ms".
std::string periodText(std::chrono::milliseconds period)
{
    if (period == std::chrono::minutes(1))
        return "minute";
    return std::to_string(period.count()) + " ms";
}

// Fails on an empty path or one that, with its terminating NUL, does not fit sun_path, so a path
// of exactly sizeof(sun_path) characters is refused.
bool makeAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return false;
    // Copies the terminating NUL too; the memset above already zeroed the rest of the address.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file left by a host that died can be replaced; a live server cannot. Only a
// refused connection says that nobody listens: a live server that is busy (its backlog
// full: EAGAIN) keeps its file, and so does any other doubt.
bool someoneListens(const sockaddr_un& addr)
{
    // Non-blocking, so a listener with a full backlog answers EAGAIN at once instead of stalling
    // start().
    UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // Without a socket to probe with, assume a live server and leave its file alone.
    if (!probe.valid())
        return true;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0)
        return true;
    return errno != ECONNREFUSED && errno != ENOENT; // ENOENT: the file went meanwhile
}

} // namespace

// frameSlots is sized once here; its count is what every Welcome later announces to a game.
LinkServer::LinkServer(LinkServerHooks hooks, unsigned slotCount, LinkServerTiming timing)
    : serverHooks(std::move(hooks)), serverTiming(timing), frameSlots(slotCount)
{
}

// Joins the server thread, which captures this, before any member it uses is destroyed.
LinkServer::~LinkServer() { stop(); }

void LinkServer::log(const std::string& line)
{
    if (serverHooks.log)
        serverHooks.log(line);
}

// Returns true at once if already running. Each failure logs one game_link_start_failed line and
// returns with no thread started.
bool LinkServer::start(const std::string& socketPath)
{
    if (thread.joinable())
        return true;
    std::string error;
    sockaddr_un addr;
    if (!makeAddress(socketPath, addr)) {
        log("game_link_start_failed|path=" + socketPath + ", err=path too long");
        return false;
    }
    if (!preparePrivateFolder(socketPath, &error)) {
        log("game_link_start_failed|path=" + socketPath + ", err=" + error);
        return false;
    }
    struct stat st{};
    // lstat does not follow a symlink, so only an actual socket file with nobody listening on it
    // is unlinked and replaced; anything else at the path counts as in use.
    if (::lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || someoneListens(addr)) {
            log("game_link_start_failed|path=" + socketPath + ", err=in use");
            return false;
        }
        ::unlink(socketPath.c_str());
    }
    // Non-blocking, so accept4 in acceptPeer returns at once when a wake-up finds no connection
    // pending.
    UniqueFd listenFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // A backlog of 4: beyond that, connecting games get EAGAIN until the server thread accepts.
    if (!listenFd.valid() || ::bind(listenFd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listenFd.get(), 4) != 0) {
        log("game_link_start_failed|path=" + socketPath + ", err=" + errnoText(errno));
        return false;
    }
    ::chmod(socketPath.c_str(), 0600);
    // The eventfd lets other threads end the server thread's poll early; if it cannot be made the
    // freshly bound socket file is removed, and listenFd closes itself on return.
    wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd.valid()) {
        ::unlink(socketPath.c_str());
        log("game_link_start_failed|path=" + socketPath + ", err=" + errnoText(errno));
        return false;
    }
    // Members are set only once every step succeeded, so a failed start leaves the server as it
    // was.
    listen = std::move(listenFd);
    path = socketPath;
    stopping = false;
    thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "ovl-link");
        run();
    });
    log("game_link_listening|path=" + socketPath);
    return true;
}

// Sets the flag, wakes and joins the server thread first; after the join nothing else uses the
// leaving list and turned-away map, which only that thread touches while it runs.
void LinkServer::stop()
{
    if (!thread.joinable())
        return;
    // run() checks this after each poll; wake() makes that poll return now rather than at its
    // timeout.
    stopping = true;
    wake();
    thread.join();
    {
        std::lock_guard<std::mutex> guard(lock);
        // Under the lock because publishFrame, movePanel and setVisible may still be flushing to
        // the peer from other threads.
        if (peer.valid()) {
            const HostByeMsg bye = makeMessage<HostByeMsg>(MsgHostBye);
            sendDatagram(peer.get(), &bye, sizeof(bye)); // best effort: the game notices EOF anyway
            // No disconnect hook runs here: stop() reports nothing through deliver.
            peer.reset();
            state = PeerState::None;
            frameSlots.resetPeer();
        }
    }
    leaving.clear();
    flushTurnedAway(Clock::now(), true); // counts not told yet are not lost
    listen.reset();
    wakeFd.reset();
    ::unlink(path.c_str());
}

// Adds 1 to the eventfd counter; several wakes before the server thread reads collapse into one
// read of the summed count.
void LinkServer::wake()
{
    if (wakeFd.valid()) {
        const uint64_t one = 1;
        ssize_t ignored = ::write(wakeFd.get(), &one, sizeof(one));
        (void)ignored;
    }
}

bool LinkServer::hasGame() const
{
    std::lock_guard<std::mutex> guard(lock);
    return state == PeerState::Ready;
}

// The reason code last reported by the game, or 0 when no game is Ready or it has reported none
// since its Welcome.
uint32_t LinkServer::gameCannotDraw() const
{
    std::lock_guard<std::mutex> guard(lock);
    return state == PeerState::Ready ? cannotDraw : 0;
}

// A copy taken under the lock, so the counters agree with one another.
LinkServer::Stats LinkServer::stats() const
{
    std::lock_guard<std::mutex> guard(lock);
    return counters;
}

// Keeps a packed copy of the frame and sends it only when it differs from the last one; an
// unchanged frame is just counted, but may still move the panel. Null, empty or oversized frames,
// or a stride below width*4, are ignored without a log line.
void LinkServer::publishFrame(const FrameView& frame, int x, int y)
{
    if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 || frame.width > kMaxFrameSide ||
        frame.height > kMaxFrameSide || frame.stride < frame.width * 4)
        return;
    // Four bytes per pixel, kept without padding: a 100x50 frame with stride 512 is stored as 50
    // rows of 400 bytes, 20000 bytes in all.
    const size_t rowBytes = size_t(frame.width) * 4;
    Events ev;
    {
        std::lock_guard<std::mutex> guard(lock);
        // Compared row by row because the caller's stride may include padding that latest does not
        // keep.
        bool same = frame.width == latestWidth && frame.height == latestHeight;
        for (int row = 0; same && row < frame.height; ++row)
            same = std::memcmp(latest.data() + row * rowBytes, frame.pixels + size_t(row) * frame.stride, rowBytes) == 0;
        if (same) {
            ++counters.framesUnchanged;
        } else {
            latest.resize(rowBytes * frame.height);
            for (int row = 0; row < frame.height; ++row)
                std::memcpy(latest.data() + row * rowBytes, frame.pixels + size_t(row) * frame.stride, rowBytes);
            latestWidth = frame.width;
            latestHeight = frame.height;
            frameDirty = true;
        }
        // The panel's size always follows the frame's, so a new frame size marks the placement
        // dirty even when x and y stay the same.
        const Placement p{x, y, frame.width, frame.height};
        if (std::memcmp(&p, &panelPlacement, sizeof(p)) != 0) {
            panelPlacement = p;
            placementDirty = true;
        }
        // Sends now if a game is Ready; otherwise the dirty flags wait, and the next Welcome sends
        // the whole state anyway.
        flushLocked(ev);
    }
    // Log lines and hooks run after the lock is released, so a hook may call back into this object
    // without blocking on the non-recursive mutex.
    deliver(ev);
}

// Ignored until a frame has been published, since the panel has no size before that; width and
// height stay those of the latest frame.
void LinkServer::movePanel(int x, int y)
{
    Events ev;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (latestWidth == 0 || (x == panelPlacement.x && y == panelPlacement.y))
            return;
        panelPlacement.x = x;
        panelPlacement.y = y;
        placementDirty = true;
        flushLocked(ev);
    }
    deliver(ev);
}

void LinkServer::setVisible(bool visible)
{
    Events ev;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (visible == panelVisible)
            return;
        panelVisible = visible;
        visibilityDirty = true;
        flushLocked(ev);
    }
    deliver(ev);
}

// Caller holds lock. A false return tells flushLocked to stop and keep its dirty flags; fd, when
// not -1, is passed along with the datagram.
bool LinkServer::sendLocked(const void* data, size_t size, int fd, Events& ev)
{
    switch (sendDatagram(peer.get(), data, size, fd)) {
    case IoStatus::Ok:
        return true;
    case IoStatus::WouldBlock:
        // The game is not reading (busy or stalled): keep what is pending and retry on POLLOUT.
        if (!wantWrite) {
            // Set once per stall; run() adds POLLOUT for the peer when it next builds its poll
            // set, which the wake makes happen now.
            wantWrite = true;
            wake();
        }
        return false;
    default:
        // Let the server thread see the hang-up and drop the game, so that the connection
        // hooks only ever run there.
        ::shutdown(peer.get(), SHUT_RDWR);
        wake();
        return false;
    }
}

// Sends in order visibility, then either a frame (which carries the placement) or a bare
// placement. A send that cannot finish returns early with its flag still set, so the next call,
// after POLLOUT, a slot release or a new publish, resumes at that step. Caller holds lock.
void LinkServer::flushLocked(Events& ev)
{
    if (state != PeerState::Ready)
        return;
    // Cleared on each attempt; sendLocked sets it again if the socket is still full.
    wantWrite = false;
    if (visibilityDirty) {
        VisibilityMsg v = makeMessage<VisibilityMsg>(MsgVisibility);
        v.visible = panelVisible ? 1 : 0;
        if (!sendLocked(&v, sizeof(v), -1, ev))
            return;
        visibilityDirty = false;
    }
    if (frameDirty && latestWidth > 0) {
        std::string error;
        const int slot = frameSlots.acquire(latest.size(), &error);
        // Error text means the frame cannot be placed at all, so it is dropped rather than
        // retried.
        if (slot < 0) {
            if (!error.empty()) {
                ev.lines.push_back("game_link_frame_dropped|err=" + error);
                frameDirty = false;
            }
            return; // every slot is with the game: its release brings us back here
        }
        // The slot's descriptor travels with SlotAttach only until setAttached marks it; later
        // frames in that slot rely on the game's copy.
        if (!frameSlots.attached(slot)) {
            SlotAttachMsg a = makeMessage<SlotAttachMsg>(MsgSlotAttach);
            a.slot = static_cast<uint32_t>(slot);
            a.generation = frameSlots.generation(slot);
            a.capacity = frameSlots.capacity(slot);
            if (!sendLocked(&a, sizeof(a), frameSlots.fd(slot), ev))
                return;
            frameSlots.setAttached(slot);
            ++counters.slotsAttached;
        }
        // If FrameReady then cannot be sent the slot is not marked held, and the next flush
        // acquires a slot and copies again.
        std::memcpy(frameSlots.pixels(slot), latest.data(), latest.size());
        FrameReadyMsg f = makeMessage<FrameReadyMsg>(MsgFrameReady);
        f.slot = static_cast<uint32_t>(slot);
        f.generation = frameSlots.generation(slot);
        f.sequence = ++sequence;
        // The packed row size, since latest keeps no padding.
        f.stride = static_cast<uint32_t>(latestWidth) * 4;
        f.placement = panelPlacement;
        if (!sendLocked(&f, sizeof(f), -1, ev))
            return;
        frameSlots.markHeld(slot);
        ++counters.framesSent;
        frameDirty = false;
        // FrameReady carries panelPlacement, so a pending placement change goes out with it.
        placementDirty = false;
    } else if (placementDirty && latestWidth > 0) {
        PlacementMsg p = makeMessage<PlacementMsg>(MsgPlacement);
        p.placement = panelPlacement;
        if (!sendLocked(&p, sizeof(p), -1, ev))
            return;
        placementDirty = false;
    }
}

// Milliseconds to the nearest deadline among leaving sockets and turned-away log periods: -1 (wait
// indefinitely) when there is none, 0 when one has passed.
int LinkServer::pollTimeout(Clock::time_point now) const
{
    Clock::time_point next = Clock::time_point::max();
    for (const Leaving& l : leaving)
        next = std::min(next, l.until);
    for (const auto& entry : turnedAway)
        next = std::min(next, entry.second.periodEnd);
    if (next == Clock::time_point::max())
        return -1;
    if (next <= now)
        return 0;
    // Rounded up, so that the wake-up finds the moment passed.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    // E.g. 2.4 ms left truncates to 2 and becomes 3; the one-hour cap keeps the value within an
    // int.
    return static_cast<int>(std::min<int64_t>(ms, 60 * 60 * 1000));
}

// Each round rebuilds the poll set as the wake eventfd at index 0, the listener at 1, the peer at
// 2 when there is one, then one entry per leaving socket. Ends when stopping is set or poll fails
// with anything but EINTR.
void LinkServer::run()
{
    while (!stopping) {
        // The member vector is cleared, not recreated, each round, so its storage is reused.
        std::vector<pollfd>& fds = pollFds;
        fds.clear();
        fds.push_back({wakeFd.get(), POLLIN, 0});
        fds.push_back({listen.get(), POLLIN, 0});
        {
            std::lock_guard<std::mutex> guard(lock);
            if (peer.valid())
                fds.push_back({peer.get(), static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0});
        }
        // 0 stands for no peer, since index 0 always holds the wake descriptor.
        const size_t peerIndex = fds.size() > 2 ? 2 : 0;
        const size_t leavingIndex = fds.size();
        for (const Leaving& l : leaving)
            fds.push_back({l.fd.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), pollTimeout(Clock::now())) < 0) {
            if (errno == EINTR)
                continue;
            log("game_link_poll_failed|err=" + errnoText(errno));
            return;
        }
        // Drains the counter so its POLLIN does not persist; one read takes all pending wakes.
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t ignored = ::read(wakeFd.get(), &count, sizeof(count));
            (void)ignored;
        }
        if (stopping)
            break;
        // Before anything can add to the list the poll indices refer to.
        serviceLeaving(fds, leavingIndex);
        if (fds[1].revents & POLLIN)
            acceptPeer();
        if (peerIndex != 0 && fds[peerIndex].revents != 0) {
            Events ev;
            {
                std::lock_guard<std::mutex> guard(lock);
                // acceptPeer above may have replaced the peer; these revents then belong to the
                // closed socket and are ignored.
                if (peer.get() == fds[peerIndex].fd) {
                    if (fds[peerIndex].revents & (POLLIN | POLLHUP | POLLERR))
                        readPeer(ev);
                    // readPeer may have dropped the peer, so flush only one still there.
                    if (peer.valid() && (fds[peerIndex].revents & POLLOUT))
                        flushLocked(ev);
                }
            }
            deliver(ev);
        }
        // Logs the summaries of turned-away processes whose period has ended.
        flushTurnedAway(Clock::now(), false);
    }
}

// Closes leaving sockets whose deadline passed or whose game closed or failed, then removes them
// from the list. first is the poll index of leaving[0], valid because the list has not changed
// since the poll.
void LinkServer::serviceLeaving(const std::vector<pollfd>& fds, size_t first)
{
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < leaving.size(); ++i) {
        Leaving& l = leaving[i];
        bool gone = now >= l.until;
        if (!gone && first + i < fds.size() && fds[first + i].revents != 0) {
            // Whatever it sent before it read the answer is of no interest.
            for (int n = 0; n < kMaxMessagesPerRound && !gone; ++n) {
                alignas(8) uint8_t buffer[kMaxMessageSize];
                const Received r = receiveDatagram(l.fd.get(), buffer, sizeof(buffer));
                if (r.status == IoStatus::WouldBlock)
                    break;
                // Any status other than Ok or WouldBlock, Closed included, ends this socket.
                gone = r.status != IoStatus::Ok;
            }
        }
        if (gone)
            l.fd.reset();
    }
    leaving.erase(std::remove_if(leaving.begin(), leaving.end(), [](const Leaving& l) { return !l.fd.valid(); }),
                  leaving.end());
}

// Counts every refusal but logs a full line only when no entry exists for the (pid, retry) pair;
// repeats only raise more, which flushTurnedAway summarises. Runs on the server thread, and
// turnedAway is not under lock.
void LinkServer::turnAway(pid_t pid, uid_t uid, bool retry, const char* reason)
{
    {
        std::lock_guard<std::mutex> guard(lock);
        // stats() reads the counters on other threads, hence the lock for this one increment.
        ++(retry ? counters.peersToldToRetry : counters.peersRefused);
    }
    // A refused game keeps trying (once a second, or in a loop): one line, then a count.
    const auto key = std::make_pair(pid, retry);
    auto found = turnedAway.find(key);
    if (found != turnedAway.end()) {
        ++found->second.more;
        return;
    }
    // A full map is flushed and emptied, summaries included, so it never holds more than
    // kMaxTurnedAway entries.
    if (turnedAway.size() >= kMaxTurnedAway)
        flushTurnedAway(Clock::now(), true);
    TurnedAway entry;
    entry.periodEnd = Clock::now() + serverTiming.logPeriod;
    entry.uid = uid;
    entry.reason = reason;
    if (retry)
        log("game_link_waiting|pid=" + std::to_string(pid) + ", reason=" + reason + ", told to retry in " +
            std::to_string(serverTiming.retryDelay.count()) + " ms");
    else
        log("game_link_refused|pid=" + std::to_string(pid) + ", uid=" + std::to_string(uid) + ", reason=" + reason);
    turnedAway.emplace(key, std::move(entry));
}

// E.g. more = 12 with a one-minute period gives "12 more times in the last minute".
void LinkServer::logTurnedAway(pid_t pid, bool retry, const TurnedAway& entry)
{
    const std::string count = std::to_string(entry.more) + " more times in the last " + periodText(serverTiming.logPeriod);
    if (retry)
        log("game_link_waiting|pid=" + std::to_string(pid) + ", reason=" + entry.reason + ", told to retry " + count);
    else
        log("game_link_refused|pid=" + std::to_string(pid) + ", uid=" + std::to_string(entry.uid) +
            ", reason=" + entry.reason + ", refused " + count);
}

// With all set, every entry is summarised if it has repeats and then removed. Otherwise only
// entries past periodEnd are handled: those with repeats log and start a new period with more
// reset to 0.
void LinkServer::flushTurnedAway(Clock::time_point now, bool all)
{
    for (auto it = turnedAway.begin(); it != turnedAway.end();) {
        TurnedAway& entry = it->second;
        if (!all && now < entry.periodEnd) {
            ++it;
            continue;
        }
        if (entry.more != 0)
            logTurnedAway(it->first.first, it->first.second, entry);
        if (all || entry.more == 0) {
            it = turnedAway.erase(it); // quiet for a whole period: its next time is logged in full
            continue;
        }
        entry.more = 0;
        entry.periodEnd = now + serverTiming.logPeriod;
        ++it;
    }
}

// Accepts one pending connection. Bad credentials, another user and games the hook rejects are
// closed; RetryLater games get a Retry and are parked in leaving; an admitted game replaces any
// current peer and must send Hello next.
void LinkServer::acceptPeer()
{
    UniqueFd fd(::accept4(listen.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // accept4 failed, e.g. EAGAIN when no connection is pending: nothing is counted or logged.
    if (!fd.valid())
        return;
    const PeerCredentials cred = peerCredentials(fd.get());
    // A pid of 0 or below cannot be checked by the hook, so it is refused like missing
    // credentials.
    if (!cred.valid || cred.pid <= 0) {
        turnAway(cred.pid, cred.uid, false, "no credentials");
        return;
    }
    // Only processes of the same user are admitted, on top of the socket file's 0600 mode.
    if (cred.uid != ::getuid()) {
        turnAway(cred.pid, cred.uid, false, "other user");
        return;
    }
    // Asked outside our lock: it reaches into the plugin.
    const PeerVerdict verdict = serverHooks.isTrackedGame ? serverHooks.isTrackedGame(cred.pid) : PeerVerdict(false);
    if (verdict.kind == PeerVerdict::RetryLater) {
        RetryMsg retry = makeMessage<RetryMsg>(MsgRetry);
        // Negative delays become 0 and large ones kMaxRetryDelayMs, the bound decodeHostMessage
        // enforces on the game's side.
        retry.delayMs = static_cast<uint32_t>(
            std::min<int64_t>(std::max<int64_t>(serverTiming.retryDelay.count(), 0), kMaxRetryDelayMs));
        if (sendDatagram(fd.get(), &retry, sizeof(retry)) == IoStatus::Ok) {
            // The oldest parked socket is closed to make room, keeping at most kMaxLeaving.
            if (leaving.size() >= kMaxLeaving)
                leaving.erase(leaving.begin());
            // Kept open so the game can read the Retry before it sees EOF; if the send failed, fd
            // simply closes on return.
            leaving.push_back({std::move(fd), Clock::now() + kLeaveTimeout});
        }
        turnAway(cred.pid, cred.uid, true, "not ready for it yet");
        return;
    }
    if (verdict.kind != PeerVerdict::Admitted) {
        turnAway(cred.pid, cred.uid, false, "not the tracked game");
        return;
    }
    Events ev;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (peer.valid())
            dropPeer("replaced", ev); // the same game reconnecting; its old socket is dead to it
        peer = std::move(fd);
        peerPid = cred.pid;
        // Not Ready and not reported as connected until its Hello is handled in handleMessage.
        state = PeerState::AwaitHello;
        wantWrite = false;
    }
    deliver(ev);
}

// Caller holds lock. Reads up to kMaxMessagesPerRound datagrams, stopping when the socket is
// empty, the peer is dropped or a handler returns false.
void LinkServer::readPeer(Events& ev)
{
    for (int i = 0; i < kMaxMessagesPerRound && peer.valid(); ++i) {
        alignas(8) uint8_t buffer[kMaxMessageSize];
        Received r = receiveDatagram(peer.get(), buffer, sizeof(buffer));
        if (r.status == IoStatus::WouldBlock)
            return;
        if (r.status != IoStatus::Ok) {
            dropPeer(r.status == IoStatus::Closed ? "closed" : "receive failed", ev);
            return;
        }
        GameMessage msg;
        // Truncated datagrams are malformed, and so is any that carried a descriptor, since
        // decodeGameMessage refuses every fd count but zero.
        if (r.truncated || !decodeGameMessage(buffer, r.size, r.fdCount, msg)) {
            dropPeer("malformed message", ev);
            return;
        }
        if (!handleMessage(msg, ev))
            return;
    }
    wake(); // more may be waiting: come back after a look at stop()
}

// Returns false when reading must stop. Before the Welcome only a Hello with the same protocol
// version is accepted; anything else drops the peer.
bool LinkServer::handleMessage(const GameMessage& msg, Events& ev)
{
    if (state == PeerState::AwaitHello) {
        if (msg.type != MsgHello) {
            dropPeer("no hello", ev);
            return false;
        }
        if (msg.hello.version != kProtocolVersion) {
            dropPeer("version mismatch", ev);
            return false;
        }
        WelcomeMsg w = makeMessage<WelcomeMsg>(MsgWelcome);
        w.magic = kMagic;
        w.version = kProtocolVersion;
        w.slotCount = static_cast<uint16_t>(frameSlots.count());
        frameSlots.resetPeer();
        // An earlier game's report does not carry over to this one.
        cannotDraw = 0;
        if (!sendLocked(&w, sizeof(w), -1, ev))
            return peer.valid();
        state = PeerState::Ready;
        // A new game gets the whole current state.
        frameDirty = latestWidth > 0;
        placementDirty = false;
        visibilityDirty = true;
        // Reported through deliver once the lock is released.
        ev.connected = true;
        ev.pid = peerPid;
        ev.lines.push_back("game_link_connected|pid=" + std::to_string(peerPid));
        flushLocked(ev);
        return true;
    }
    switch (msg.type) {
    case MsgHello:
        dropPeer("second hello", ev);
        return false;
    case MsgWindowInfo:
        ev.windowChanged = true;
        ev.window = msg.window;
        return true;
    case MsgInput:
        ev.inputs.push_back(msg.input);
        return true;
    case MsgSlotRelease:
        if (!frameSlots.release(msg.release.slot, msg.release.generation)) {
            dropPeer("release of a slot it does not hold", ev);
            return false;
        }
        ++counters.framesReleased;
        flushLocked(ev); // a frame may have been waiting for this slot
        return true;
    case MsgBye:
        dropPeer("bye", ev);
        return false;
    case MsgCannotDraw: {
        static const char* const kWhy[] = {"", "no current context known", "no OpenGL 2.0", "shaders do not build"};
        // Between 1 and kMaxCannotDrawReason, as decodeGameMessage checks; it stays until the next
        // Welcome or drop.
        cannotDraw = msg.cannotDraw.reason;
        ev.lines.push_back("game_cannot_draw|pid=" + std::to_string(peerPid) + ", reason=" + kWhy[cannotDraw]);
        return true;
    }
    default:
        dropPeer("unexpected message", ev);
        return false;
    }
}

// Closes the peer and resets per-connection state; a disconnect is raised only for a game that had
// reached Ready, so one dropped during the handshake, which never saw a connect, sees no
// disconnect either.
void LinkServer::dropPeer(const char* reason, Events& ev)
{
    if (!peer.valid())
        return;
    const bool wasReady = state == PeerState::Ready;
    ev.lines.push_back("game_link_dropped|pid=" + std::to_string(peerPid) + ", reason=" + reason);
    ++counters.connectionsDropped;
    peer.reset();
    state = PeerState::None;
    cannotDraw = 0;
    wantWrite = false;
    frameSlots.resetPeer();
    if (wasReady) {
        ev.disconnected = true;
        ev.pid = peerPid;
    }
}

// Runs outside the lock in a fixed order: log lines, connect, window info, inputs, then
// disconnect.
void LinkServer::deliver(Events& ev)
{
    for (const std::string& line : ev.lines)
        log(line);
    // Input read before a drop is still delivered, before the drop is reported.
    if (ev.connected && serverHooks.onConnectionChanged)
        serverHooks.onConnectionChanged(true, ev.pid);
    if (ev.windowChanged && serverHooks.onGameWindow)
        serverHooks.onGameWindow(ev.window.window, ev.window.width, ev.window.height);
    if (serverHooks.onInput) {
        for (const InputMsg& in : ev.inputs)
            serverHooks.onInput(in);
    }
    if (ev.disconnected && serverHooks.onConnectionChanged)
        serverHooks.onConnectionChanged(false, ev.pid);
}

} // namespace OvlLink
