// The usage statistics the plugin reported, in order.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ZynHost {

struct StatRecord {
    std::string module;
    std::string name;
    int id = 0;
    // Field-by-field equality, so a list of expected records can be compared with records()
    // directly.
    bool operator==(const StatRecord& other) const
    {
        return module == other.module && name == other.name && id == other.id;
    }
};

class StatsRecorder {
public:
    void record(StatRecord stat);
    std::vector<StatRecord> records() const;
    void clear();

private:
    // Mutable so that the const records() can still take it.
    mutable std::mutex lock;
    std::vector<StatRecord> stats;
};

} // namespace ZynHost
