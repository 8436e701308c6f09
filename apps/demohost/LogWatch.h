// Reads the host log as it is written, so the demo can wait for the plugin's event lines
// ("ovl_win_created", "ovl_sdk_uninited", ...) the way a person would read the log file.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace DemoHost {

class LogWatch {
public:
    // Lines kept; older ones are dropped (their positions stay counted).
    static constexpr size_t kMaxLines = 100000;

    LogWatch();
    ~LogWatch();
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    // Position of the next line: pass it to the queries below to look only at later lines.
    size_t mark() const;
    // True when a line written at or after `from` contains `text` ("module|text" form).
    bool containsSince(size_t from, const std::string& text) const;
    size_t countSince(size_t from, const std::string& text) const;

private:
    void append(const std::string& module, const std::string& text);

    int sinkId = 0;
    mutable std::mutex lock;
    std::deque<std::string> lines;
    size_t dropped = 0;
};

} // namespace DemoHost
