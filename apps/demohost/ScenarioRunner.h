// Plays a scenario one step at a time: each step does something (a host event, the
// player's input) and then waits, with a time bound, until its expected effect shows
// (a host-service call, a plugin log line, the panel's pixels). One progress line per
// step; checkpoints also save the game window as NN-<name>.png.
#pragma once

#include <QImage>
#include <QString>

#include <cstdio>
#include <functional>
#include <vector>

namespace DemoHost {

struct StepRecord {
    int number = 0;
    QString name;
    QString check;        // what was checked, in words
    bool ok = false;
    bool skipped = false;  // not run: an earlier essential step failed
    qint64 elapsedMs = 0;
    QString detail;       // what was seen
    QString screenshot;   // file name inside the output folder, for checkpoints
};

class ScenarioRunner {
public:
    // false: the action could not be carried out; `detail` says why.
    using Action = std::function<bool(QString& detail)>;
    // Polled until it answers true or the step's time is up; `detail` describes what it saw.
    using Check = std::function<bool(QString& detail)>;
    using Capture = std::function<QImage()>;
    using ImageCheck = std::function<bool(const QImage& image, QString& detail)>;

    // `outputFolder` receives the screenshots; empty: none are written.
    explicit ScenarioRunner(QString outputFolder, FILE* progress = stdout);

    // Runs `action` once, then waits until `check` holds. An essential step that fails
    // skips every later step (there is nothing left to check without a game, say).
    bool step(const QString& name, const QString& checkText, const Action& action, const Check& check, int timeoutMs,
              bool essential = false);
    // Captures until `check` holds on the image or the time is up, and saves the last image.
    bool checkpoint(const QString& name, const QString& checkText, const Capture& capture, const ImageCheck& check,
                    int timeoutMs);

    // Runs the event loop until `condition` holds or the time is up (false at once when
    // the host has been asked to end). After such a request every later step is skipped.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
    // Runs the event loop for `ms` milliseconds.
    static void pause(int ms);

    const std::vector<StepRecord>& records() const { return steps; }
    bool allPassed() const;
    int failedCount() const;
    qint64 totalMs() const;

private:
    // Appends a record and returns its index (records move as the list grows).
    size_t begin(const QString& name, const QString& checkText);
    bool skipIfAborted(size_t index);
    void finish(const StepRecord& record);

    QString outputFolder;
    FILE* progress;
    std::vector<StepRecord> steps;
    int checkpointCount = 0;
    bool aborted = false;
    QString abortReason;
};

} // namespace DemoHost
