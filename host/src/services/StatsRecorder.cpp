// The usage statistics the plugin reported.
#include "StatsRecorder.h"

#include <utility>

namespace ZynHost {

void StatsRecorder::record(StatRecord stat)
{
    // Appends under the lock, so reports from any thread keep the order in which they got the
    // lock.
    std::lock_guard<std::mutex> guard(lock);
    stats.push_back(std::move(stat));
}

std::vector<StatRecord> StatsRecorder::records() const
{
    // Returns a copy made under the lock, so a reader never holds a view into the live list.
    std::lock_guard<std::mutex> guard(lock);
    return stats;
}

void StatsRecorder::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    stats.clear();
}

} // namespace ZynHost
