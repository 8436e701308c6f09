// The game side of the game link.
#include "ovllink/LinkClient.h"

#include "ovllink/SeqPacket.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace OvlLink {
namespace {
constexpr size_t kMaxQueuedInput = 512;
constexpr int kMaxMessagesPerPump = 256;
} // namespace

LinkClient::LinkClient(std::string socketPath, Clock::duration retryInterval)
    : m_path(std::move(socketPath)), m_retryInterval(retryInterval)
{
}

LinkClient::~LinkClient() { disconnect(); }

void LinkClient::pump()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fd.valid()) {
        const Clock::time_point now = Clock::now();
        if (now < m_nextAttempt || m_inUse.present)
            return;
        tryConnectLocked(now);
        if (!m_fd.valid())
            return;
    }
    readLocked();
    flushQueueLocked();
}

void LinkClient::tryConnectLocked(Clock::time_point now)
{
    m_nextAttempt = now + m_retryInterval;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (m_path.empty() || m_path.size() >= sizeof(addr.sun_path))
        return;
    std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // A Unix connect never waits for the peer: it succeeds, or fails at once (EAGAIN when the
    // backlog is full), so a frame is never held up here.
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        m_status = Status::NoHost;
        return;
    }
    // Only a host of our own user gets our input.
    const PeerCredentials cred = peerCredentials(fd.get());
    if (!cred.valid || cred.uid != ::getuid()) {
        m_status = Status::NoHost;
        return;
    }
    m_fd = std::move(fd);
    HelloMsg hello = makeMessage<HelloMsg>(MsgHello);
    hello.magic = kMagic;
    hello.version = kProtocolVersion;
    if (!sendLocked(&hello, sizeof(hello)))
        return;
    sendWindowLocked();
    if (m_fd.valid())
        sendCannotDrawLocked();
}

void LinkClient::setWindow(uint64_t window, int width, int height)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (window == m_window && width == m_width && height == m_height)
        return;
    m_window = window;
    m_width = width;
    m_height = height;
    if (m_fd.valid())
        sendWindowLocked();
}

void LinkClient::sendWindowLocked()
{
    if (m_window == 0)
        return;
    WindowInfoMsg w = makeMessage<WindowInfoMsg>(MsgWindowInfo);
    w.window = m_window;
    w.width = m_width;
    w.height = m_height;
    sendLocked(&w, sizeof(w));
}

void LinkClient::setCannotDraw(uint32_t reason)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (reason == m_cannotDraw)
        return;
    m_cannotDraw = reason;
    if (m_fd.valid())
        sendCannotDrawLocked();
}

void LinkClient::sendCannotDrawLocked()
{
    if (m_cannotDraw == 0)
        return;
    CannotDrawMsg m = makeMessage<CannotDrawMsg>(MsgCannotDraw);
    m.reason = m_cannotDraw;
    sendLocked(&m, sizeof(m));
}

bool LinkClient::sendInput(uint32_t message, uint32_t flags, uint64_t wParam, int64_t lParam)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_fd.valid() || !m_welcomed)
        return false;
    InputMsg in = makeMessage<InputMsg>(MsgInput);
    in.message = message;
    in.flags = flags;
    in.wParam = wParam;
    in.lParam = lParam;
    if (m_queue.empty()) {
        const IoStatus st = sendDatagram(m_fd.get(), &in, sizeof(in));
        if (st == IoStatus::Ok)
            return true;
        if (st != IoStatus::WouldBlock) {
            dropLocked();
            return false;
        }
    }
    if (m_queue.size() >= kMaxQueuedInput)
        return false; // the host has stopped reading; the game goes on regardless
    m_queue.push_back(in);
    return true;
}

void LinkClient::flushQueueLocked()
{
    while (m_fd.valid() && !m_queue.empty()) {
        const IoStatus st = sendDatagram(m_fd.get(), &m_queue.front(), sizeof(InputMsg));
        if (st == IoStatus::WouldBlock)
            return;
        if (st != IoStatus::Ok) {
            dropLocked();
            return;
        }
        m_queue.pop_front();
    }
}

bool LinkClient::sendLocked(const void* data, size_t size)
{
    const IoStatus st = sendDatagram(m_fd.get(), data, size);
    if (st == IoStatus::Ok)
        return true;
    if (st != IoStatus::WouldBlock)
        dropLocked();
    return false;
}

void LinkClient::readLocked()
{
    for (int i = 0; i < kMaxMessagesPerPump && m_fd.valid(); ++i) {
        alignas(8) uint8_t buffer[kMaxMessageSize];
        Received r = receiveDatagram(m_fd.get(), buffer, sizeof(buffer));
        if (r.status == IoStatus::WouldBlock)
            return;
        HostMessage msg;
        const bool decoded =
            r.status == IoStatus::Ok && !r.truncated && decodeHostMessage(buffer, r.size, r.fdCount, msg);
        if (decoded && msg.type == MsgRetry && !m_welcomed) {
            // Not a refusal: the host is still being set up for this game. Come back when told.
            dropLocked();
            m_status = Status::Waiting;
            m_nextAttempt = Clock::now() + std::chrono::milliseconds(msg.retry.delayMs);
            return;
        }
        if (!decoded || !handleLocked(msg, std::move(r.fd))) {
            dropLocked();
            return;
        }
    }
}

bool LinkClient::handleLocked(HostMessage& msg, UniqueFd fd)
{
    if (!m_welcomed) {
        if (msg.type != MsgWelcome || msg.welcome.version != kProtocolVersion)
            return false;
        m_welcomed = true;
        m_status = Status::Connected;
        m_slots.setSlotCount(msg.welcome.slotCount);
        return true;
    }
    switch (msg.type) {
    case MsgSlotAttach:
        // A slot we hold is never replaced by the host; one that is would be a broken host.
        if ((m_pending.present && m_pending.msg.slot == msg.attach.slot) ||
            (m_inUse.present && m_inUse.msg.slot == msg.attach.slot))
            return false;
        return m_slots.attach(msg.attach, std::move(fd));
    case MsgFrameReady:
        if (m_slots.frame(msg.frame) == nullptr)
            return false;
        if ((m_pending.present && m_pending.msg.slot == msg.frame.slot) ||
            (m_inUse.present && m_inUse.msg.slot == msg.frame.slot))
            return false;
        // Newer than the one still waiting: that one will never be shown.
        if (m_pending.present)
            releaseSlotLocked(m_pending.msg);
        m_pending.msg = msg.frame;
        m_pending.present = true;
        m_placement = msg.frame.placement;
        return m_fd.valid();
    case MsgPlacement:
        m_placement = msg.placement.placement;
        return true;
    case MsgVisibility:
        m_visible = msg.visibility.visible != 0;
        return true;
    case MsgHostBye:
        return false;
    default:
        return false;
    }
}

void LinkClient::releaseSlotLocked(const FrameReadyMsg& frame)
{
    SlotReleaseMsg r = makeMessage<SlotReleaseMsg>(MsgSlotRelease);
    r.slot = frame.slot;
    r.generation = frame.generation;
    // A release that does not fit now (socket full) would leave the host a slot short for
    // good; such a host is not reading at all, so start afresh with it.
    if (sendDatagram(m_fd.get(), &r, sizeof(r)) != IoStatus::Ok)
        dropLocked();
}

bool LinkClient::takeFrame(ClientFrame& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_pending.present || !m_fd.valid())
        return false;
    if (m_inUse.present)
        releaseSlotLocked(m_inUse.msg);
    if (!m_fd.valid())
        return false;
    m_inUse = m_pending;
    m_pending.present = false;
    out.pixels = m_slots.frame(m_inUse.msg);
    out.stride = m_inUse.msg.stride;
    out.sequence = m_inUse.msg.sequence;
    out.placement = m_inUse.msg.placement;
    return out.pixels != nullptr;
}

void LinkClient::releaseFrame()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_inUse.present && m_fd.valid())
        releaseSlotLocked(m_inUse.msg);
    m_inUse.present = false;
    if (!m_fd.valid())
        m_slots.clear();
}

LinkClient::Status LinkClient::status() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_status;
}

bool LinkClient::connected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd.valid() && m_welcomed;
}

bool LinkClient::visible() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fd.valid() && m_welcomed && m_visible;
}

Placement LinkClient::placement() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_placement;
}

void LinkClient::disconnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_fd.valid() && m_welcomed) {
        const ByeMsg bye = makeMessage<ByeMsg>(MsgBye);
        sendDatagram(m_fd.get(), &bye, sizeof(bye));
    }
    dropLocked();
    m_status = Status::NoHost;
}

void LinkClient::dropLocked()
{
    if (m_fd.valid())
        m_status = m_welcomed ? Status::NoHost : Status::Refused;
    m_fd.reset();
    m_welcomed = false;
    m_visible = false;
    m_pending.present = false;
    m_placement = Placement{};
    m_queue.clear();
    // Another thread may be reading the frame it took: its mapping goes at releaseFrame().
    if (!m_inUse.present)
        m_slots.clear();
}

} // namespace OvlLink
