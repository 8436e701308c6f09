// The game side of the game link.
#include "ovllink/LinkClient.h"

#include "ovllink/SeqPacket.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace OvlLink {
namespace {
// Bounds the input queue. Once it is full, sendInput drops the message and returns false.
constexpr size_t kMaxQueuedInput = 512;
// Caps how many datagrams one pump() reads, so a busy host cannot keep the caller inside pump.
constexpr int kMaxMessagesPerPump = 256;
} // namespace

LinkClient::LinkClient(std::string socketPath, Clock::duration retryInterval)
    : path(std::move(socketPath)), retryPeriod(retryInterval)
{
}

// Sends a bye when welcomed, then drops the socket.
LinkClient::~LinkClient() { disconnect(); }

void LinkClient::pump()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!socketFd.valid()) {
        const Clock::time_point now = Clock::now();
        // No reconnect while a frame is taken: a new welcome calls setSlotCount, which would drop
        // the mapping the caller is still reading.
        if (now < nextAttempt || inUse.present)
            return;
        tryConnectLocked(now);
        if (!socketFd.valid())
            return;
    }
    readLocked();
    flushQueueLocked();
}

void LinkClient::tryConnectLocked(Clock::time_point now)
{
    // Set before any early return, so every failure waits a full retryPeriod. A retry message from
    // the host overrides it later.
    nextAttempt = now + retryPeriod;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL. A path that is too long makes no attempt and
    // leaves linkStatus as it was.
    if (path.empty() || path.size() >= sizeof(addr.sun_path))
        return;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    // A Unix connect never waits for the peer: it succeeds, or fails at once (EAGAIN when the
    // backlog is full), so a frame is never held up here.
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        linkStatus = Status::NoHost;
        return;
    }
    // Only a host of our own user gets our input.
    const PeerCredentials cred = peerCredentials(fd.get());
    if (!cred.valid || cred.uid != ::getuid()) {
        linkStatus = Status::NoHost;
        return;
    }
    socketFd = std::move(fd);
    HelloMsg hello = makeMessage<HelloMsg>(MsgHello);
    hello.magic = kMagic;
    hello.version = kProtocolVersion;
    // If the hello cannot go out, the window and cannot-draw messages are skipped.
    if (!sendLocked(&hello, sizeof(hello)))
        return;
    sendWindowLocked();
    // sendWindowLocked may have dropped the connection on a send error.
    if (socketFd.valid())
        sendCannotDrawLocked();
}

void LinkClient::setWindow(uint64_t window, int width, int height)
{
    std::lock_guard<std::mutex> guard(lock);
    // Repeating the same values sends nothing.
    if (window == gameWindow && width == gameWidth && height == gameHeight)
        return;
    gameWindow = window;
    gameWidth = width;
    gameHeight = height;
    if (socketFd.valid())
        sendWindowLocked();
}

void LinkClient::sendWindowLocked()
{
    // Window 0 counts as not set yet, so nothing is sent.
    if (gameWindow == 0)
        return;
    WindowInfoMsg w = makeMessage<WindowInfoMsg>(MsgWindowInfo);
    w.window = gameWindow;
    w.width = gameWidth;
    w.height = gameHeight;
    sendLocked(&w, sizeof(w));
}

void LinkClient::setCannotDraw(uint32_t reason)
{
    std::lock_guard<std::mutex> guard(lock);
    if (reason == cannotDraw)
        return;
    cannotDraw = reason;
    if (socketFd.valid())
        sendCannotDrawLocked();
}

void LinkClient::sendCannotDrawLocked()
{
    // Nothing is sent while the reason is 0.
    if (cannotDraw == 0)
        return;
    CannotDrawMsg m = makeMessage<CannotDrawMsg>(MsgCannotDraw);
    m.reason = cannotDraw;
    sendLocked(&m, sizeof(m));
}

bool LinkClient::sendInput(uint32_t message, uint32_t flags, uint64_t wParam, int64_t lParam)
{
    std::lock_guard<std::mutex> guard(lock);
    // Before the welcome, input is neither sent nor queued.
    if (!socketFd.valid() || !welcomed)
        return false;
    InputMsg in = makeMessage<InputMsg>(MsgInput);
    in.message = message;
    in.flags = flags;
    in.wParam = wParam;
    in.lParam = lParam;
    // Sends directly only when nothing is queued, so messages reach the host in call order.
    // Otherwise the message goes behind the queued ones.
    if (queue.empty()) {
        const IoStatus st = sendDatagram(socketFd.get(), &in, sizeof(in));
        if (st == IoStatus::Ok)
            return true;
        if (st != IoStatus::WouldBlock) {
            dropLocked();
            return false;
        }
    }
    if (queue.size() >= kMaxQueuedInput)
        return false; // the host has stopped reading; the game goes on regardless
    queue.push_back(in);
    return true;
}

void LinkClient::flushQueueLocked()
{
    // Pops a message only after it went out. WouldBlock keeps the rest queued for the next pump.
    while (socketFd.valid() && !queue.empty()) {
        const IoStatus st = sendDatagram(socketFd.get(), &queue.front(), sizeof(InputMsg));
        if (st == IoStatus::WouldBlock)
            return;
        if (st != IoStatus::Ok) {
            dropLocked();
            return;
        }
        queue.pop_front();
    }
}

bool LinkClient::sendLocked(const void* data, size_t size)
{
    const IoStatus st = sendDatagram(socketFd.get(), data, size);
    if (st == IoStatus::Ok)
        return true;
    // On WouldBlock the connection stays, but this message is lost.
    if (st != IoStatus::WouldBlock)
        dropLocked();
    return false;
}

void LinkClient::readLocked()
{
    for (int i = 0; i < kMaxMessagesPerPump && socketFd.valid(); ++i) {
        // Sized for the largest message and aligned for the decoder's reads.
        alignas(8) uint8_t buffer[kMaxMessageSize];
        Received r = receiveDatagram(socketFd.get(), buffer, sizeof(buffer));
        if (r.status == IoStatus::WouldBlock)
            return;
        HostMessage msg;
        const bool decoded =
            r.status == IoStatus::Ok && !r.truncated && decodeHostMessage(buffer, r.size, r.fdCount, msg);
        // A retry counts only before the welcome. Afterwards handleLocked rejects it and the link
        // is dropped.
        if (decoded && msg.type == MsgRetry && !welcomed) {
            // Not a refusal: the host is still being set up for this game. Come back when told.
            dropLocked();
            linkStatus = Status::Waiting;
            nextAttempt = Clock::now() + std::chrono::milliseconds(msg.retry.delayMs);
            return;
        }
        // The descriptor is passed by value, so one that came with any message other than an
        // attach is closed when handleLocked returns.
        if (!decoded || !handleLocked(msg, std::move(r.fd))) {
            dropLocked();
            return;
        }
    }
}

bool LinkClient::handleLocked(HostMessage& msg, UniqueFd fd)
{
    if (!welcomed) {
        // The first message must be a welcome with exactly this protocol version. Anything else
        // drops the link, with status Refused.
        if (msg.type != MsgWelcome || msg.welcome.version != kProtocolVersion)
            return false;
        welcomed = true;
        linkStatus = Status::Connected;
        slotMappings.setSlotCount(msg.welcome.slotCount);
        return true;
    }
    switch (msg.type) {
    case MsgSlotAttach:
        // A slot we hold is never replaced by the host; one that is would be a broken host.
        if ((pending.present && pending.msg.slot == msg.attach.slot) ||
            (inUse.present && inUse.msg.slot == msg.attach.slot))
            return false;
        return slotMappings.attach(msg.attach, std::move(fd));
    case MsgFrameReady:
        // The frame must fit inside a mapped slot of the same generation it names.
        if (slotMappings.frame(msg.frame) == nullptr)
            return false;
        if ((pending.present && pending.msg.slot == msg.frame.slot) ||
            (inUse.present && inUse.msg.slot == msg.frame.slot))
            return false;
        // Newer than the one still waiting: that one will never be shown.
        if (pending.present)
            releaseSlotLocked(pending.msg);
        pending.msg = msg.frame;
        pending.present = true;
        panelPlacement = msg.frame.placement;
        return socketFd.valid();
    case MsgPlacement:
        panelPlacement = msg.placement.placement;
        return true;
    case MsgVisibility:
        panelVisible = msg.visibility.visible != 0;
        return true;
    case MsgHostBye:
        // The host leaving ends the link. The caller drops the connection.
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
    if (sendDatagram(socketFd.get(), &r, sizeof(r)) != IoStatus::Ok)
        dropLocked();
}

bool LinkClient::takeFrame(ClientFrame& out)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!pending.present || !socketFd.valid())
        return false;
    // The previously taken frame's slot goes back to the host here, so its pixels must not be read
    // after this call.
    if (inUse.present)
        releaseSlotLocked(inUse.msg);
    // The release above may have dropped the connection.
    if (!socketFd.valid())
        return false;
    inUse = pending;
    pending.present = false;
    out.pixels = slotMappings.frame(inUse.msg);
    out.stride = inUse.msg.stride;
    out.sequence = inUse.msg.sequence;
    out.placement = inUse.msg.placement;
    // inUse is set even when pixels is null. The next take or releaseFrame gives its slot back.
    return out.pixels != nullptr;
}

void LinkClient::releaseFrame()
{
    std::lock_guard<std::mutex> guard(lock);
    if (inUse.present && socketFd.valid())
        releaseSlotLocked(inUse.msg);
    inUse.present = false;
    // Finishes the clear that dropLocked deferred while this frame was in use.
    if (!socketFd.valid())
        slotMappings.clear();
}

LinkClient::Status LinkClient::status() const
{
    std::lock_guard<std::mutex> guard(lock);
    return linkStatus;
}

bool LinkClient::connected() const
{
    std::lock_guard<std::mutex> guard(lock);
    return socketFd.valid() && welcomed;
}

bool LinkClient::visible() const
{
    std::lock_guard<std::mutex> guard(lock);
    return socketFd.valid() && welcomed && panelVisible;
}

Placement LinkClient::placement() const
{
    std::lock_guard<std::mutex> guard(lock);
    return panelPlacement;
}

void LinkClient::disconnect()
{
    std::lock_guard<std::mutex> guard(lock);
    if (socketFd.valid() && welcomed) {
        const ByeMsg bye = makeMessage<ByeMsg>(MsgBye);
        sendDatagram(socketFd.get(), &bye, sizeof(bye));
    }
    dropLocked();
    // A deliberate disconnect always reads as NoHost, never Refused.
    linkStatus = Status::NoHost;
}

void LinkClient::dropLocked()
{
    // A drop before the welcome reads as Refused, after it as NoHost. A retry then overrides this
    // with Waiting.
    if (socketFd.valid())
        linkStatus = welcomed ? Status::NoHost : Status::Refused;
    socketFd.reset();
    welcomed = false;
    panelVisible = false;
    pending.present = false;
    panelPlacement = Placement{};
    queue.clear();
    // Another thread may be reading the frame it took: its mapping goes at releaseFrame().
    if (!inUse.present)
        slotMappings.clear();
}

} // namespace OvlLink
