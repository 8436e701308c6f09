// The host's benchmarks with a game attached. Click latency: from a real X click on the
// game window to the companion's handler on the host's UI thread (the overlay button's
// buttonClicked), over many clicks. Processor time: what each thread of the host spends
// while a panel shows, unchanged or changing. A busy core: another process spinning
// during either, as a loaded machine would have.
#pragma once

#include <QObject>
#include <QString>

class QWidget;

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace DemoHost {

class GameSession;

class ClickBenchmark : public QObject {
    Q_OBJECT

public:
    struct Result {
        int clicks = 0;
        int missed = 0;  // clicks whose handler did not run within the time bound
        double medianMs = 0;
        double p99Ms = 0;
        double minMs = 0;
        double maxMs = 0;
        // How often each thread of the host went to sleep and was woken, per click: the
        // hand-overs on the way from the game to the handler (the panel's frames add a few).
        std::map<std::string, double> wakeupsPerClick;
    };

    // The percentile of sorted samples by the nearest-rank rule.
    static double percentile(const std::vector<double>& sorted, double fraction);
    static Result summarise(std::vector<double> samplesMs, int missed);

    explicit ClickBenchmark(GameSession& session, QObject* parent = nullptr);

    // Clicks the control `clicks` times (the panel must show it) and measures each click.
    bool run(const char* objectName, int clicks, Result& result, QString* error);

private slots:
    void onButtonClicked();

private:
    GameSession& session;
    int64_t handledAt = 0;
};

class HostCpuBenchmark {
public:
    // Processor time of this process's threads so far, by thread id.
    struct ThreadTime {
        std::string name;
        double seconds = 0;
        uint64_t wakeups = 0; // voluntary context switches
    };
    using ThreadTimes = std::map<pid_t, ThreadTime>;
    static ThreadTimes sampleThreads();

    struct Result {
        QString state;
        double seconds = 0;        // wall time measured
        double overlayPercent = 0; // of one core: every thread but the world's own work
        std::map<std::string, double> percentByThread;
        std::map<std::string, double> wakeupsPerSecond;
    };
    // Threads that belong to the host's services, not the overlay.
    static bool isWorldThread(const std::string& name);
    // The change between two samples over `wallSeconds`, less `worldSeconds` of the UI
    // thread's time spent by the world making its changes.
    static Result summarise(const ThreadTimes& before, const ThreadTimes& after, double wallSeconds,
                            double worldSeconds);

    // Measures the panel that shows now for `seconds`, unchanged or with `change` run ten
    // times a second (its processor time counts as the world's).
    static Result measure(const QString& state, int seconds, const std::function<void()>& change);
    // Processor time on this (the UI) thread of one frame of the window as the render object
    // makes it (fill, then the widget and its children), in milliseconds.
    static double renderMs(QWidget* window);
    // Processor time on this thread of what the plugin does when the world changes (the
    // posted events that `change`, then `settle`, leave behind), per change in milliseconds.
    // With `window`, `renderAfterMs` gets the painting of the first frame after each change.
    static double reactionMs(const std::function<void()>& change, const std::function<void()>& settle,
                             QWidget* window = nullptr, double* renderAfterMs = nullptr);
};

// Another process spinning on one core while it lives.
class BusyCore {
public:
    BusyCore();
    ~BusyCore();
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;
    bool running() const { return child > 0; }

private:
    pid_t child = -1;
};

} // namespace DemoHost
