// Non-blocking send and receive of one datagram on a SOCK_SEQPACKET Unix socket,
// optionally with descriptors (SCM_RIGHTS). Never raises SIGPIPE.
#pragma once

#include "ovllink/UniqueFd.h"

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace OvlLink {

enum class IoStatus { Ok, WouldBlock, Closed, Failed };

IoStatus sendDatagram(int socketFd, const void* data, size_t size, int fdToPass = -1);

struct Received {
    IoStatus status = IoStatus::Failed;
    size_t size = 0;
    UniqueFd fd;          // the one descriptor that came with it, if any
    size_t fdCount = 0;   // how many came (all but the first are closed at once)
    bool truncated = false;
};
// Descriptors are received close-on-exec; a truncated datagram or control part is reported.
Received receiveDatagram(int socketFd, void* buffer, size_t capacity);

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    bool valid = false;
};
PeerCredentials peerCredentials(int socketFd);

std::string errnoText(int err);

} // namespace OvlLink
