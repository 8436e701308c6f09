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
constexpr std::chrono::seconds kLeaveTimeout(5);
constexpr size_t kMaxTurnedAway = 256;     // processes whose refusals are being counted

std::string periodText(std::chrono::milliseconds period)
{
    if (period == std::chrono::minutes(1))
        return "minute";
    return std::to_string(period.count()) + " ms";
}

bool makeAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof(addr));
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket file left by a host that died can be replaced; a live server cannot. Only a
// refused connection says that nobody listens: a live server that is busy (its backlog
// full: EAGAIN) keeps its file, and so does any other doubt.
bool someoneListens(const sockaddr_un& addr)
{
    UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid())
        return true;
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0)
        return true;
    return errno != ECONNREFUSED && errno != ENOENT; // ENOENT: the file went meanwhile
}

} // namespace

LinkServer::LinkServer(LinkServerHooks hooks, unsigned slotCount, LinkServerTiming timing)
    : m_hooks(std::move(hooks)), m_timing(timing), m_slots(slotCount)
{
}

LinkServer::~LinkServer() { stop(); }

void LinkServer::log(const std::string& line)
{
    if (m_hooks.log)
        m_hooks.log(line);
}

bool LinkServer::start(const std::string& socketPath)
{
    if (m_thread.joinable())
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
    if (::lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || someoneListens(addr)) {
            log("game_link_start_failed|path=" + socketPath + ", err=in use");
            return false;
        }
        ::unlink(socketPath.c_str());
    }
    UniqueFd listenFd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listenFd.valid() || ::bind(listenFd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(listenFd.get(), 4) != 0) {
        log("game_link_start_failed|path=" + socketPath + ", err=" + errnoText(errno));
        return false;
    }
    ::chmod(socketPath.c_str(), 0600);
    m_wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!m_wake.valid()) {
        ::unlink(socketPath.c_str());
        log("game_link_start_failed|path=" + socketPath + ", err=" + errnoText(errno));
        return false;
    }
    m_listen = std::move(listenFd);
    m_path = socketPath;
    m_stopping = false;
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "ovl-link");
        run();
    });
    log("game_link_listening|path=" + socketPath);
    return true;
}

void LinkServer::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
    wake();
    m_thread.join();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_peer.valid()) {
            const HostByeMsg bye = makeMessage<HostByeMsg>(MsgHostBye);
            sendDatagram(m_peer.get(), &bye, sizeof(bye)); // best effort: the game notices EOF anyway
            m_peer.reset();
            m_state = PeerState::None;
            m_slots.resetPeer();
        }
    }
    m_leaving.clear();
    flushTurnedAway(Clock::now(), true); // counts not told yet are not lost
    m_listen.reset();
    m_wake.reset();
    ::unlink(m_path.c_str());
}

void LinkServer::wake()
{
    if (m_wake.valid()) {
        const uint64_t one = 1;
        ssize_t ignored = ::write(m_wake.get(), &one, sizeof(one));
        (void)ignored;
    }
}

bool LinkServer::hasGame() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == PeerState::Ready;
}

uint32_t LinkServer::gameCannotDraw() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == PeerState::Ready ? m_cannotDraw : 0;
}

LinkServer::Stats LinkServer::stats() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stats;
}

void LinkServer::publishFrame(const FrameView& frame, int x, int y)
{
    if (frame.pixels == nullptr || frame.width <= 0 || frame.height <= 0 || frame.width > kMaxFrameSide ||
        frame.height > kMaxFrameSide || frame.stride < frame.width * 4)
        return;
    const size_t rowBytes = size_t(frame.width) * 4;
    Events ev;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bool same = frame.width == m_latestWidth && frame.height == m_latestHeight;
        for (int row = 0; same && row < frame.height; ++row)
            same = std::memcmp(m_latest.data() + row * rowBytes, frame.pixels + size_t(row) * frame.stride, rowBytes) == 0;
        if (same) {
            ++m_stats.framesUnchanged;
        } else {
            m_latest.resize(rowBytes * frame.height);
            for (int row = 0; row < frame.height; ++row)
                std::memcpy(m_latest.data() + row * rowBytes, frame.pixels + size_t(row) * frame.stride, rowBytes);
            m_latestWidth = frame.width;
            m_latestHeight = frame.height;
            m_frameDirty = true;
        }
        const Placement p{x, y, frame.width, frame.height};
        if (std::memcmp(&p, &m_placement, sizeof(p)) != 0) {
            m_placement = p;
            m_placementDirty = true;
        }
        flushLocked(ev);
    }
    deliver(ev);
}

void LinkServer::movePanel(int x, int y)
{
    Events ev;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_latestWidth == 0 || (x == m_placement.x && y == m_placement.y))
            return;
        m_placement.x = x;
        m_placement.y = y;
        m_placementDirty = true;
        flushLocked(ev);
    }
    deliver(ev);
}

void LinkServer::setVisible(bool visible)
{
    Events ev;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (visible == m_visible)
            return;
        m_visible = visible;
        m_visibilityDirty = true;
        flushLocked(ev);
    }
    deliver(ev);
}

bool LinkServer::sendLocked(const void* data, size_t size, int fd, Events& ev)
{
    switch (sendDatagram(m_peer.get(), data, size, fd)) {
    case IoStatus::Ok:
        return true;
    case IoStatus::WouldBlock:
        // The game is not reading (busy or stalled): keep what is pending and retry on POLLOUT.
        if (!m_wantWrite) {
            m_wantWrite = true;
            wake();
        }
        return false;
    default:
        // Let the server thread see the hang-up and drop the game, so that the connection
        // hooks only ever run there.
        ::shutdown(m_peer.get(), SHUT_RDWR);
        wake();
        return false;
    }
}

void LinkServer::flushLocked(Events& ev)
{
    if (m_state != PeerState::Ready)
        return;
    m_wantWrite = false;
    if (m_visibilityDirty) {
        VisibilityMsg v = makeMessage<VisibilityMsg>(MsgVisibility);
        v.visible = m_visible ? 1 : 0;
        if (!sendLocked(&v, sizeof(v), -1, ev))
            return;
        m_visibilityDirty = false;
    }
    if (m_frameDirty && m_latestWidth > 0) {
        std::string error;
        const int slot = m_slots.acquire(m_latest.size(), &error);
        if (slot < 0) {
            if (!error.empty()) {
                ev.lines.push_back("game_link_frame_dropped|err=" + error);
                m_frameDirty = false;
            }
            return; // every slot is with the game: its release brings us back here
        }
        if (!m_slots.attached(slot)) {
            SlotAttachMsg a = makeMessage<SlotAttachMsg>(MsgSlotAttach);
            a.slot = static_cast<uint32_t>(slot);
            a.generation = m_slots.generation(slot);
            a.capacity = m_slots.capacity(slot);
            if (!sendLocked(&a, sizeof(a), m_slots.fd(slot), ev))
                return;
            m_slots.setAttached(slot);
            ++m_stats.slotsAttached;
        }
        std::memcpy(m_slots.pixels(slot), m_latest.data(), m_latest.size());
        FrameReadyMsg f = makeMessage<FrameReadyMsg>(MsgFrameReady);
        f.slot = static_cast<uint32_t>(slot);
        f.generation = m_slots.generation(slot);
        f.sequence = ++m_sequence;
        f.stride = static_cast<uint32_t>(m_latestWidth) * 4;
        f.placement = m_placement;
        if (!sendLocked(&f, sizeof(f), -1, ev))
            return;
        m_slots.markHeld(slot);
        ++m_stats.framesSent;
        m_frameDirty = false;
        m_placementDirty = false;
    } else if (m_placementDirty && m_latestWidth > 0) {
        PlacementMsg p = makeMessage<PlacementMsg>(MsgPlacement);
        p.placement = m_placement;
        if (!sendLocked(&p, sizeof(p), -1, ev))
            return;
        m_placementDirty = false;
    }
}

int LinkServer::pollTimeout(Clock::time_point now) const
{
    Clock::time_point next = Clock::time_point::max();
    for (const Leaving& l : m_leaving)
        next = std::min(next, l.until);
    for (const auto& entry : m_turnedAway)
        next = std::min(next, entry.second.periodEnd);
    if (next == Clock::time_point::max())
        return -1;
    if (next <= now)
        return 0;
    // Rounded up, so that the wake-up finds the moment passed.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    return static_cast<int>(std::min<int64_t>(ms, 60 * 60 * 1000));
}

void LinkServer::run()
{
    while (!m_stopping) {
        std::vector<pollfd>& fds = m_pollFds;
        fds.clear();
        fds.push_back({m_wake.get(), POLLIN, 0});
        fds.push_back({m_listen.get(), POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_peer.valid())
                fds.push_back({m_peer.get(), static_cast<short>(POLLIN | (m_wantWrite ? POLLOUT : 0)), 0});
        }
        const size_t peerIndex = fds.size() > 2 ? 2 : 0;
        const size_t leavingIndex = fds.size();
        for (const Leaving& l : m_leaving)
            fds.push_back({l.fd.get(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), pollTimeout(Clock::now())) < 0) {
            if (errno == EINTR)
                continue;
            log("game_link_poll_failed|err=" + errnoText(errno));
            return;
        }
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t ignored = ::read(m_wake.get(), &count, sizeof(count));
            (void)ignored;
        }
        if (m_stopping)
            break;
        // Before anything can add to the list the poll indices refer to.
        serviceLeaving(fds, leavingIndex);
        if (fds[1].revents & POLLIN)
            acceptPeer();
        if (peerIndex != 0 && fds[peerIndex].revents != 0) {
            Events ev;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_peer.get() == fds[peerIndex].fd) {
                    if (fds[peerIndex].revents & (POLLIN | POLLHUP | POLLERR))
                        readPeer(ev);
                    if (m_peer.valid() && (fds[peerIndex].revents & POLLOUT))
                        flushLocked(ev);
                }
            }
            deliver(ev);
        }
        flushTurnedAway(Clock::now(), false);
    }
}

void LinkServer::serviceLeaving(const std::vector<pollfd>& fds, size_t first)
{
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < m_leaving.size(); ++i) {
        Leaving& l = m_leaving[i];
        bool gone = now >= l.until;
        if (!gone && first + i < fds.size() && fds[first + i].revents != 0) {
            // Whatever it sent before it read the answer is of no interest.
            for (int n = 0; n < kMaxMessagesPerRound && !gone; ++n) {
                alignas(8) uint8_t buffer[kMaxMessageSize];
                const Received r = receiveDatagram(l.fd.get(), buffer, sizeof(buffer));
                if (r.status == IoStatus::WouldBlock)
                    break;
                gone = r.status != IoStatus::Ok;
            }
        }
        if (gone)
            l.fd.reset();
    }
    m_leaving.erase(std::remove_if(m_leaving.begin(), m_leaving.end(), [](const Leaving& l) { return !l.fd.valid(); }),
                    m_leaving.end());
}

void LinkServer::turnAway(pid_t pid, uid_t uid, bool retry, const char* reason)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++(retry ? m_stats.peersToldToRetry : m_stats.peersRefused);
    }
    // A refused game keeps trying (once a second, or in a loop): one line, then a count.
    const auto key = std::make_pair(pid, retry);
    auto found = m_turnedAway.find(key);
    if (found != m_turnedAway.end()) {
        ++found->second.more;
        return;
    }
    if (m_turnedAway.size() >= kMaxTurnedAway)
        flushTurnedAway(Clock::now(), true);
    TurnedAway entry;
    entry.periodEnd = Clock::now() + m_timing.logPeriod;
    entry.uid = uid;
    entry.reason = reason;
    if (retry)
        log("game_link_waiting|pid=" + std::to_string(pid) + ", reason=" + reason + ", told to retry in " +
            std::to_string(m_timing.retryDelay.count()) + " ms");
    else
        log("game_link_refused|pid=" + std::to_string(pid) + ", uid=" + std::to_string(uid) + ", reason=" + reason);
    m_turnedAway.emplace(key, std::move(entry));
}

void LinkServer::logTurnedAway(pid_t pid, bool retry, const TurnedAway& entry)
{
    const std::string count = std::to_string(entry.more) + " more times in the last " + periodText(m_timing.logPeriod);
    if (retry)
        log("game_link_waiting|pid=" + std::to_string(pid) + ", reason=" + entry.reason + ", told to retry " + count);
    else
        log("game_link_refused|pid=" + std::to_string(pid) + ", uid=" + std::to_string(entry.uid) +
            ", reason=" + entry.reason + ", refused " + count);
}

void LinkServer::flushTurnedAway(Clock::time_point now, bool all)
{
    for (auto it = m_turnedAway.begin(); it != m_turnedAway.end();) {
        TurnedAway& entry = it->second;
        if (!all && now < entry.periodEnd) {
            ++it;
            continue;
        }
        if (entry.more != 0)
            logTurnedAway(it->first.first, it->first.second, entry);
        if (all || entry.more == 0) {
            it = m_turnedAway.erase(it); // quiet for a whole period: its next time is logged in full
            continue;
        }
        entry.more = 0;
        entry.periodEnd = now + m_timing.logPeriod;
        ++it;
    }
}

void LinkServer::acceptPeer()
{
    UniqueFd fd(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd.valid())
        return;
    const PeerCredentials cred = peerCredentials(fd.get());
    if (!cred.valid || cred.pid <= 0) {
        turnAway(cred.pid, cred.uid, false, "no credentials");
        return;
    }
    if (cred.uid != ::getuid()) {
        turnAway(cred.pid, cred.uid, false, "other user");
        return;
    }
    // Asked outside our lock: it reaches into the plugin.
    const PeerVerdict verdict = m_hooks.isTrackedGame ? m_hooks.isTrackedGame(cred.pid) : PeerVerdict(false);
    if (verdict.kind == PeerVerdict::RetryLater) {
        RetryMsg retry = makeMessage<RetryMsg>(MsgRetry);
        retry.delayMs = static_cast<uint32_t>(
            std::min<int64_t>(std::max<int64_t>(m_timing.retryDelay.count(), 0), kMaxRetryDelayMs));
        if (sendDatagram(fd.get(), &retry, sizeof(retry)) == IoStatus::Ok) {
            if (m_leaving.size() >= kMaxLeaving)
                m_leaving.erase(m_leaving.begin());
            m_leaving.push_back({std::move(fd), Clock::now() + kLeaveTimeout});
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
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_peer.valid())
            dropPeer("replaced", ev); // the same game reconnecting; its old socket is dead to it
        m_peer = std::move(fd);
        m_peerPid = cred.pid;
        m_state = PeerState::AwaitHello;
        m_wantWrite = false;
    }
    deliver(ev);
}

void LinkServer::readPeer(Events& ev)
{
    for (int i = 0; i < kMaxMessagesPerRound && m_peer.valid(); ++i) {
        alignas(8) uint8_t buffer[kMaxMessageSize];
        Received r = receiveDatagram(m_peer.get(), buffer, sizeof(buffer));
        if (r.status == IoStatus::WouldBlock)
            return;
        if (r.status != IoStatus::Ok) {
            dropPeer(r.status == IoStatus::Closed ? "closed" : "receive failed", ev);
            return;
        }
        GameMessage msg;
        if (r.truncated || !decodeGameMessage(buffer, r.size, r.fdCount, msg)) {
            dropPeer("malformed message", ev);
            return;
        }
        if (!handleMessage(msg, ev))
            return;
    }
    wake(); // more may be waiting: come back after a look at stop()
}

bool LinkServer::handleMessage(const GameMessage& msg, Events& ev)
{
    if (m_state == PeerState::AwaitHello) {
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
        w.slotCount = static_cast<uint16_t>(m_slots.count());
        m_slots.resetPeer();
        m_cannotDraw = 0;
        if (!sendLocked(&w, sizeof(w), -1, ev))
            return m_peer.valid();
        m_state = PeerState::Ready;
        // A new game gets the whole current state.
        m_frameDirty = m_latestWidth > 0;
        m_placementDirty = false;
        m_visibilityDirty = true;
        ev.connected = true;
        ev.pid = m_peerPid;
        ev.lines.push_back("game_link_connected|pid=" + std::to_string(m_peerPid));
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
        if (!m_slots.release(msg.release.slot, msg.release.generation)) {
            dropPeer("release of a slot it does not hold", ev);
            return false;
        }
        ++m_stats.framesReleased;
        flushLocked(ev); // a frame may have been waiting for this slot
        return true;
    case MsgBye:
        dropPeer("bye", ev);
        return false;
    case MsgCannotDraw: {
        static const char* const kWhy[] = {"", "no current context known", "no OpenGL 2.0", "shaders do not build"};
        m_cannotDraw = msg.cannotDraw.reason;
        ev.lines.push_back("game_cannot_draw|pid=" + std::to_string(m_peerPid) + ", reason=" + kWhy[m_cannotDraw]);
        return true;
    }
    default:
        dropPeer("unexpected message", ev);
        return false;
    }
}

void LinkServer::dropPeer(const char* reason, Events& ev)
{
    if (!m_peer.valid())
        return;
    const bool wasReady = m_state == PeerState::Ready;
    ev.lines.push_back("game_link_dropped|pid=" + std::to_string(m_peerPid) + ", reason=" + reason);
    ++m_stats.connectionsDropped;
    m_peer.reset();
    m_state = PeerState::None;
    m_cannotDraw = 0;
    m_wantWrite = false;
    m_slots.resetPeer();
    if (wasReady) {
        ev.disconnected = true;
        ev.pid = m_peerPid;
    }
}

void LinkServer::deliver(Events& ev)
{
    for (const std::string& line : ev.lines)
        log(line);
    // Input read before a drop is still delivered, before the drop is reported.
    if (ev.connected && m_hooks.onConnectionChanged)
        m_hooks.onConnectionChanged(true, ev.pid);
    if (ev.windowChanged && m_hooks.onGameWindow)
        m_hooks.onGameWindow(ev.window.window, ev.window.width, ev.window.height);
    if (m_hooks.onInput) {
        for (const InputMsg& in : ev.inputs)
            m_hooks.onInput(in);
    }
    if (ev.disconnected && m_hooks.onConnectionChanged)
        m_hooks.onConnectionChanged(false, ev.pid);
}

} // namespace OvlLink
