// The SDK's key/value record (CreateData): a default and a value per key.
#pragma once

#include "ovlsdk/OverlaySdk.h"

#include <map>
#include <string>

namespace OvlCore {

class CoreData : public nsOverlaySDK::Data {
public:
    void SetValue(const char* key, int64_t value, bool isDefault) override;
    // The value when one was set, else the default; false when the key has neither.
    bool GetValue(const char* key, int64_t* value) const override;
    ~CoreData() override = default;

private:
    struct Entry {
        bool hasDefault = false;
        bool hasValue = false;
        int64_t defaultValue = 0;
        int64_t value = 0;
    };
    std::map<std::string, Entry> entries;
};

// Reads a key from any Data record; `fallback` when the record is null or lacks it.
int64_t readValue(const nsOverlaySDK::Data* data, const char* key, int64_t fallback);

} // namespace OvlCore
