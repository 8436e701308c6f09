// The expanded overlay window: room label, five scrolling member rows with speaking
// highlight and kick buttons, the lock button, and the playback, capture and dampener
// controls kept in step with the host voice engine.
#pragma once

#include "host/NamedSignals.h"
#include "host/UiBase.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QPushButton;
class QSlider;

namespace ZynOverlay {

class Dispatcher;
class OverlayRenderObject;
class InteractiveButton;
class InteractiveSlider;
class InteractiveDragWidget;
class InteractiveScrollableWidget;

class NormalOverlayWindow : public BaseWidget {
    Q_OBJECT

public:
    static constexpr int kMemberRowCount = 5;
    // Capture slider maximum when the host configuration has no value for it.
    static constexpr int kDefaultCaptureMaximum = 150;

    struct MemberEntry {
        uint64_t memberId;
        std::string displayName;
    };

    explicit NormalOverlayWindow(QWidget* parent = nullptr);
    ~NormalOverlayWindow() override;

    // Call after show(): builds the companions and registers them with the dispatcher.
    void initUi();
    // Makes this window the one the SDK composites.
    void attachToOverlay();

    // UI thread only (no guard).
    void setRoomName(const std::string& roomName);
    // Shows or hides the kick buttons of the rows at once.
    void setKickEnabled(bool enabled);

    // Names this window in the voice-engine changes it makes, so that it can skip their
    // echo. Unique per window and never 0 (0 is what outside changes carry).
    uint32_t sourceIdentity() const { return ownSourceId; }
    Dispatcher* inputDispatcher() const { return dispatcher; }
    OverlayRenderObject* frameRenderer() const { return renderObject; }
    const std::vector<MemberEntry>& members() const { return memberList; }
    uint32_t firstVisibleRow() const { return firstVisibleIndex; }

public slots:
    void addOrUpdateMemberLabel(uint64_t memberId, std::string memberName);
    void removeMember(uint64_t memberId);
    void clearMembers();
    void setSpeakingMemberStatus(uint64_t memberId, uint32_t voiceStatus);
    void updatePassword(std::string password, bool hasPassword);
    void showOrHideLockButton(bool isShowing);
    void initSettingValues();

signals:
    void exitRoom();
    void normalWindowCollapsed();
    void windowClosed();
    void lockOrUnlockCurrentRoom();
    void kickMember(uint64_t uid);

private slots:
    void addMemberToMap(uint64_t uId, std::string displayName);
    void updateRoomLabel();
    void onListMouseWheelAction(int delta);
    void dragWindow(QPoint distance);

    void onPlaybackVolumeUpdated(int new_value, uint32_t sourcePtr);
    void onPlaybackMuteStatusChanged(bool isMuted, uint32_t sourcePtr);
    void onPlaybackDeviceChanged();
    void onCaptureVolumeUpdated(int new_value, uint32_t sourcePtr);
    void onCaptureMuteStatusChanged(bool isMuted, uint32_t sourcePtr);
    void onCaptureDeviceChanged();
    void onEnableSpeaking(bool enable, bool isMuted);
    void onCaptureDeviceListUpdated();
    void onDampenerUpdated(int new_value, uint32_t sourcePtr);
    void onDampeneMuteStatusChanged(bool isMuted, uint32_t sourcePtr);  // the host's spelling: keep it

private:
    void setupCaptureMaximum();
    void connectVoiceEngineSignals();
    void connectCompanions();
    void registerCompanions();
    void createKickButtons();
    void updateMemberLineLabels();
    void onKickClicked(int row);
    bool isOwnSource(uint32_t source) const { return source == ownSourceId; }

    const uint32_t ownSourceId;
    std::string roomName;
    OverlayRenderObject* renderObject = nullptr;
    Dispatcher* dispatcher = nullptr;

    QPushButton* speakerButton = nullptr;
    QPushButton* micButton = nullptr;
    QPushButton* soundButton = nullptr;
    QSlider* speakerSlider = nullptr;
    QSlider* micSlider = nullptr;
    QSlider* soundSlider = nullptr;
    QPushButton* exitButton = nullptr;
    QPushButton* collapseButton = nullptr;
    QPushButton* closeButton = nullptr;
    QPushButton* lockButton = nullptr;
    AutoElideLabel* messageLabel = nullptr;

    InteractiveButton* speakerInteractive = nullptr;
    InteractiveButton* micInteractive = nullptr;
    InteractiveButton* soundInteractive = nullptr;
    InteractiveSlider* speakerSliderInteractive = nullptr;
    InteractiveSlider* micSliderInteractive = nullptr;
    InteractiveSlider* soundSliderInteractive = nullptr;
    InteractiveButton* exitInteractive = nullptr;
    InteractiveButton* collapseInteractive = nullptr;
    InteractiveButton* closeInteractive = nullptr;
    InteractiveButton* lockInteractive = nullptr;
    InteractiveDragWidget* messageLabelDrag = nullptr;
    InteractiveDragWidget* roomMembersDrag = nullptr;
    InteractiveScrollableWidget* memberScrollInteractive = nullptr;

    std::vector<std::pair<AutoElideLabel*, QPushButton*>> memberRows;
    std::vector<MemberEntry> memberList;
    uint32_t firstVisibleIndex = 0;
    bool kickEnabled = false;
    std::shared_ptr<nsNamedSigslot::ObjectContainer<nsNamedSigslot::ObjectBase>> connections;
};

} // namespace ZynOverlay
