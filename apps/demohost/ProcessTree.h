// The processes a game started: its descendants and its process group, read from /proc.
// A game started through a shell wrapper shows its window from a child of the wrapper,
// and a game the host ends must take every such process with it.
#pragma once

#include <sys/types.h>

#include <vector>

namespace DemoHost {

class ProcessTree {
public:
    // Children, grandchildren and so on of `root` (not `root` itself), zombies left out.
    static std::vector<pid_t> descendants(pid_t root);
    // Live members of the process group `group` (zombies left out).
    static std::vector<pid_t> groupMembers(pid_t group);
    // `root`, its descendants and the members of its process group (when `root` leads
    // one), each once.
    static std::vector<pid_t> gameProcesses(pid_t root);
    // Sends `signalNumber` to the group `root` leads and to every descendant of `root`
    // (some may have left the group); false when no process was found.
    static bool signalAll(pid_t root, int signalNumber);
};

} // namespace DemoHost
