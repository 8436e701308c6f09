// The record of what the plugin asked the host to do.
#include "CallJournal.h"

#include "host/Logger.h"

#include <utility>

namespace ZynHost {

void CallJournal::record(std::string call)
{
    // Safe to log: entries never carry a password.
    Logger::LogA(1, "ZynHost", "host_call|%s", call.c_str());
    std::lock_guard<std::mutex> guard(lock);
    entries.push_back(std::move(call));
}

std::vector<std::string> CallJournal::calls() const
{
    std::lock_guard<std::mutex> guard(lock);
    return entries;
}

std::vector<std::string> CallJournal::take()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> taken;
    taken.swap(entries);
    return taken;
}

void CallJournal::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    entries.clear();
}

} // namespace ZynHost
