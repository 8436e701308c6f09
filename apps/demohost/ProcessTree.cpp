// The /proc walk behind the game's process tree.
#include "ProcessTree.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>

namespace DemoHost {

namespace {

// One line of /proc/<pid>/stat reduced to the process, its parent and its process group.
struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    pid_t group;
};

// Every live process: "pid (comm) state ppid pgrp ..."; the name may hold spaces and
// parentheses, so the fields start after the last ')'.
std::vector<ProcessEntry> snapshot()
{
    std::vector<ProcessEntry> entries;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return entries;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only all-digit names are processes; entries such as "self" or "sys" fail the end check.
        if (pid <= 0 || *end != '\0')
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        // A process may exit between readdir and open; it is then just left out. The "e" mode
        // opens the file close-on-exec (a glibc extension).
        FILE* file = std::fopen(path, "re");
        if (!file)
            continue;
        char buffer[1024];
        const size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        // fread does not terminate the buffer, and strrchr and sscanf need a C string.
        buffer[length] = '\0';
        const char* close = std::strrchr(buffer, ')');
        char state = 0;
        long parent = 0, group = 0;
        // Zombie ('Z') and dead ('X') processes are left out, as is any line that does not parse.
        if (!close || std::sscanf(close + 1, " %c %ld %ld", &state, &parent, &group) != 3 || state == 'Z' ||
            state == 'X')
            continue;
        entries.push_back({static_cast<pid_t>(pid), static_cast<pid_t>(parent), static_cast<pid_t>(group)});
    }
    ::closedir(proc);
    return entries;
}

// Depth-first walk with an explicit stack: each parent scans the whole snapshot for its children.
// For example root 10, 11 child of 10 and 12 child of 11 give [11, 12]. The found check keeps each
// pid once and the root check keeps root out even if an entry names a descendant as its parent.
std::vector<pid_t> descendantsIn(const std::vector<ProcessEntry>& entries, pid_t root)
{
    std::vector<pid_t> found;
    std::vector<pid_t> parents{root};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        for (const ProcessEntry& entry : entries) {
            if (entry.parent == parent && entry.pid != root &&
                std::find(found.begin(), found.end(), entry.pid) == found.end()) {
                found.push_back(entry.pid);
                parents.push_back(entry.pid);
            }
        }
    }
    return found;
}

} // namespace

std::vector<pid_t> ProcessTree::descendants(pid_t root)
{
    return descendantsIn(snapshot(), root);
}

std::vector<pid_t> ProcessTree::groupMembers(pid_t group)
{
    std::vector<pid_t> members;
    for (const ProcessEntry& entry : snapshot())
        if (entry.group == group)
            members.push_back(entry.pid);
    return members;
}

std::vector<pid_t> ProcessTree::gameProcesses(pid_t root)
{
    const std::vector<ProcessEntry> entries = snapshot();
    std::vector<pid_t> processes;
    // Root comes first, and only while it is still alive in this snapshot.
    for (const ProcessEntry& entry : entries)
        if (entry.pid == root)
            processes.push_back(root);
    for (const pid_t pid : descendantsIn(entries, root))
        processes.push_back(pid);
    // A group id equal to root means root leads that group; for example a process of group 100
    // that was reparented away from wrapper 100 is still caught here.
    for (const ProcessEntry& entry : entries)
        if (entry.group == root && std::find(processes.begin(), processes.end(), entry.pid) == processes.end())
            processes.push_back(entry.pid);
    return processes;
}

bool ProcessTree::signalAll(pid_t root, int signalNumber)
{
    // kill with pid 0 or a negative pid would signal this process's own group or every process it
    // may signal, so such roots are refused.
    if (root <= 0)
        return false;
    // The descendants first, read before the group's signal can change the tree.
    const std::vector<pid_t> below = descendants(root);
    // The negative pid addresses the whole group root leads; it fails when there is no such group.
    bool any = ::kill(-root, signalNumber) == 0;
    // Root is signalled on its own as it may not lead a group.
    if (::kill(root, signalNumber) == 0)
        any = true;
    for (const pid_t pid : below)
        if (::kill(pid, signalNumber) == 0)
            any = true;
    return any;
}

} // namespace DemoHost
