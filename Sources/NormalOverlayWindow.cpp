// The expanded overlay window: member rows, room label, lock and kick, audio controls.
#include "NormalOverlayWindow.h"

#include "Dispatcher.h"
#include "HostServices.h"
#include "InteractiveButton.h"
#include "InteractiveDragWidget.h"
#include "InteractiveScrollableWidget.h"
#include "InteractiveSlider.h"
#include "OverlayRenderObject.h"
#include "OverlayWindowParts.h"
#include "PluginLog.h"
#include "UiThread.h"

#include "host/HostContract.h"

#include <QPushButton>
#include <QSlider>

#include <atomic>

namespace ZynOverlay {

using namespace OverlayWindowParts;

namespace {

// Host config key whose integer value, when the read succeeds, replaces kDefaultCaptureMaximum as
// the mic slider's maximum.
constexpr int kCaptureMaximumConfigKey = 1149;

using Engine = ZynCore::IVoiceEngineManager;

// A companion whose changes go to one of the voice engine's setters, with the source the
// change carries.
template <class Companion, class Value>
struct EngineForwarder {
    Companion* companion;
    // Member-function pointer to the engine setter; it is called on the engine fetched at the
    // moment of the change, so no engine pointer is kept.
    void (Engine::*set)(Value, uint32_t);
    // Either ownSourceId, so the engine's echo meets isOwnSource in the handlers below, or 0, so
    // the echo is applied like an outside change.
    uint32_t source;
};

// Source identities are handed out per window. The window's address would not fit the
// engine's 32 bits on a 64-bit build, and 0 is what changes from elsewhere carry.
uint32_t nextSourceIdentity()
{
    // Function-local static shared by every window; being atomic, two windows built on different
    // threads still get distinct identities.
    static std::atomic<uint32_t> counter{0};
    uint32_t identity = ++counter;
    // After 2^32 increments the counter wraps to 0; the loop skips it so no window ever holds the
    // identity that outside changes carry.
    while (identity == 0)
        identity = ++counter;
    return identity;
}

// The local user's id, asked once per process. A failed answer is not kept: the
// next row refresh asks again, so a host that comes up late still hides our own kick.
struct LocalUserId {
    // Set only once getMyUserId succeeds; until then every call to updateMemberLineLabels asks the
    // host again.
    bool known = false;
    // Keeps the failure message to one per process however many refreshes fail.
    bool failureReported = false;
    uint64_t id = 0;  // matches no member while unknown
};

// One instance for the whole process, built on first call and shared by all windows.
LocalUserId& localUserId()
{
    static LocalUserId value;
    return value;
}

const QString& memberLabelStyle()
{
    // Looked up once on first use and reused for every row refresh.
    static const QString style = getStyleString(QStringLiteral("voice_overlay_label_none"));
    return style;
}

const QString& speakingMemberLabelStyle()
{
    static const QString style = getStyleString(QStringLiteral("voice_overlay_label_speaking"));
    return style;
}

} // namespace

// The UI must be loaded before any findChild call. Companions, the dispatcher and the member rows
// are only built later in initUi, which must run before attachToOverlay.
NormalOverlayWindow::NormalOverlayWindow(QWidget* parent)
    : BaseWidget(parent)
    , ownSourceId(nextSourceIdentity())
    , connections(std::make_shared<nsNamedSigslot::ObjectContainer<nsNamedSigslot::ObjectBase>>())
{
    setUpWindow(this, QStringLiteral("imui\\VoicechatOverlayWindow.ui"));

    speakerButton = findChild<QPushButton*>(QStringLiteral("speakerButton"));
    micButton = findChild<QPushButton*>(QStringLiteral("micButton"));
    soundButton = findChild<QPushButton*>(QStringLiteral("soundButton"));
    speakerSlider = findChild<QSlider*>(QStringLiteral("speakerSlider"));
    micSlider = findChild<QSlider*>(QStringLiteral("micSlider"));
    soundSlider = findChild<QSlider*>(QStringLiteral("soundSlider"));
    // Needs micSlider, so it stays after the slider lookups.
    setupCaptureMaximum();

    exitButton = findChild<QPushButton*>(QStringLiteral("exitButton"));
    collapseButton = findChild<QPushButton*>(QStringLiteral("collapseButton"));
    closeButton = findChild<QPushButton*>(QStringLiteral("closeButton"));
    lockButton = findChild<QPushButton*>(QStringLiteral("lockButton"));
    keepSizeWhenHidden(lockButton);
    // The lock button starts in its not-shown state until the controller calls
    // showOrHideLockButton(true).
    showOrHideLockButton(false);

    // Controls take the engine's current values first; the subscriptions that follow then keep
    // them in step.
    initSettingValues();
    connectVoiceEngineSignals();
}

NormalOverlayWindow::~NormalOverlayWindow()
{
    // First: waits for a host thread inside one of our handlers, and no update reaches
    // the window after this line.
    connections.reset();
    ZYN_LOG_EVENT(1, L"normal_win_destroyed");
}

// Example: a config value of 200 makes 200 the mic maximum, so a release at the slider's midpoint
// sets and forwards 100. A failed read or a missing service leaves kDefaultCaptureMaximum.
void NormalOverlayWindow::setupCaptureMaximum()
{
    int maximum = kDefaultCaptureMaximum;
    if (auto config = hostService<Config::IZynConfig>(ZYN_HERE)) {
        int value = 0;
        if (config->getIntValue(kCaptureMaximumConfigKey, &value))
            maximum = value;
    }
    micSlider->setMaximum(maximum);
}

void NormalOverlayWindow::connectVoiceEngineSignals()
{
    // Every connection goes into connections, so the single reset in the destructor removes all of
    // them together.
    Framework::SignalManager2& bus = *SingletonT<Framework::SignalManager2>::getInstance();
    using Framework::connectSignal;
    using Self = NormalOverlayWindow;
    using namespace HostSignals;
    // The handlers run on host threads; each slot's guard moves the work to the UI thread.
    connections->add(connectSignal(bus, PlaybackVolumeUpdated, this, &Self::onPlaybackVolumeUpdated,
                                   "NormalOverlayWindow::onPlaybackVolumeUpdated"));
    connections->add(connectSignal(bus, PlaybackDeviceChange, this, &Self::onPlaybackDeviceChanged,
                                   "NormalOverlayWindow::onPlaybackDeviceChanged"));
    connections->add(connectSignal(bus, PlaybackMuteStatusChanged, this, &Self::onPlaybackMuteStatusChanged,
                                   "NormalOverlayWindow::onPlaybackMuteStatusChanged"));
    connections->add(connectSignal(bus, CaptureVolumeUpdated, this, &Self::onCaptureVolumeUpdated,
                                   "NormalOverlayWindow::onCaptureVolumeUpdated"));
    connections->add(connectSignal(bus, CaptureDeviceChange, this, &Self::onCaptureDeviceChanged,
                                   "NormalOverlayWindow::onCaptureDeviceChanged"));
    connections->add(connectSignal(bus, CaptureMuteStatusChanged, this, &Self::onCaptureMuteStatusChanged,
                                   "NormalOverlayWindow::onCaptureMuteStatusChanged"));
    connections->add(connectSignal(bus, EnableSpeaking, this, &Self::onEnableSpeaking,
                                   "NormalOverlayWindow::onEnableSpeaking"));
    connections->add(connectSignal(bus, CaptureDeviceListUpdated, this, &Self::onCaptureDeviceListUpdated,
                                   "NormalOverlayWindow::onCaptureDeviceListUpdated"));
    connections->add(connectSignal(bus, DampenerUpdated, this, &Self::onDampenerUpdated,
                                   "NormalOverlayWindow::onDampenerUpdated"));
    // The host knows the handler by this spelling ("Dampene"): the slot and the label keep it.
    connections->add(connectSignal(bus, DampenerMuteStatusChanged, this, &Self::onDampeneMuteStatusChanged,
                                   "NormalOverlayWindow::onDampeneMuteStatusChanged"));
}

// Runs once after construction. Until then memberRows is empty, messageLabel is null and no
// companion exists, so row refreshes and room-label updates before this call do nothing.
void NormalOverlayWindow::initUi()
{
    for (int row = 0; row < kMemberRowCount; ++row) {
        // Rows are found by name, memberLabel0 through memberLabel(kMemberRowCount-1); a row's
        // number is its position in memberRows and its slot on screen.
        AutoElideLabel* label = findChild<AutoElideLabel*>(QString::asprintf("memberLabel%d", row));
        label->setTextElideMode(Qt::ElideRight);
        QPushButton* kick = findChild<QPushButton*>(QString::asprintf("memberKickButton%d", row));
        kick->setStyleSheet(getStyleString(QStringLiteral("voice_overlay_kick_btn_style")));
        keepSizeWhenHidden(kick);
        // Every kick starts hidden and disabled; updateMemberLineLabels alone decides which ones
        // appear.
        kick->hide();
        kick->setEnabled(false);
        memberRows.emplace_back(label, kick);
    }

    messageLabel = findChild<AutoElideLabel*>(QStringLiteral("messageLabel"));
    messageLabel->setTextElideMode(Qt::ElideMiddle);
    // The first call that can show anything, since every earlier call found messageLabel null.
    updateRoomLabel();

    renderObject = new OverlayRenderObject(this, this);
    // Both are used by the companions and by attachToOverlay, so they are created before either.
    dispatcher = new Dispatcher(this);

    speakerInteractive = new InteractiveButton(speakerButton, this);
    micInteractive = new InteractiveButton(micButton, this);
    soundInteractive = new InteractiveButton(soundButton, this);
    speakerSliderInteractive = new InteractiveSlider(speakerSlider, this);
    micSliderInteractive = new InteractiveSlider(micSlider, this);
    soundSliderInteractive = new InteractiveSlider(soundSlider, this);
    exitInteractive = new InteractiveButton(exitButton, this);
    collapseInteractive = new InteractiveButton(collapseButton, this);
    closeInteractive = new InteractiveButton(closeButton, this);
    lockInteractive = new InteractiveButton(lockButton, this);
    messageLabelDrag = new InteractiveDragWidget(messageLabel, this, false);
    roomMembersDrag = new InteractiveDragWidget(findChild<QWidget*>(QStringLiteral("roomMembersWidget")), this, false);
    memberScrollInteractive = new InteractiveScrollableWidget(findChild<QWidget*>(QStringLiteral("memberScrollArea")), this);

    // Signals are wired before registration, so no event can reach a companion that is not yet
    // connected.
    connectCompanions();

    mapPointsThroughOverlay(dispatcher);

    settleLayouts(this);
    registerCompanions();
    // Must follow the row loop above, since each kick companion wraps memberRows[row].second.
    createKickButtons();
}

void NormalOverlayWindow::connectCompanions()
{
    // The capture and dampener mutes carry source 0 on purpose: the engine's answer then
    // sets the button like any outside change.
    const EngineForwarder<InteractiveButton, bool> mutes[] = {
        {speakerInteractive, &Engine::setPlaybackMute, ownSourceId},
        {micInteractive, &Engine::setCaptureMute, 0},
        {soundInteractive, &Engine::setDampenerMute, 0},
    };
    const EngineForwarder<InteractiveSlider, int> volumes[] = {
        {speakerSliderInteractive, &Engine::setPlaybackVolume, ownSourceId},
        {micSliderInteractive, &Engine::setCaptureVolume, ownSourceId},
        {soundSliderInteractive, &Engine::setDampenerVolume, ownSourceId},
    };
    // forward is captured by value because the arrays are locals that end with this method. With
    // the companion as context object, the connection ends when the companion is destroyed, and
    // DirectConnection runs the setter on the thread that emits.
    for (const auto& forward : mutes) {
        connect(forward.companion, &InteractiveButton::buttonClicked, forward.companion, [forward](bool checked) {
            // The engine is asked for at each change; if the service is unavailable, that change
            // is simply not forwarded.
            if (auto engine = hostService<Engine>(ZYN_HERE))
                (*engine.*forward.set)(checked, forward.source);
        }, Qt::DirectConnection);
    }
    for (const auto& forward : volumes) {
        // InteractiveSlider emits only when a gesture ends, so each drag sends one value, e.g.
        // setPlaybackVolume(60, ownSourceId) after a release at 60.
        connect(forward.companion, &InteractiveSlider::valueChanged, forward.companion, [forward](int value) {
            if (auto engine = hostService<Engine>(ZYN_HERE))
                (*engine.*forward.set)(value, forward.source);
        }, Qt::DirectConnection);
    }

    connect(exitInteractive, &InteractiveButton::buttonClicked, this, &NormalOverlayWindow::exitRoom);
    connect(collapseInteractive, &InteractiveButton::buttonClicked, this, &NormalOverlayWindow::normalWindowCollapsed);
    connect(closeInteractive, &InteractiveButton::buttonClicked, this, &NormalOverlayWindow::windowClosed);
    // A click on a disabled lock button is dropped here rather than turned into a request.
    connect(lockInteractive, &InteractiveButton::buttonClicked, lockInteractive, [this](bool) {
        if (lockButton->isEnabled())
            emit lockOrUnlockCurrentRoom();
    }, Qt::DirectConnection);

    // Both grab areas move the same window by the step since the previous drag event.
    connect(messageLabelDrag, &InteractiveDragWidget::widgetDragged, this, &NormalOverlayWindow::dragWindow);
    connect(roomMembersDrag, &InteractiveDragWidget::widgetDragged, this, &NormalOverlayWindow::dragWindow);
    connect(memberScrollInteractive, &InteractiveScrollableWidget::wheelScrolled, this,
            &NormalOverlayWindow::onListMouseWheelAction);
}

// Sliders go on TopLayer and the rest on BottomLayer; the kick buttons, added later on TopLayer,
// sit over memberScrollInteractive.
void NormalOverlayWindow::registerCompanions()
{
    dispatcher->registerWidget(speakerInteractive, BottomLayer);
    dispatcher->registerWidget(micInteractive, BottomLayer);
    dispatcher->registerWidget(soundInteractive, BottomLayer);
    dispatcher->registerWidget(speakerSliderInteractive, TopLayer);
    dispatcher->registerWidget(micSliderInteractive, TopLayer);
    dispatcher->registerWidget(soundSliderInteractive, TopLayer);
    dispatcher->registerWidget(exitInteractive, BottomLayer);
    dispatcher->registerWidget(collapseInteractive, BottomLayer);
    dispatcher->registerWidget(closeInteractive, BottomLayer);
    dispatcher->registerWidget(lockInteractive, BottomLayer);
    dispatcher->registerWidget(messageLabelDrag, BottomLayer);
    dispatcher->registerWidget(roomMembersDrag, BottomLayer);
    dispatcher->registerWidget(memberScrollInteractive, BottomLayer);
}

void NormalOverlayWindow::createKickButtons()
{
    // Registered for the window's life, hidden or not: a hidden kick button is disabled,
    // so its press falls through to the list below.
    for (int row = 0; row < kMemberRowCount; ++row) {
        // One companion per screen slot, not per member: the slot is turned into a member only
        // when clicked, so scrolling needs no rewiring.
        auto* kick = new InteractiveButton(memberRows[row].second, this);
        // row is captured by value, so each lambda keeps its own slot number.
        connect(kick, &InteractiveButton::buttonClicked, kick, [this, row](bool) { onKickClicked(row); },
                Qt::DirectConnection);
        dispatcher->registerWidget(kick, TopLayer);
    }
}

void NormalOverlayWindow::onKickClicked(int row)
{
    // A click on a slot outside memberRows, or on a disabled (hidden) kick, is ignored.
    if (size_t(row) >= memberRows.size() || !memberRows[row].second->isEnabled())
        return;
    // Example: with firstVisibleIndex 3, a click on row 1 kicks memberList[4]; a row past the
    // list's end emits nothing.
    const size_t index = size_t(firstVisibleIndex) + size_t(row);
    if (index < memberList.size())
        emit kickMember(memberList[index].memberId);
}

void NormalOverlayWindow::attachToOverlay()
{
    // renderObject and dispatcher are null until initUi, so that call must come first.
    OverlayWindowParts::attachToOverlay(this, renderObject, dispatcher);
}

void NormalOverlayWindow::setRoomName(const std::string& roomName)
{
    // The room label is rebuilt right away; before initUi only the name is stored.
    this->roomName = roomName;
    updateRoomLabel();
}

void NormalOverlayWindow::setKickEnabled(bool enabled)
{
    // Refreshed at once: the controller grants kicking after the members are listed, and
    // an owner must not wait for the next member change to see the kick buttons.
    if (kickEnabled == enabled)
        return;
    // Only a real change refreshes the rows; repeating the same value does nothing.
    kickEnabled = enabled;
    updateMemberLineLabels();
}

void NormalOverlayWindow::addOrUpdateMemberLabel(uint64_t memberId, std::string memberName)
{
    // Either reached on the UI thread or moved there by the guard, so memberList is only touched
    // from one thread.
    ZYN_UI_THREAD_GUARD(addOrUpdateMemberLabel, ZYN_ARG(uint64_t, memberId), ZYN_ARG(std::string, memberName));
    for (MemberEntry& entry : memberList) {
        if (entry.memberId == memberId) {
            // A rename keeps the member's place.
            entry.displayName = std::move(memberName);
            updateMemberLineLabels();
            return;
        }
    }
    // A new member is appended, so the list keeps arrival order.
    addMemberToMap(memberId, std::move(memberName));
    // Only a new member changes the count in the room label; a rename leaves the label as it was.
    updateRoomLabel();
}

// Appends without checking the id; addOrUpdateMemberLabel does that lookup before calling here.
void NormalOverlayWindow::addMemberToMap(uint64_t uId, std::string displayName)
{
    ZYN_UI_THREAD_GUARD(addMemberToMap, ZYN_ARG(uint64_t, uId), ZYN_ARG(std::string, displayName));
    memberList.push_back(MemberEntry{uId, std::move(displayName)});
    updateMemberLineLabels();
}

void NormalOverlayWindow::removeMember(uint64_t memberId)
{
    ZYN_UI_THREAD_GUARD(removeMember, ZYN_ARG(uint64_t, memberId));
    for (auto it = memberList.begin(); it != memberList.end(); ++it) {
        if (it->memberId == memberId) {
            // erase invalidates it, so the loop returns at once. An id that is not in the list
            // changes nothing.
            memberList.erase(it);
            updateRoomLabel();
            updateMemberLineLabels();
            return;
        }
    }
}

void NormalOverlayWindow::clearMembers()
{
    ZYN_UI_THREAD_GUARD(clearMembers);
    // Clearing an empty list skips both refreshes.
    if (memberList.empty())
        return;
    memberList.clear();
    updateRoomLabel();
    updateMemberLineLabels();
}

void NormalOverlayWindow::updateMemberLineLabels()
{
    LocalUserId& me = localUserId();
    if (!me.known) {
        std::shared_ptr<ZynCore::IMyInfoManager> myInfo =
            getHostService<ZynCore::IMyInfoManager>(ServiceKeys::MyInfoManager);
        uint64_t id = 0;
        // getMyUserId reports success through its return value; id is kept only when it succeeds.
        if (myInfo && myInfo->getMyUserId(id)) {
            me.id = id;
            me.known = true;
        } else if (!me.failureReported) {
            me.failureReported = true;
            ZYN_VERIFY_FAILED(L"Failed to get my id");
        }
    }

    for (size_t row = 0; row < memberRows.size(); ++row) {
        AutoElideLabel* label = memberRows[row].first;
        QPushButton* kick = memberRows[row].second;
        // Example: 7 members, 5 rows and firstVisibleIndex 2 show members 2 to 6; with 3 members
        // and firstVisibleIndex 0, rows 3 and 4 are blanked and their kicks hidden and disabled.
        const size_t index = size_t(firstVisibleIndex) + row;
        if (index >= memberList.size()) {
            label->setElidableText(QString());
            kick->hide();
            kick->setEnabled(false);
            continue;
        }
        const MemberEntry& entry = memberList[index];
        label->setElidableText(QString::fromStdString(entry.displayName));
        // Each refresh restores the plain style, even for a member shown as speaking; the
        // highlight comes back with that member's next speaking status.
        label->setStyleSheet(memberLabelStyle());
        // Nobody kicks themselves; an unknown own id (0) matches no member.
        const bool canKick = kickEnabled && !(me.known && entry.memberId == me.id);
        kick->setVisible(canKick);
        // Visible and enabled always move together, which is what onKickClicked relies on to drop
        // clicks on hidden slots.
        kick->setEnabled(canKick);
    }
}

void NormalOverlayWindow::setSpeakingMemberStatus(uint64_t memberId, uint32_t voiceStatus)
{
    ZYN_UI_THREAD_GUARD(setSpeakingMemberStatus, ZYN_ARG(uint64_t, memberId), ZYN_ARG(uint32_t, voiceStatus));
    for (size_t index = 0; index < memberList.size(); ++index) {
        if (memberList[index].memberId != memberId)
            continue;
        // Unsigned: a member scrolled out above wraps to a huge row and is skipped too.
        const size_t row = index - size_t(firstVisibleIndex);
        if (row >= memberRows.size())
            return;
        if (voiceStatus == HostContract::VoiceStatus::kSpeaking)
            memberRows[row].first->setStyleSheet(speakingMemberLabelStyle());
        else if (HostContract::VoiceStatus::isSilent(voiceStatus))
            memberRows[row].first->setStyleSheet(memberLabelStyle());
        // Only the first entry with this id is styled.
        return;
    }
}

void NormalOverlayWindow::updatePassword(std::string password, bool hasPassword)
{
    ZYN_UI_THREAD_GUARD(updatePassword, ZYN_ARG(std::string, password), ZYN_ARG(bool, hasPassword));
    styleLockButton(lockButton, hasPassword);
}

void NormalOverlayWindow::showOrHideLockButton(bool isShowing)
{
    // Guarded so it can be called from any thread; the constructor uses it to set the initial
    // state.
    ZYN_UI_THREAD_GUARD(showOrHideLockButton, ZYN_ARG(bool, isShowing));
    showLockButton(lockButton, isShowing);
}

void NormalOverlayWindow::updateRoomLabel()
{
    ZYN_UI_THREAD_GUARD(updateRoomLabel);
    if (messageLabel)  // not before initUi
        messageLabel->setElidableText(roomLabelText(roomName, memberList.size()));
}

void NormalOverlayWindow::onListMouseWheelAction(int delta)
{
    ZYN_UI_THREAD_GUARD(onListMouseWheelAction, ZYN_ARG(int, delta));
    // One row per wheel message, whatever its size.
    if (delta > 0) {
        // firstVisibleIndex stops at size minus kMemberRowCount so the last row stays filled; e.g.
        // 7 members and 5 rows allow 0 to 2, and a list that fits never scrolls.
        if (memberList.size() > size_t(firstVisibleIndex) + kMemberRowCount) {
            ++firstVisibleIndex;
            updateMemberLineLabels();
        }
    } else if (firstVisibleIndex != 0) {
        --firstVisibleIndex;
        updateMemberLineLabels();
    }
}

void NormalOverlayWindow::dragWindow(QPoint distance)
{
    // distance is the pointer's step since the previous drag event, not an offset from where the
    // drag began.
    moveOverlayBy(distance);
}

void NormalOverlayWindow::initSettingValues()
{
    ZYN_UI_THREAD_GUARD(initSettingValues);
    auto engine = hostService<Engine>(ZYN_HERE);
    if (!engine)
        return;
    speakerSlider->setValue(engine->getPlaybackVolume());
    micSlider->setValue(engine->getCaptureVolume());
    speakerButton->setChecked(engine->isPlaybackMuted());
    // Speaking disabled overrides the mute flag, as in onEnableSpeaking: the mic is shown muted
    // and cannot be clicked.
    if (engine->isSpeakingDisabled()) {
        micButton->setEnabled(false);
        micButton->setChecked(true);
    } else {
        micButton->setEnabled(true);
        micButton->setChecked(engine->isCaptureMuted());
    }
    soundButton->setChecked(engine->isDampenerMuted());
}

void NormalOverlayWindow::onPlaybackVolumeUpdated(int new_value, uint32_t sourcePtr)
{
    ZYN_UI_THREAD_GUARD(onPlaybackVolumeUpdated, ZYN_ARG(int, new_value), ZYN_ARG(uint32_t, sourcePtr));
    // Skipped when isOwnSource holds for the id, i.e. the echo of this window's own forwarded
    // change; source 0 and other windows' ids are applied.
    if (!isOwnSource(sourcePtr))
        speakerSlider->setValue(new_value);
}

void NormalOverlayWindow::onPlaybackMuteStatusChanged(bool isMuted, uint32_t sourcePtr)
{
    ZYN_UI_THREAD_GUARD(onPlaybackMuteStatusChanged, ZYN_ARG(bool, isMuted), ZYN_ARG(uint32_t, sourcePtr));
    if (!isOwnSource(sourcePtr))
        speakerButton->setChecked(isMuted);
}

void NormalOverlayWindow::onPlaybackDeviceChanged()
{
    ZYN_UI_THREAD_GUARD(onPlaybackDeviceChanged);
    // A device change carries no value or source, so the volume is read again from the engine.
    if (auto engine = hostService<Engine>(ZYN_HERE))
        speakerSlider->setValue(engine->getPlaybackVolume());
}

void NormalOverlayWindow::onCaptureVolumeUpdated(int new_value, uint32_t sourcePtr)
{
    ZYN_UI_THREAD_GUARD(onCaptureVolumeUpdated, ZYN_ARG(int, new_value), ZYN_ARG(uint32_t, sourcePtr));
    if (!isOwnSource(sourcePtr))
        micSlider->setValue(new_value);
}

void NormalOverlayWindow::onCaptureMuteStatusChanged(bool isMuted, uint32_t sourcePtr)
{
    ZYN_UI_THREAD_GUARD(onCaptureMuteStatusChanged, ZYN_ARG(bool, isMuted), ZYN_ARG(uint32_t, sourcePtr));
    // The mic companion forwards with source 0, so this window's own clicks come back here and set
    // the button to the engine's answer.
    if (!isOwnSource(sourcePtr))
        micButton->setChecked(isMuted);
}

void NormalOverlayWindow::onCaptureDeviceChanged()
{
    ZYN_UI_THREAD_GUARD(onCaptureDeviceChanged);
    // As for playback, the new device's volume is read from the engine.
    if (auto engine = hostService<Engine>(ZYN_HERE))
        micSlider->setValue(engine->getCaptureVolume());
}

void NormalOverlayWindow::onEnableSpeaking(bool enable, bool isMuted)
{
    ZYN_UI_THREAD_GUARD(onEnableSpeaking, ZYN_ARG(bool, enable), ZYN_ARG(bool, isMuted));
    // Not allowed to speak: shown muted and out of reach, whatever the mute flag says.
    micButton->setEnabled(enable);
    // Example: enable false with isMuted false still leaves the button checked and disabled.
    micButton->setChecked(enable ? isMuted : true);
}

void NormalOverlayWindow::onCaptureDeviceListUpdated()
{
}

void NormalOverlayWindow::onDampenerUpdated(int new_value, uint32_t sourcePtr)
{
    ZYN_UI_THREAD_GUARD(onDampenerUpdated, ZYN_ARG(int, new_value), ZYN_ARG(uint32_t, sourcePtr));
    // The dampener is tied to the sound controls; echoes of this window's own slider changes are
    // skipped.
    if (!isOwnSource(sourcePtr))
        soundSlider->setValue(new_value);
}

void NormalOverlayWindow::onDampeneMuteStatusChanged(bool isMuted, uint32_t sourcePtr)
{
    ZYN_UI_THREAD_GUARD(onDampeneMuteStatusChanged, ZYN_ARG(bool, isMuted), ZYN_ARG(uint32_t, sourcePtr));
    // soundInteractive forwards with source 0, so its echo is always applied, like the mic's.
    if (!isOwnSource(sourcePtr))
        soundButton->setChecked(isMuted);
}

} // namespace ZynOverlay
