// The host translator: English keys in, UTF-8 text of the current language out.
// Translations are Qt Linguist files among the host's resources; English by default.
#pragma once

#include "host/HostExport.h"

#include <string>

namespace Utilities {

class ZYN_HOST_API MultiLang {
public:
    static MultiLang* get(int index);
    std::string trans(const char* key);
    // Host side: switches the language ("en", "de", ...); false when there is no such translation.
    bool setLanguage(const std::string& language);
    std::string language() const;

private:
    MultiLang();
    struct Impl;
    Impl* impl;
};

} // namespace Utilities
