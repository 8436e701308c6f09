// Where the game link's socket lives: a private folder under the user's runtime folder,
// unless ZYN_OVERLAY_SOCKET names the socket for both sides.
#pragma once

#include <string>

namespace OvlLink {

constexpr const char* kSocketEnv = "ZYN_OVERLAY_SOCKET";
constexpr const char* kSocketName = "overlay.sock";

// The socket path both sides use.
std::string defaultSocketPath();

// Makes sure the socket's folder exists, belongs to this user and is closed to everyone else
// (mode 0700). A folder of another user, or a symbolic link, is refused. An overriding path
// gets its folder created the same way when missing; an existing one is used as it is.
bool preparePrivateFolder(const std::string& socketPath, std::string* error);

} // namespace OvlLink
