// Process handles as pidfds: open, duplicate, close and read back the process id.
#include "platform/WinApi.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif

namespace {

// Only INVALID_HANDLE_VALUE, which GetCurrentProcess returns, counts as the pseudo-handle for this
// process.
bool isPseudoHandle(HANDLE h)
{
    return h == INVALID_HANDLE_VALUE;
}

// ESRCH, meaning no such process, is reported as a bad parameter, in the same way as an unusable
// process id.
DWORD errorFromErrno(int error)
{
    switch (error) {
    case ESRCH:
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EPERM:
    case EACCES: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EMFILE:
    case ENFILE:
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
    }
}

// Descriptors 0..2 would turn into handles that read as null or stdio; keep pidfds above.
int moveAboveStdio(int fd, bool inheritable)
{
    // pidfd_open returns a close-on-exec descriptor, so an inheritable handle clears FD_CLOEXEC. A
    // descriptor from 0 to 2 is duplicated to 3 or above and the original is closed.
    if (fd > 2) {
        if (inheritable) {
            const int fdFlags = fcntl(fd, F_GETFD);
            if (fdFlags >= 0)
                fcntl(fd, F_SETFD, fdFlags & ~FD_CLOEXEC);
        }
        return fd;
    }
    const int moved = fcntl(fd, inheritable ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
    // errno is saved across the close, so the caller sees the error from the duplication and not
    // from the close.
    const int savedErrno = errno;
    close(fd);
    errno = savedErrno;
    return moved;
}

int openPidfd(pid_t pid, bool inheritable)
{
    // syscall returns -1 with errno set, and OpenProcess maps that errno.
    const long fd = syscall(SYS_pidfd_open, pid, 0);  // always close-on-exec
    if (fd < 0)
        return -1;
    return moveAboveStdio(static_cast<int>(fd), inheritable);
}

// The pid a pidfd refers to: the "Pid:" line of its fdinfo; -1 once the process is gone.
long pidOfDescriptor(int fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", fd);
    // The "e" mode opens the fdinfo file close-on-exec, a glibc extension.
    FILE* file = std::fopen(path, "re");
    if (!file)
        return 0;
    long pid = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "Pid:", 4) == 0) {
            // Parses the number after the "Pid:" label; strtol skips the leading whitespace.
            pid = std::strtol(line + 4, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return pid;
}

// Besides the pseudo-handle, a pidfd opened on this process's own pid counts, because its fdinfo
// pid is compared with getpid.
bool namesCurrentProcess(HANDLE process)
{
    if (isPseudoHandle(process))
        return true;
    if (!process)
        return false;
    return pidOfDescriptor(fdFromHandle(process)) == static_cast<long>(getpid());
}

} // namespace

HANDLE GetCurrentProcess()
{
    return INVALID_HANDLE_VALUE;
}

DWORD GetCurrentProcessId()
{
    return static_cast<DWORD>(getpid());
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    // 0 and ids that do not fit a positive 32-bit pid are rejected before the syscall.
    if (processId == 0 || processId > static_cast<DWORD>(INT32_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int fd = openPidfd(static_cast<pid_t>(processId), inheritHandle != FALSE);
    if (fd < 0) {
        SetLastError(errorFromErrno(errno));
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    return handleFromFd(fd);
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options)
{
    // Handles only live in this process: both sides must name it.
    if (!namesCurrentProcess(sourceProcess) || !namesCurrentProcess(targetProcess)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const bool inheritable = inheritHandle != FALSE;
    const bool closeSource = (options & DUPLICATE_CLOSE_SOURCE) != 0;
    // Duplicating the pseudo-handle opens a real pidfd on this process. DUPLICATE_CLOSE_SOURCE has
    // nothing to close here.
    if (isPseudoHandle(sourceHandle)) {
        if (!targetHandle) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const int fd = openPidfd(getpid(), inheritable);
        if (fd < 0) {
            SetLastError(errorFromErrno(errno));
            return FALSE;
        }
        *targetHandle = handleFromFd(fd);
        return TRUE;
    }
    if (!sourceHandle) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const int sourceFd = fdFromHandle(sourceHandle);
    if (!targetHandle) {
        // Windows allows closing the source without a target.
        if (closeSource && close(sourceFd) == 0)
            return TRUE;
        // A failed close reports an invalid handle, and a missing target without
        // DUPLICATE_CLOSE_SOURCE reports an invalid parameter.
        SetLastError(closeSource ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A minimum of 3 keeps the duplicate above stdio, as moveAboveStdio does. The descriptor is
    // close-on-exec unless inheritance was asked for.
    const int fd = fcntl(sourceFd, inheritable ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
    // The errno from fcntl is kept before the close can overwrite it.
    const int savedErrno = errno;
    if (closeSource)
        close(sourceFd);  // the source is closed even when the duplicate fails
    if (fd < 0) {
        SetLastError(errorFromErrno(savedErrno));
        return FALSE;
    }
    *targetHandle = handleFromFd(fd);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    // Closing the pseudo-handle succeeds without touching any descriptor.
    if (isPseudoHandle(handle))
        return TRUE;
    if (!handle || close(fdFromHandle(handle)) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// A null handle, an unreadable fdinfo or a pid that is not positive returns 0 with
// ERROR_INVALID_HANDLE.
DWORD GetProcessId(HANDLE process)
{
    if (isPseudoHandle(process))
        return static_cast<DWORD>(getpid());
    const long pid = process ? pidOfDescriptor(fdFromHandle(process)) : 0;
    if (pid <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return static_cast<DWORD>(pid);
}
