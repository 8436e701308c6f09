// Socket path and its private folder.
#include "ovllink/SocketPath.h"

#include "ovllink/SeqPacket.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace OvlLink {
namespace {

// XDG_RUNTIME_DIR counts only when absolute; otherwise a per-user folder under /tmp named by uid.
std::string privateFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/')
        return std::string(runtime) + "/zynoverlay";
    return "/tmp/zynoverlay-" + std::to_string(::getuid());
}

// Examples: "/a/b.sock" gives "/a", "/b.sock" gives "/", "b.sock" gives ".".
std::string parentOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Always false, so callers can return it directly.
bool fail(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
    return false;
}

} // namespace

std::string defaultSocketPath()
{
    // An empty value counts as unset.
    const char* overridePath = std::getenv(kSocketEnv);
    if (overridePath != nullptr && overridePath[0] != '\0')
        return overridePath;
    return privateFolder() + "/" + kSocketName;
}

bool preparePrivateFolder(const std::string& socketPath, std::string* error)
{
    const std::string folder = parentOf(socketPath);
    // Makes only the last folder, with mode 0700; an existing one is accepted and checked below.
    const bool created = ::mkdir(folder.c_str(), 0700) == 0;
    if (!created && errno != EEXIST)
        return fail(error, "cannot create " + folder + ": " + errnoText(errno));
    struct stat st{};
    // lstat, so a symlink in the folder's place fails the folder check instead of being followed.
    if (::lstat(folder.c_str(), &st) != 0)
        return fail(error, "cannot inspect " + folder + ": " + errnoText(errno));
    if (!S_ISDIR(st.st_mode))
        return fail(error, folder + " is not a folder");
    const bool overridden = std::getenv(kSocketEnv) != nullptr && std::getenv(kSocketEnv)[0] != '\0';
    // A folder the caller chose that already existed is used as it is, with no owner or mode
    // check.
    if (overridden && !created)
        return true;
    // /tmp is shared: someone else may have made the folder first to catch our games.
    if (st.st_uid != ::getuid())
        return fail(error, folder + " belongs to another user");
    // Permissions are changed only when they differ from 0700.
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        return fail(error, "cannot make " + folder + " private: " + errnoText(errno));
    return true;
}

} // namespace OvlLink
