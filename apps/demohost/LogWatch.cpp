// Reads the host log through a logger sink.
#include "LogWatch.h"

#include "host/Logger.h"

namespace DemoHost {

LogWatch::LogWatch()
{
    sinkId = Logger::addSink([this](int, const std::string& module, const std::string& text) { append(module, text); });
}

LogWatch::~LogWatch()
{
    // The logger waits for a sink call in progress before it lets go of the sink.
    Logger::removeSink(sinkId);
}

void LogWatch::append(const std::string& module, const std::string& text)
{
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(module + "|" + text);
    while (lines.size() > kMaxLines) {
        lines.pop_front();
        ++dropped;
    }
}

size_t LogWatch::mark() const
{
    std::lock_guard<std::mutex> guard(lock);
    return dropped + lines.size();
}

bool LogWatch::containsSince(size_t from, const std::string& text) const
{
    return countSince(from, text) > 0;
}

size_t LogWatch::countSince(size_t from, const std::string& text) const
{
    std::lock_guard<std::mutex> guard(lock);
    size_t count = 0;
    for (size_t i = from > dropped ? from - dropped : 0; i < lines.size(); ++i)
        if (lines[i].find(text) != std::string::npos)
            ++count;
    return count;
}

} // namespace DemoHost
