// Datagram I/O for the game link.
#include "ovllink/SeqPacket.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/uio.h>

namespace OvlLink {
namespace {

constexpr size_t kMaxFdsPerMessage = 4; // room to see (and close) a peer that sends more than one

// Maps errno to the three outcomes callers handle: full socket, peer gone, anything else.
IoStatus statusFromErrno(int err)
{
    if (err == EAGAIN || err == EWOULDBLOCK)
        return IoStatus::WouldBlock;
    if (err == EPIPE || err == ECONNRESET || err == ENOTCONN)
        return IoStatus::Closed;
    return IoStatus::Failed;
}

} // namespace

// Sends one whole datagram without blocking, passing fdToPass as SCM_RIGHTS when it is 0 or more;
// the caller keeps its own descriptor, the receiver gets a duplicate.
IoStatus sendDatagram(int socketFd, const void* data, size_t size, int fdToPass)
{
    iovec iov{const_cast<void*>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
    if (fdToPass >= 0) {
        std::memset(control, 0, sizeof(control));
        msg.msg_control = control;
        msg.msg_controllen = sizeof(control);
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(cm), &fdToPass, sizeof(int));
    }
    for (;;) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE, reported as Closed, instead of a SIGPIPE.
        const ssize_t n = ::sendmsg(socketFd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(size))
            return IoStatus::Ok;
        if (n >= 0)
            return IoStatus::Failed; // a seqpacket send is all or nothing
        if (errno == EINTR)
            continue;
        return statusFromErrno(errno);
    }
}

// Reads one datagram without blocking. Only the first received descriptor is kept in r.fd and the
// rest are closed, but fdCount counts them all so decoders can reject the message.
Received receiveDatagram(int socketFd, void* buffer, size_t capacity)
{
    Received r;
    iovec iov{buffer, capacity};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxFdsPerMessage)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t n;
    do {
        n = ::recvmsg(socketFd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        r.status = statusFromErrno(errno);
        return r;
    }
    // Take ownership of every descriptor first, so none leaks whatever happens next.
    for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm != nullptr; cm = CMSG_NXTHDR(&msg, cm)) {
        // Headers too short to hold a descriptor are skipped; the division drops any trailing
        // partial int.
        if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS || cm->cmsg_len < CMSG_LEN(0))
            continue;
        const size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof(int));
            if (r.fdCount++ == 0)
                r.fd.reset(fd);
            else
                ::close(fd);
        }
    }
    if (n == 0 && r.fdCount == 0) {
        r.status = IoStatus::Closed; // orderly shutdown (seqpacket has no empty datagrams of ours)
        return r;
    }
    // MSG_CTRUNC means the kernel discarded descriptors for lack of control room; readPeer treats
    // either flag as a malformed message.
    r.truncated = (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    r.size = static_cast<size_t>(n);
    r.status = IoStatus::Ok;
    return r;
}

// valid is set only when SO_PEERCRED succeeds with a full ucred; the values are those recorded
// when the peer connected.
PeerCredentials peerCredentials(int socketFd)
{
    PeerCredentials pc;
    ucred cred{};
    socklen_t len = sizeof(cred);
    if (::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof(cred)) {
        pc.pid = cred.pid;
        pc.uid = cred.uid;
        pc.valid = true;
    }
    return pc;
}

std::string errnoText(int err)
{
    char buf[128];
    // GNU strerror_r returns the text, which may or may not be in buf.
    return std::string(::strerror_r(err, buf, sizeof(buf)));
}

} // namespace OvlLink
