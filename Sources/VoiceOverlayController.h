// The plugin's root: registered with the host's registry at load, it owns the display
// window controller and starts or stops the overlay for each game process the host reports.
#pragma once

#include "IVoiceOverlayController.h"

#include "host/NamedSignals.h"
#include "host/RunMode.h"
#include "platform/WinTypes.h"

#include <QObject>

#include <boost/shared_ptr.hpp>

#include <memory>

namespace ZynOverlay {

class DisplayWindowController;

class VoiceOverlayController : public QObject, public IVoiceOverlayController, public Framework::ZynBaseRunModeObj {
    Q_OBJECT

public:
    explicit VoiceOverlayController(QObject* parent = nullptr);
    ~VoiceOverlayController() override;

    void init() override;
    void uninit() override;

    // Read-only views for diagnostics and tests (UI thread).
    DWORD overlayProcessId() const { return currentProcessId; }
    DisplayWindowController* displayWindows() const { return displayWindowController.get(); }
    bool isListeningToProcesses() const { return connections && connections->size() > 0; }

private slots:
    void onOverlayProcessCreated(const DWORD& processId, std::shared_ptr<void> processHandle);
    void onOverlayProcessExit(const DWORD& processId);
    void onRunModeChange(uint32_t oldRunMode, uint32_t newRunMode) override;

private:
    bool isOverlayModuleEnabled();

    DWORD currentProcessId = 0;
    boost::shared_ptr<DisplayWindowController> displayWindowController;
    std::shared_ptr<nsNamedSigslot::ObjectContainer<nsNamedSigslot::ObjectBase>> connections;
};

} // namespace ZynOverlay
