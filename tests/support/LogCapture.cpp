/*
 * Collects every line the host logger hands to a sink, storing it in a vector behind a mutex, and
 * offers filtered views of it. The constructor registers a lambda holding its own shared_ptr to
 * that storage, so the storage lives as long as the logger keeps the lambda, even past the
 * capture; the destructor removes the sink. Readers take a copy under the lock through entries(),
 * then format or filter outside it.
 */
#include "LogCapture.h"

#include "host/Logger.h"

#include <mutex>

namespace ZynTest {

namespace {

// events, eventsWithLevel and levelOf keep only lines whose module equals this exactly.
const QLatin1String kPluginModule("VoiceOverlay");
const QLatin1String kVerifyModule("[VERIFY]");

QString formatted(const LogLine& line)
{
    // Level, module and text separated by spaces, e.g. "2 VoiceOverlay started"; the two-argument
    // arg fills both in one pass, so a percent sign in the module is not replaced.
    return QStringLiteral("%1 %2 %3").arg(line.level).arg(line.module, line.text);
}

} // namespace

// Shared with the sink, so that a line written while the capture goes away never reaches
// a destroyed object (the logger lets go of a sink only after a call in progress).
struct LogCapture::State {
    std::mutex lock;
    std::vector<LogLine> lines;
};

LogCapture::LogCapture() : state(std::make_shared<State>())
{
    std::shared_ptr<State> shared = state;
    sinkId = Logger::addSink([shared](int level, const std::string& module, const std::string& text) {
        // The line is built before the lock is taken, keeping the locked part to the push.
        LogLine line{level, QString::fromStdString(module), QString::fromStdString(text)};
        std::lock_guard<std::mutex> guard(shared->lock);
        shared->lines.push_back(std::move(line));
    });
}

LogCapture::~LogCapture()
{
    // Once removed, the sink's own reference keeps the storage valid for a call already running.
    Logger::removeSink(sinkId);
}

std::vector<LogLine> LogCapture::entries() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    return state->lines;
}

LogLine LogCapture::last() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    // Before the first line, a default LogLine: level -1 and empty texts.
    return state->lines.empty() ? LogLine() : state->lines.back();
}

QStringList LogCapture::lines() const
{
    QStringList texts;
    for (const LogLine& line : entries())
        texts << formatted(line);
    return texts;
}

QStringList LogCapture::matching(const QString& fragment) const
{
    // A case-sensitive substring match on the formatted lines.
    return lines().filter(fragment);
}

int LogCapture::count(const QString& fragment) const
{
    return matching(fragment).size();
}

QStringList LogCapture::events() const
{
    QStringList texts;
    for (const LogLine& line : entries()) {
        if (line.module == kPluginModule)
            texts << line.text;
    }
    return texts;
}

QStringList LogCapture::events(const QString& prefix) const
{
    QStringList found;
    for (const QString& text : events()) {
        if (text.startsWith(prefix))
            found << text;
    }
    return found;
}

QStringList LogCapture::eventsWithLevel() const
{
    QStringList texts;
    for (const LogLine& line : entries()) {
        if (line.module == kPluginModule)
            texts << QStringLiteral("%1 %2").arg(line.level).arg(line.text);
    }
    return texts;
}

int LogCapture::levelOf(const QString& text) const
{
    // The first match in writing order wins.
    for (const LogLine& line : entries()) {
        if (line.module == kPluginModule && line.text == text)
            return line.level;
    }
    return -1;
}

QStringList LogCapture::verifyLines() const
{
    QStringList texts;
    for (const LogLine& line : entries()) {
        if (line.module == kVerifyModule)
            texts << line.text;
    }
    return texts;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> guard(state->lock);
    // Only the lines go; the sink stays registered and goes on collecting.
    state->lines.clear();
}

} // namespace ZynTest
