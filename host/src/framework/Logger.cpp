// The host logger: formatted lines go to the log file in the user's state folder, to
// optional stderr echo and to registered sinks (tests read the log through those).
#include "host/Logger.h"

#include "LogFormatter.h"

#include <QString>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace Logger {

namespace {

// file, fileTried and path are guarded by fileLock. sinks and nextSinkId are guarded by sinkLock.
struct LogState {
    std::mutex fileLock;
    FILE* file = nullptr;
    bool fileTried = false;
    std::string path;

    // Recursive: a sink that logs must not deadlock itself.
    std::recursive_mutex sinkLock;
    std::map<int, Sink> sinks;
    // Ids start at 1 and only increase, so an id handed out is not handed out again to a later
    // sink.
    int nextSinkId = 1;

    // Atomic, so setEchoToStderr needs no lock while write() reads the flag.
    std::atomic<bool> echo{false};
};

LogState& state()
{
    // Never destroyed: modules may still log from their static destructors.
    static LogState* instance = [] {
        auto* s = new LogState;
        const char* env = std::getenv("ZYN_LOG_STDERR");
        // Echo is on only when the variable is exactly "1".
        s->echo = env && std::string(env) == "1";
        return s;
    }();
    return *instance;
}

bool makeFolder(const std::string& folder)
{
    // mkdir -p with private folders for the parts we create.
    for (size_t i = 1; i <= folder.size(); ++i) {
        // i starts at 1 so that a leading '/' yields no empty prefix. For "/a/b", mkdir runs on
        // "/a" and then "/a/b". Folders that already exist are accepted and their modes are left
        // as they are.
        if (i == folder.size() || folder[i] == '/') {
            const std::string part = folder.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

std::string computeLogPath()
{
    std::string base;
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    // XDG_STATE_HOME is used only when it is an absolute path. Without it and without HOME the
    // path is empty and no file is written.
    if (stateHome && stateHome[0] == '/') {
        base = stateHome;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return {};
        base = std::string(home) + "/.local/state";
    }
    return base + "/zynoverlay/host.log";
}

std::string timestamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    // Milliseconds since the epoch modulo 1000. For example, 1234567 ms gives 567, shown as
    // ".567".
    const long millis = static_cast<long>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm local {};
    localtime_r(&seconds, &local);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
    return text;
}

void openFileLocked(LogState& s)
{
    // Opening is attempted once per process. After a failure, lines go only to the stderr echo and
    // to the sinks.
    if (s.fileTried)
        return;
    s.fileTried = true;
    s.path = computeLogPath();
    if (s.path.empty())
        return;
    const std::string folder = s.path.substr(0, s.path.rfind('/'));
    if (!makeFolder(folder))
        return;
    // "a" appends to an existing log. The glibc 'e' flag opens the file close-on-exec.
    s.file = std::fopen(s.path.c_str(), "ae");
}

void write(int level, const std::string& module, const std::string& text)
{
    LogState& s = state();
    // The line is built before any lock is taken, so formatting never holds fileLock.
    const std::string line = timestamp() + " L" + std::to_string(level) + " [" + module + "] " + text + "\n";
    {
        std::lock_guard<std::mutex> guard(s.fileLock);
        openFileLocked(s);
        if (s.file) {
            std::fputs(line.c_str(), s.file);
            // Flushing each line keeps the file complete up to the last line if the process dies.
            std::fflush(s.file);
        }
    }
    if (s.echo)
        std::fprintf(stderr, "%s", line.c_str());
    // Sinks run after fileLock is released. A sink that logs re-enters write(), takes fileLock
    // afresh and re-takes the recursive sinkLock.
    std::lock_guard<std::recursive_mutex> guard(s.sinkLock);
    for (auto& entry : s.sinks)
        entry.second(level, module, text);
}

} // namespace

void LogW(int level, const wchar_t* module, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    // The arguments are consumed by the formatter before va_end.
    const std::string text = ZynHost::formatWide(format, args);
    va_end(args);
    // A null module gives empty brackets in the line.
    write(level, module ? QString::fromWCharArray(module).toStdString() : std::string(), text);
}

void LogA(int level, const char* module, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = ZynHost::formatNarrow(format, args);
    va_end(args);
    write(level, module ? module : "", text);
}

int addSink(Sink sink)
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.sinkLock);
    const int id = s.nextSinkId++;
    s.sinks.emplace(id, std::move(sink));
    return id;
}

void removeSink(int id)
{
    LogState& s = state();
    std::lock_guard<std::recursive_mutex> guard(s.sinkLock);
    s.sinks.erase(id);
}

void setEchoToStderr(bool echo)
{
    state().echo = echo;
}

std::string logFilePath()
{
    LogState& s = state();
    std::lock_guard<std::mutex> guard(s.fileLock);
    // Opening first means the path is known even before anything has been logged. It is empty when
    // no path could be computed.
    openFileLocked(s);
    return s.path;
}

} // namespace Logger
