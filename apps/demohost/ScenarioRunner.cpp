// Step-by-step scenario with bounded waits.
#include "ScenarioRunner.h"

#include "ShutdownSignals.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <utility>

namespace DemoHost {

namespace {

// Round of the polling loops: short enough not to add much to each step's time.
constexpr int kPollMs = 10;

// Lower-cases the name, turns each run of other characters into one '-' and drops trailing dashes;
// a leading dash stays. For example (3, "Panel shown!") gives "03-panel-shown.png".
QString fileNameFor(int number, const QString& name)
{
    QString slug;
    for (const QChar character : name.toLower()) {
        if (character.isLetterOrNumber())
            slug += character;
        else if (!slug.endsWith(QLatin1Char('-')))
            slug += QLatin1Char('-');
    }
    while (slug.endsWith(QLatin1Char('-')))
        slug.chop(1);
    return QStringLiteral("%1-%2.png").arg(number, 2, 10, QLatin1Char('0')).arg(slug);
}

} // namespace

ScenarioRunner::ScenarioRunner(QString outputFolder, FILE* progress)
    : outputFolder(std::move(outputFolder)), progress(progress)
{
}

// A nested event loop, so that timers, queued calls and painting keep running while a step waits.
void ScenarioRunner::pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The condition is tried before any timeout check, so it runs at least once even with a timeout of
// 0, and an already true condition returns without pausing.
bool ScenarioRunner::waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (condition())
            return true;
        // A host asked to end waits for nothing more.
        if (timer.elapsed() >= timeoutMs || ShutdownSignals::requested())
            return false;
        pause(kPollMs);
    }
}

// Numbers run from 1 in call order across steps and checkpoints. An index is returned rather than
// a reference because a later push_back may move the records.
size_t ScenarioRunner::begin(const QString& name, const QString& checkText)
{
    StepRecord record;
    record.number = static_cast<int>(steps.size()) + 1;
    record.name = name;
    record.check = checkText;
    steps.push_back(record);
    return steps.size() - 1;
}

bool ScenarioRunner::skipIfAborted(size_t index)
{
    // The request is latched once, with the signal number that requested() reports in the reason;
    // every later step is then recorded as skipped.
    if (!aborted && ShutdownSignals::requested()) {
        aborted = true;
        abortReason = QStringLiteral("not run: the host was asked to end (signal %1)").arg(ShutdownSignals::requested());
    }
    if (!aborted)
        return false;
    steps[index].skipped = true;
    steps[index].detail = abortReason;
    finish(steps[index]);
    return true;
}

void ScenarioRunner::finish(const StepRecord& record)
{
    if (!progress)
        return;
    const char* verdict = record.skipped ? "skipped" : record.ok ? "ok" : "FAILED";
    // The name is padded to 46 columns and the verdict to 7 so the progress lines align.
    std::fprintf(progress, "[%2d] %-46s %-7s %6.2f s", record.number, record.name.toUtf8().constData(), verdict,
                 static_cast<double>(record.elapsedMs) / 1000.0);
    // The detail is printed only for steps that are not ok.
    if (!record.ok && !record.detail.isEmpty())
        std::fprintf(progress, "  (%s)", record.detail.toUtf8().constData());
    std::fprintf(progress, "\n");
    std::fflush(progress);
}

bool ScenarioRunner::step(const QString& name, const QString& checkText, const Action& action, const Check& check,
                          int timeoutMs, bool essential)
{
    const size_t index = begin(name, checkText);
    if (skipIfAborted(index))
        return false;
    QElapsedTimer timer;
    timer.start();
    QString detail;
    // A step without an action counts as done so far; the action may leave its own text in detail.
    bool ok = !action || action(detail);
    if (ok && check) {
        QString seen;
        // The check runs again on each poll; `seen` keeps what its last call left there and is
        // appended after the action's text.
        ok = waitUntil([&] { return check(seen); }, timeoutMs);
        if (!seen.isEmpty())
            detail = detail.isEmpty() ? seen : detail + QStringLiteral("; ") + seen;
    }
    StepRecord& record = steps[index];
    record.ok = ok;
    record.elapsedMs = timer.elapsed();
    record.detail = detail;
    // A failed essential step makes every later step and checkpoint skipped through skipIfAborted.
    if (!ok && essential) {
        aborted = true;
        abortReason = QStringLiteral("not run after an essential step failed");
    }
    finish(record);
    return ok;
}

bool ScenarioRunner::checkpoint(const QString& name, const QString& checkText, const Capture& capture,
                                const ImageCheck& check, int timeoutMs)
{
    // The record carries the prefix, while the screenshot's file name is built from the plain
    // name.
    const size_t index = begin(QStringLiteral("checkpoint: ") + name, checkText);
    if (skipIfAborted(index))
        return false;
    QElapsedTimer timer;
    timer.start();
    QImage image;
    QString detail;
    // Each attempt takes a fresh screenshot and clears detail, so on success or timeout both the
    // image and its detail come from the last attempt, and the saved file shows that state.
    const bool ok = waitUntil(
        [&] {
            image = capture();
            detail.clear();
            if (image.isNull()) {
                detail = QStringLiteral("no screenshot");
                return false;
            }
            return check(image, detail);
        },
        timeoutMs);
    StepRecord& record = steps[index];
    record.ok = ok;
    record.elapsedMs = timer.elapsed();
    record.detail = detail;
    // Counted whether or not the image is saved, so file numbers follow checkpoint order: the
    // third checkpoint is "03-...".
    ++checkpointCount;
    // A failed save only adds to the detail; it does not change the verdict.
    if (!image.isNull() && !outputFolder.isEmpty()) {
        const QString file = fileNameFor(checkpointCount, name);
        if (image.save(QDir(outputFolder).filePath(file), "PNG"))
            record.screenshot = file;
        else
            record.detail += QStringLiteral("; could not save ") + file;
    }
    finish(record);
    return ok;
}

bool ScenarioRunner::allPassed() const
{
    return failedCount() == 0;
}

int ScenarioRunner::failedCount() const
{
    int failed = 0;
    for (const StepRecord& record : steps)
        if (!record.ok)
            ++failed;
    return failed;
}

// Sums the time measured inside each step; the time between steps is not counted.
qint64 ScenarioRunner::totalMs() const
{
    qint64 total = 0;
    for (const StepRecord& record : steps)
        total += record.elapsedMs;
    return total;
}

} // namespace DemoHost
