// The SDK's key/value record.
#include "CoreData.h"

namespace OvlCore {

void CoreData::SetValue(const char* key, int64_t value, bool isDefault)
{
    if (!key)
        return;
    // operator[] creates an empty entry on first use. The default and the set value are stored
    // apart, so setting one never overwrites the other.
    Entry& entry = entries[key];
    if (isDefault) {
        entry.hasDefault = true;
        entry.defaultValue = value;
    } else {
        entry.hasValue = true;
        entry.value = value;
    }
}

bool CoreData::GetValue(const char* key, int64_t* value) const
{
    if (!key)
        return false;
    auto found = entries.find(key);
    if (found == entries.end() || (!found->second.hasValue && !found->second.hasDefault))
        return false;
    if (value)
        *value = found->second.hasValue ? found->second.value : found->second.defaultValue;
    return true;
}

int64_t readValue(const nsOverlaySDK::Data* data, const char* key, int64_t fallback)
{
    int64_t value = fallback;
    if (data && data->GetValue(key, &value))
        return value;
    return fallback;
}

} // namespace OvlCore
