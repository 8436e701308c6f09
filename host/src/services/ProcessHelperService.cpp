// Starting programs for the overlay SDK: posix_spawn with an argument vector and a
// working folder, so nothing in the parameters can reach a shell.
#include "ProcessHelperService.h"

#include "host/StringHelper.h"
#include "platform/WinApi.h"

#include <cerrno>
#include <climits>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <system_error>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ZynHost {

namespace {

std::mutex runningLock;
std::set<DWORD>& runningSet()
{
    static std::set<DWORD>* running = new std::set<DWORD>();  // outlives the reapers at exit
    return *running;
}

DWORD errorFromSpawn(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INVALID_PARAMETER;
    }
}

std::string absoluteFromCurrentFolder(const std::string& path)
{
    // Resolved against our folder, not the child's working folder, as on Windows.
    if (path.empty() || path.front() == '/')
        return path;
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

} // namespace

std::vector<std::wstring> ProcessHelperService::splitParameters(const std::wstring& parameters)
{
    std::vector<std::wstring> arguments;
    std::wstring current;
    bool inArgument = false;
    bool quoted = false;
    const size_t length = parameters.size();
    for (size_t i = 0; i < length;) {
        const wchar_t c = parameters[i];
        if (!quoted && (c == L' ' || c == L'\t')) {
            if (inArgument) {
                arguments.push_back(current);
                current.clear();
                inArgument = false;
            }
            ++i;
            continue;
        }
        inArgument = true;
        if (c == L'\\') {
            size_t backslashes = 0;
            while (i < length && parameters[i] == L'\\') {
                ++backslashes;
                ++i;
            }
            if (i < length && parameters[i] == L'"') {
                current.append(backslashes / 2, L'\\');
                if (backslashes % 2 == 1) {
                    current.push_back(L'"');
                    ++i;
                }
                // An even count leaves the quote to act as a delimiter below.
            } else {
                current.append(backslashes, L'\\');
            }
            continue;
        }
        if (c == L'"') {
            if (quoted && i + 1 < length && parameters[i + 1] == L'"') {
                current.push_back(L'"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    if (inArgument)
        arguments.push_back(current);
    return arguments;
}

bool ProcessHelperService::createProcess(const wchar_t* application, const wchar_t* parameters,
                                         const wchar_t* workingFolder, DWORD createFlags,
                                         LPPROCESS_INFORMATION processInfo, bool track)
{
    if (!application || !*application || !processInfo) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::string program = absoluteFromCurrentFolder(StringHelper::WtoUTF8(application));
    std::vector<std::string> argumentTexts{program};
    for (const std::wstring& argument : splitParameters(parameters ? parameters : L""))
        argumentTexts.push_back(StringHelper::WtoUTF8(argument));
    std::vector<char*> argv;
    for (std::string& text : argumentTexts)
        argv.push_back(&text[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string folder = workingFolder ? StringHelper::WtoUTF8(workingFolder) : std::string();
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    // posix_spawn reports a failed chdir or exec as its result, so a bad path is an error
    // here rather than a child that exits at once.
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        SetLastError(errorFromSpawn(error));
        return false;
    }

    // The pidfd is opened before anything can reap the child, so it names this process.
    HANDLE handle = ::OpenProcess(PROCESS_ALL_ACCESS, FALSE, static_cast<DWORD>(pid));
    const DWORD openError = GetLastError();
    const DWORD processId = static_cast<DWORD>(pid);
    // A child the caller cannot hold or see go is not left running behind a failure.
    if (!handle)
        kill(pid, SIGKILL);
    else if (track) {
        std::lock_guard<std::mutex> guard(runningLock);
        runningSet().insert(processId);
    }
    // Nobody else waits for our children: reap each one so that none stays a zombie.
    try {
        std::thread([pid, processId] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            std::lock_guard<std::mutex> guard(runningLock);
            runningSet().erase(processId);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child still runs and is reaped when we exit.
        std::lock_guard<std::mutex> guard(runningLock);
        runningSet().erase(processId);
    }

    if (!handle) {
        SetLastError(openError);
        return false;
    }
    processInfo->hProcess = handle;
    processInfo->hThread = nullptr;
    processInfo->dwProcessId = processId;
    processInfo->dwThreadId = 0;
    SetLastError(ERROR_SUCCESS);
    return true;
}

std::vector<DWORD> ProcessHelperService::runningProcesses()
{
    std::lock_guard<std::mutex> guard(runningLock);
    return std::vector<DWORD>(runningSet().begin(), runningSet().end());
}

} // namespace ZynHost
