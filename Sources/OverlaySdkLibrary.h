// The overlay SDK module, loaded from the application's "libs" folder on first use and
// never unloaded; its exports are looked up by name once and cached.
#pragma once

#include "ovlsdk/OverlaySdk.h"

#include <map>
#include <mutex>
#include <string>

namespace ZynOverlay {

class OverlaySdkLibrary {
public:
    static OverlaySdkLibrary& instance();

    // Null when the module or the export is missing (the last error says why).
    nsOverlaySDK::Castor* createCastor();
    void destroyCastor(nsOverlaySDK::Castor*& castor);
    nsOverlaySDK::Data* createData();
    void destroyData(nsOverlaySDK::Data*& data);

    // The file this platform loads: main folder + "/libs/" + the platform's file name.
    // Computed on first need and kept.
    std::wstring modulePath();

private:
    OverlaySdkLibrary() = default;
    FARPROC resolve(const char* exportName);
    const std::wstring& modulePathLocked();

    std::mutex lock;
    HMODULE module = nullptr;
    std::map<std::string, FARPROC> exports;
    std::wstring path;
};

} // namespace ZynOverlay
