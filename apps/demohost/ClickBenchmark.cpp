// The click benchmark: the handler's time is taken on the UI thread inside the button's
// signal (a direct connection), the click's right before XTest sends it. The processor
// benchmark reads each thread's run time from /proc between two moments of an idle event loop.
#include "ClickBenchmark.h"

#include "GameSession.h"
#include "OverlayProbe.h"
#include "ScenarioRunner.h"
#include "ShutdownSignals.h"

#include <QCoreApplication>
#include <QImage>
#include <QMetaMethod>
#include <QTimer>
#include <QWidget>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace DemoHost {

namespace {

// Upper bound in milliseconds on waiting for the handler; a click not handled by then counts as
// missed.
constexpr int kHandlerTimeoutMs = 2000;
// Between clicks the game, the SDK and the plugin settle (echo of the host, next frame).
constexpr int kSettleMs = 15;

// run subtracts input.lastSendNanos() from this value, so both readings have to come from the same
// clock.
int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Nearest rank: rank = ceil(fraction × n), index = rank - 1, clamped to the last sample. For 10
// samples, 0.99 gives rank ceil(9.9) = 10, index 9 (the maximum), and 0.5 gives rank 5, index 4.
// An empty vector gives 0.
double ClickBenchmark::percentile(const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0.0;
    const double rank = std::ceil(fraction * static_cast<double>(sorted.size()));
    // A fraction of 0 gives rank 0, which maps to the first sample rather than an index of -1.
    const size_t index = rank < 1.0 ? 0 : static_cast<size_t>(rank) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

// Takes the samples by value and sorts its copy so that percentiles, min and max can be read by
// position. With no samples, only clicks and missed are set and the times stay 0.
ClickBenchmark::Result ClickBenchmark::summarise(std::vector<double> samplesMs, int missed)
{
    Result result;
    std::sort(samplesMs.begin(), samplesMs.end());
    result.clicks = static_cast<int>(samplesMs.size());
    result.missed = missed;
    if (samplesMs.empty())
        return result;
    result.medianMs = percentile(samplesMs, 0.5);
    result.p99Ms = percentile(samplesMs, 0.99);
    result.minMs = samplesMs.front();
    result.maxMs = samplesMs.back();
    return result;
}

ClickBenchmark::ClickBenchmark(GameSession& session, QObject* parent) : QObject(parent), session(session) {}

// Keeps only the first buttonClicked of each click, since run resets handledAt to 0 before each
// press. The direct connection runs this on the emitting thread at emission time.
void ClickBenchmark::onButtonClicked()
{
    if (handledAt == 0)
        handledAt = nowNanos();
}

// Finds the control, connects the companions' signal, then presses and releases the control's
// centre `clicks` times, timing each handler. Returns false when the control or the companions are
// missing, or when no click was handled.
bool ClickBenchmark::run(const char* objectName, int clicks, Result& result, QString* error)
{
    const PanelView view = session.panel();
    const QRect target = OverlayProbe::controlInGame(view, objectName);
    if (target.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 is not on the panel").arg(QLatin1String(objectName));
        return false;
    }
    // The companion of the button is a child of the window whose target is that button;
    // the plugin's classes are not linked here, so the signal is found by its name.
    QWidget* button = view.window->findChild<QWidget*>(QLatin1String(objectName));
    int connected = 0;
    // Every companion of that class is connected, not only the one for this button, so a handler
    // run by any companion sets handledAt.
    for (QWidget* companion : view.window->findChildren<QWidget*>()) {
        if (qstrcmp(companion->metaObject()->className(), "ZynOverlay::InteractiveButton") != 0)
            continue;
        // The string-based connect returns false when the signal does not exist, and such widgets
        // are not counted.
        if (connect(companion, SIGNAL(buttonClicked(bool)), this, SLOT(onButtonClicked()), Qt::DirectConnection))
            ++connected;
    }
    if (connected == 0 || !button) {
        if (error)
            *error = QStringLiteral("no button companions found in the overlay window");
        return false;
    }

    XInputDriver& input = session.input();
    // The pointer is moved once before the loop, so each press lands with no motion in between.
    input.moveTo(target.center());
    std::vector<double> samples;
    int missed = 0;
    // Sampled before the first click, so wake-ups cover the whole loop, pauses included.
    const HostCpuBenchmark::ThreadTimes before = HostCpuBenchmark::sampleThreads();
    // Stops early on a shutdown request; the result then covers only the clicks done so far.
    for (int i = 0; i < clicks && !ShutdownSignals::requested(); ++i) {
        handledAt = 0;
        input.press(target.center());
        // Read right after the press, so each sample starts when the click was sent.
        const int64_t sentAt = input.lastSendNanos();
        const bool handled = ScenarioRunner::waitUntil([this] { return handledAt != 0; }, kHandlerTimeoutMs);
        // The release follows whether or not the handler ran, so the button is not left held into
        // the next click.
        input.release(target.center());
        if (handled)
            samples.push_back(static_cast<double>(handledAt - sentAt) / 1e6);
        else
            ++missed;
        ScenarioRunner::pause(kSettleMs);
    }
    // Drops all of this object's connections from every child, so a later run starts with none.
    for (QWidget* companion : view.window->findChildren<QWidget*>())
        disconnect(companion, nullptr, this, nullptr);
    const HostCpuBenchmark::ThreadTimes after = HostCpuBenchmark::sampleThreads();
    result = summarise(std::move(samples), missed);
    for (const auto& entry : after) {
        auto earlier = before.find(entry.first);
        // A thread missing from the first sample counts from zero.
        const uint64_t wakeups = entry.second.wakeups - (earlier != before.end() ? earlier->second.wakeups : 0);
        // The UI thread's id equals the process id, so it is reported as "ui" rather than by its
        // name. Threads that share a name add up in one map entry.
        const std::string name = entry.first == getpid() ? std::string("ui") : entry.second.name;
        // Divides by handled clicks, not attempted ones: 30 wake-ups over 10 handled clicks gives
        // 3.
        if (result.clicks > 0 && wakeups > 0)
            result.wakeupsPerClick[name] += static_cast<double>(wakeups) / result.clicks;
    }
    return result.clicks > 0;
}

namespace {

// A thread's run time in seconds: the scheduler's nanoseconds, or else the clock ticks of stat.
bool readThreadSeconds(const char* folder, double& seconds)
{
    char path[128];
    std::snprintf(path, sizeof(path), "%s/schedstat", folder);
    // The first field of schedstat is the time spent on the CPU in nanoseconds. If the file cannot
    // be opened or parsed, the tick counts in stat are used instead.
    if (FILE* file = std::fopen(path, "r")) {
        unsigned long long nanos = 0;
        const bool ok = std::fscanf(file, "%llu", &nanos) == 1;
        std::fclose(file);
        if (ok) {
            seconds = static_cast<double>(nanos) / 1e9;
            return true;
        }
    }
    std::snprintf(path, sizeof(path), "%s/stat", folder);
    FILE* file = std::fopen(path, "r");
    if (!file)
        return false;
    char line[1024];
    const bool read = std::fgets(line, sizeof(line), file) != nullptr;
    std::fclose(file);
    // The name may hold spaces and parentheses: the fields start after the last ')'.
    const char* rest = read ? std::strrchr(line, ')') : nullptr;
    unsigned long user = 0;
    unsigned long system = 0;
    // rest + 2 skips ") ". The format skips the state, five signed and five unsigned fields, and
    // reads utime and stime, fields 14 and 15 of stat.
    if (!rest || std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return false;
    // Clock ticks to seconds: 250 ticks at 100 per second gives 2.5 s.
    seconds = static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return true;
}

// Processor time of the calling thread only, so measure and reactionMs count just the UI thread's
// own work.
double threadCpuNow()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

// Walks every entry under /proc/self/task. "." and ".." parse as 0 and are skipped, and a thread
// whose time cannot be read is left out. Wake-ups stay 0 and the name stays empty when their files
// cannot be read.
HostCpuBenchmark::ThreadTimes HostCpuBenchmark::sampleThreads()
{
    ThreadTimes times;
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return times;
    while (dirent* entry = readdir(tasks)) {
        const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (tid <= 0)
            continue;
        char folder[64];
        std::snprintf(folder, sizeof(folder), "/proc/self/task/%d", static_cast<int>(tid));
        ThreadTime time;
        if (!readThreadSeconds(folder, time.seconds))
            continue;
        char path[96];
        std::snprintf(path, sizeof(path), "%s/status", folder);
        if (FILE* file = std::fopen(path, "r")) {
            char line[256];
            while (std::fgets(line, sizeof(line), file)) {
                unsigned long long count = 0;
                // Only the line that starts with this label matches; every other line fails the
                // literal and leaves count unused.
                if (std::sscanf(line, "voluntary_ctxt_switches: %llu", &count) == 1)
                    time.wakeups = count;
            }
            std::fclose(file);
        }
        std::snprintf(path, sizeof(path), "%s/comm", folder);
        if (FILE* file = std::fopen(path, "r")) {
            char name[64] = {};
            if (std::fgets(name, sizeof(name), file))
                time.name.assign(name, strcspn(name, "\n"));
            std::fclose(file);
        }
        times.emplace(tid, std::move(time));
    }
    closedir(tasks);
    return times;
}

// Threads with this name still appear in percentByThread but are left out of overlayPercent.
bool HostCpuBenchmark::isWorldThread(const std::string& name)
{
    // The in-memory services' signal thread.
    return name == "ZynHostEvents";
}

// Percent of one core per thread is 100 × seconds spent / wall seconds, so 0.05 s over 2 s gives
// 2.5%. A non-positive wall time returns only the seconds.
HostCpuBenchmark::Result HostCpuBenchmark::summarise(const ThreadTimes& before, const ThreadTimes& after,
                                                     double wallSeconds, double worldSeconds)
{
    Result result;
    result.seconds = wallSeconds;
    if (wallSeconds <= 0)
        return result;
    const pid_t uiThread = getpid();
    double overlay = 0;
    for (const auto& entry : after) {
        auto earlier = before.find(entry.first);
        // A thread that started meanwhile counts from zero.
        double spent = entry.second.seconds - (earlier != before.end() ? earlier->second.seconds : 0.0);
        // The UI thread's time spent running change() belongs to the world, so it is removed,
        // clamped at 0.
        if (entry.first == uiThread)
            spent = std::max(0.0, spent - worldSeconds);
        const std::string name = entry.first == uiThread ? std::string("ui") : entry.second.name;
        // Adds rather than assigns because threads may share a name.
        result.percentByThread[name] += 100.0 * spent / wallSeconds;
        const uint64_t wakeups = entry.second.wakeups - (earlier != before.end() ? earlier->second.wakeups : 0);
        result.wakeupsPerSecond[name] += static_cast<double>(wakeups) / wallSeconds;
        // Goes by the thread's own name, so the UI thread always counts toward the overlay.
        if (!isWorldThread(entry.second.name))
            overlay += spent;
    }
    result.overlayPercent = 100.0 * overlay / wallSeconds;
    return result;
}

// With a non-empty `change`, a timer calls it every 100 ms, and its processor time is summed in
// worldSeconds. Sampling starts after one settling second.
HostCpuBenchmark::Result HostCpuBenchmark::measure(const QString& state, int seconds,
                                                   const std::function<void()>& change)
{
    double worldSeconds = 0;
    QTimer changer;
    changer.setInterval(100);
    // Captures worldSeconds by reference. The timer is stopped and destroyed before measure
    // returns, so the lambda never outlives it.
    QObject::connect(&changer, &QTimer::timeout, [&] {
        const double start = threadCpuNow();
        change();
        worldSeconds += threadCpuNow() - start;
    });
    if (change)
        changer.start();
    // Settle first: the change's first frames, the window search's first round.
    ScenarioRunner::pause(1000);
    // Reset after the settling second so that only change time inside the measured span is
    // subtracted.
    worldSeconds = 0;
    const ThreadTimes before = sampleThreads();
    const auto start = std::chrono::steady_clock::now();
    ScenarioRunner::pause(seconds * 1000);
    const ThreadTimes after = sampleThreads();
    // Wall time is read after the second sample, so it exceeds the sampled span only by the
    // sampling itself.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    changer.stop();
    Result result = summarise(before, after, wall, worldSeconds);
    result.state = state;
    return result;
}

// Renders twenty frames into one off-screen image and averages the thread's processor time. The
// image is made before timing starts, so its allocation is not counted. Returns 0 for a missing or
// empty window.
double HostCpuBenchmark::renderMs(QWidget* window)
{
    if (!window || window->size().isEmpty())
        return 0;
    QImage image(window->size(), QImage::Format_ARGB32);
    constexpr int kFrames = 20;
    const double start = threadCpuNow();
    for (int i = 0; i < kFrames; ++i) {
        // Each frame starts from the same translucent black fill, so every render paints over the
        // same pixels.
        image.fill(QColor(0, 0, 0, 20));
        window->render(&image, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
    }
    return (threadCpuNow() - start) * 1000.0 / kFrames;
}

// Each round runs change, then settle, and times only sendPostedEvents on this thread as the
// reaction. The render that follows is timed separately. Both are averaged over 20 rounds, so 40
// ms of reaction in total gives 2 ms.
double HostCpuBenchmark::reactionMs(const std::function<void()>& change, const std::function<void()>& settle,
                                    QWidget* window, double* renderAfterMs)
{
    constexpr int kChanges = 20;
    double total = 0;
    double rendering = 0;
    QImage image;
    if (window && !window->size().isEmpty())
        image = QImage(window->size(), QImage::Format_ARGB32);
    for (int i = 0; i < kChanges; ++i) {
        change();
        settle();
        const double start = threadCpuNow();
        QCoreApplication::sendPostedEvents();
        const double reacted = threadCpuNow();
        total += reacted - start;
        if (!image.isNull()) {
            image.fill(QColor(0, 0, 0, 20));
            window->render(&image, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
            rendering += threadCpuNow() - reacted;
        }
    }
    if (renderAfterMs)
        *renderAfterMs = rendering * 1000.0 / kChanges;
    return total * 1000.0 / kChanges;
}

// Forks a child that spins until it is killed. running() reports whether the fork succeeded.
BusyCore::BusyCore()
{
    const pid_t parent = getpid();
    child = fork();
    if (child == 0) {
        // Only system calls and a loop in the child of a threaded parent.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        // volatile keeps the compiler from removing the loop.
        volatile uint64_t spins = 0;
        for (;;)
            spins = spins + 1;
    }
}

BusyCore::~BusyCore()
{
    // child is -1 when fork failed, so there is nothing to kill or reap.
    if (child <= 0)
        return;
    kill(child, SIGKILL);
    int status = 0;
    // Reaps the killed child so that no zombie is left behind.
    waitpid(child, &status, 0);
}

} // namespace DemoHost
