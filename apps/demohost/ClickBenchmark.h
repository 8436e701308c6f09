// Click latency: from a real X click on the game window to the companion's handler on the
// host's UI thread (the overlay button's buttonClicked), over many clicks.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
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

} // namespace DemoHost
