// Shared helpers of the overlay SDK bridge tests: the host log as a list of lines, and
// the in-process control entry point of the loaded libovlcore.
#pragma once

#include "host/Logger.h"
#include "host/PathHelper.h"
#include "ovlsdk/OvlCoreControl.h"
#include "ovlsdk/OverlaySdk.h"
#include "platform/WinApi.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZynTest {

// Gives this process a game-link socket of its own, so that tests running side by side,
// or a demo game on the same machine, never connect to the SDK under test.
inline void isolateGameLink()
{
    static QTemporaryDir folder;
    qputenv("ZYN_OVERLAY_SOCKET", (folder.path() + "/overlay.sock").toUtf8());
}

struct LogLine {
    int level;
    QString module;
    QString text;
};

// Collects every line written to the host logger while it lives.
class LogCapture {
public:
    LogCapture() : state(std::make_shared<State>())
    {
        std::shared_ptr<State> shared = state;
        sinkId = Logger::addSink([shared](int level, const std::string& module, const std::string& text) {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->lines.push_back({level, QString::fromStdString(module), QString::fromStdString(text)});
        });
    }
    ~LogCapture() { Logger::removeSink(sinkId); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const
    {
        std::lock_guard<std::mutex> guard(state->lock);
        return state->lines;
    }
    // The texts of the plugin's event lines, in order.
    QStringList events() const
    {
        QStringList texts;
        for (const LogLine& line : lines()) {
            if (line.module == QLatin1String("VoiceOverlay"))
                texts << line.text;
        }
        return texts;
    }
    // Event lines whose text starts with `prefix`.
    QStringList events(const QString& prefix) const
    {
        QStringList matching;
        for (const QString& text : events()) {
            if (text.startsWith(prefix))
                matching << text;
        }
        return matching;
    }
    int levelOf(const QString& text) const
    {
        for (const LogLine& line : lines()) {
            if (line.module == QLatin1String("VoiceOverlay") && line.text == text)
                return line.level;
        }
        return -1;
    }
    QStringList verifyLines() const
    {
        QStringList texts;
        for (const LogLine& line : lines()) {
            if (line.module == QLatin1String("[VERIFY]"))
                texts << line.text;
        }
        return texts;
    }
    void clear()
    {
        std::lock_guard<std::mutex> guard(state->lock);
        state->lines.clear();
    }

private:
    struct State {
        std::mutex lock;
        std::vector<LogLine> lines;
    };
    std::shared_ptr<State> state;
    int sinkId = 0;
};

// The control exports of the libovlcore the plugin loads (same path, same module).
struct SdkControl {
    OvlCoreDeliverMessageFn deliver = nullptr;
    OvlCoreWaitInputIdleFn waitInputIdle = nullptr;
    OvlCoreSetGameClientSizeFn setGameClientSize = nullptr;
    OvlCoreReadCanvasFn readCanvas = nullptr;
    OvlCoreSetFrameObserverFn setFrameObserver = nullptr;
    OvlCoreFrameCountFn frameCount = nullptr;
    OvlCoreCurrentRateFn currentRate = nullptr;
    OvlCoreTickCountFn tickCount = nullptr;
    OvlCoreAttachedCallbacksFn attachedCallbacks = nullptr;

    bool load()
    {
        const std::wstring path =
            platformModulePath(ZynFile::ZynPathHelper::getAppMainFolder() + L"/libs/" + nsOverlaySDK::kModuleName);
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, 0);
        if (!module)
            return false;
        deliver = reinterpret_cast<OvlCoreDeliverMessageFn>(GetProcAddress(module, nsOverlaySDK::kExportDeliverMessage));
        waitInputIdle =
            reinterpret_cast<OvlCoreWaitInputIdleFn>(GetProcAddress(module, nsOverlaySDK::kExportWaitInputIdle));
        setGameClientSize = reinterpret_cast<OvlCoreSetGameClientSizeFn>(
            GetProcAddress(module, nsOverlaySDK::kExportSetGameClientSize));
        readCanvas = reinterpret_cast<OvlCoreReadCanvasFn>(GetProcAddress(module, nsOverlaySDK::kExportReadCanvas));
        setFrameObserver =
            reinterpret_cast<OvlCoreSetFrameObserverFn>(GetProcAddress(module, nsOverlaySDK::kExportSetFrameObserver));
        frameCount = reinterpret_cast<OvlCoreFrameCountFn>(GetProcAddress(module, nsOverlaySDK::kExportFrameCount));
        currentRate = reinterpret_cast<OvlCoreCurrentRateFn>(GetProcAddress(module, nsOverlaySDK::kExportCurrentRate));
        tickCount = reinterpret_cast<OvlCoreTickCountFn>(GetProcAddress(module, nsOverlaySDK::kExportTickCount));
        attachedCallbacks = reinterpret_cast<OvlCoreAttachedCallbacksFn>(
            GetProcAddress(module, nsOverlaySDK::kExportAttachedCallbacks));
        return deliver && waitInputIdle && setGameClientSize && readCanvas && setFrameObserver && frameCount &&
               currentRate && tickCount && attachedCallbacks;
    }

    // "renderers/handlers" the SDK object holds, "no SDK" without one.
    QString attached() const
    {
        int renderers = -1;
        int handlers = -1;
        if (!attachedCallbacks(&renderers, &handlers))
            return QStringLiteral("no SDK");
        return QStringLiteral("%1/%2").arg(renderers).arg(handlers);
    }

    // A key press and release as a game window reports it.
    void pressKey(WPARAM key, bool down) const
    {
        const LPARAM repeatCount = 1;
        const LPARAM state = down ? 0 : static_cast<LPARAM>((1ul << 30) | (1ul << 31));
        deliver(down ? WM_KEYDOWN : WM_KEYUP, key, repeatCount | state);
    }
    void hotKeyChord() const
    {
        pressKey(VK_CONTROL, true);
        pressKey(VK_TAB, true);
        pressKey(VK_TAB, false);
        pressKey(VK_CONTROL, false);
    }
};

} // namespace ZynTest
