// The host's integer configuration values by key (1149: the capture slider's maximum).
#pragma once

#include <map>
#include <mutex>

namespace ZynHost {

class ConfigStore {
public:
    bool intValue(int key, int& value) const;
    void setIntValue(int key, int value);
    void reset();  // no key has a value

private:
    mutable std::mutex lock;
    std::map<int, int> values;
};

} // namespace ZynHost
