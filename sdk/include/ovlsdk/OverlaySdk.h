// The overlay SDK contract: the objects, callback interfaces and exports of libovlcore.
// The plugin only ever sees these declarations; the SDK is loaded at run time.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

namespace nsOverlaySDK {

// Keys of Data records (the SDK's configuration and source descriptions).
constexpr const char* kDataKeyWidgetWidth = "{688AF646-0737-4f40-BCE8-A2FE3C003687}";
constexpr const char* kDataKeyWidgetHeight = "{59B5D0EE-DC5E-43e4-B9EE-45A58F2DE00D}";
constexpr const char* kDataKeyRate = "{466bfa3f-1f4d-41c7-98c6-1c6be84c2264}";
constexpr const char* kDataKeyGameWindow = "{8934bc83-3bb5-438d-93c8-4a79e179d76a}";

// Source types for Castor::CreateSource.
constexpr int kSourceTypeGameWindow = 0;
constexpr int kSourceTypeWidget = 2;

struct SceneItemDesc {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t mode;
    int32_t reserved;
};

// A key/value record handed to the SDK.
class Data {
public:
    // isDefault true puts the default for the key, false the value to use.
    virtual void SetValue(const char* key, int64_t value, bool isDefault) = 0;
    virtual bool GetValue(const char* key, int64_t* value) const = 0;

protected:
    virtual ~Data() = default;
};

// Receives the game window's input and the SDK's process requests (SDK threads).
class SourceHandlerInterface {
public:
    virtual HANDLE OpenProcess(DWORD dwDesiredAccess, DWORD dwProcessId) = 0;
    virtual bool CreateProcess(const wchar_t* application, const wchar_t* commandline, DWORD createflags,
                               LPPROCESS_INFORMATION pi) = 0;
    virtual void OnEvent(std::shared_ptr<void> sceneitem, UINT uMsg, DWORD wParam, LPARAM lParam) = 0;

protected:
    virtual ~SourceHandlerInterface() = default;
};

// Supplies a widget source's pixels (SDK threads). OnUpdate returns 0 when `lines` rows
// of `linesize` bytes of ARGB32 pixels were written, 3 while no frame exists.
class CustomSourceInterface {
public:
    virtual int OnTick(uint32_t linesize, uint32_t lines) = 0;
    virtual int OnUpdate(void* data, uint32_t linesize, uint32_t lines) = 0;

protected:
    virtual ~CustomSourceInterface() = default;
};

constexpr int kUpdateOk = 0;
constexpr int kUpdateNoFrame = 3;

// Hot key modifiers and keys (virtual-key codes).
constexpr int kHotKeyModControl = 2;
constexpr int kHotKeyTab = 9;

// The SDK object. Source and item handles are shared pointers owned by the caller;
// releasing the last copy removes the source or item from the SDK.
class Castor {
public:
    virtual int Init() = 0;
    virtual std::pair<int, int> GetCanvasSize() = 0;
    virtual void SetConfig(Data* config) = 0;
    virtual std::shared_ptr<void> CreateSource(int type, Data* data) = 0;
    virtual void UpdateSource(std::shared_ptr<void> source, Data* data) = 0;
    virtual void EnableSource(std::shared_ptr<void> source, bool enabled) = 0;
    virtual void SetSourceRenderer(std::shared_ptr<void> source, CustomSourceInterface* renderer) = 0;
    virtual void SetSourceHandler(std::shared_ptr<void> source, SourceHandlerInterface* handler) = 0;
    virtual std::shared_ptr<void> AddSceneItem(int scene, std::shared_ptr<void> source, SceneItemDesc* desc) = 0;
    virtual void UpdateSceneItem(std::shared_ptr<void> item, SceneItemDesc* desc) = 0;
    virtual void ShowSceneItem(std::shared_ptr<void> item, bool visible) = 0;
    virtual void EnableSceneItem(std::shared_ptr<void> item, const bool& enabled) = 0;
    virtual std::shared_ptr<void> AddHotKey(int id, int modifiers, int key, std::function<void(bool)> callback,
                                            int flags) = 0;

protected:
    virtual ~Castor() = default;
};

} // namespace nsOverlaySDK

// Exports of libovlcore, looked up by name.
extern "C" {
typedef nsOverlaySDK::Castor* (*CreateCastorFn)();
typedef void (*DestoryCastorFn)(nsOverlaySDK::Castor*&);
typedef nsOverlaySDK::Data* (*CreateDataFn)();
typedef void (*DestoryDataFn)(nsOverlaySDK::Data*&);
}

namespace nsOverlaySDK {
constexpr const char* kExportCreateCastor = "CreateCastor";
constexpr const char* kExportDestoryCastor = "DestoryCastor";
constexpr const char* kExportCreateData = "CreateData";
constexpr const char* kExportDestoryData = "DestoryData";
// Module name as the host knows it; the platform maps it to libovlcore.so.
constexpr const wchar_t* kModuleName = L"ovlcore.dll";
} // namespace nsOverlaySDK
