// The expanded overlay window: member rows, room label, lock and kick, audio controls.
#include "NormalOverlayWindow.h"

#include "Dispatcher.h"
#include "HostServices.h"
#include "InteractiveButton.h"
#include "InteractiveDragWidget.h"
#include "InteractiveScrollableWidget.h"
#include "InteractiveSlider.h"
#include "OverlayRenderObject.h"
#include "OverlaySdkWrapper.h"
#include "PluginLog.h"
#include "UiThread.h"

#include "host/MultiLang.h"

#include <QLayout>
#include <QPushButton>
#include <QSlider>

#include <atomic>

namespace ZynOverlay {

namespace {

constexpr int kCaptureMaximumConfigKey = 1149;

// Source identities are handed out per window. The window's address would not fit the
// engine's 32 bits on a 64-bit build, and 0 is what changes from elsewhere carry.
uint32_t nextSourceIdentity()
{
    static std::atomic<uint32_t> counter{0};
    uint32_t identity = ++counter;
    while (identity == 0)
        identity = ++counter;
    return identity;
}

// The local user's id, asked once per process. A failed answer is not kept: the
// next row refresh asks again, so a host that comes up late still hides our own kick.
struct LocalUserId {
    bool known = false;
    bool failureReported = false;
    uint64_t id = 0;  // matches no member while unknown
};

LocalUserId& localUserId()
{
    static LocalUserId value;
    return value;
}

const QString& memberLabelStyle()
{
    static const QString style = getStyleString(QStringLiteral("voice_overlay_label_none"));
    return style;
}

const QString& speakingMemberLabelStyle()
{
    static const QString style = getStyleString(QStringLiteral("voice_overlay_label_speaking"));
    return style;
}

// Polishes and lays out the tree from the top down. The dispatcher takes each control's
// rectangle when it is registered; a page that was hidden has neither its style sheet
// sizes nor its final geometry until this runs.
void settleLayouts(QWidget* widget)
{
    widget->ensurePolished();
    if (QLayout* layout = widget->layout())
        layout->activate();
    for (QWidget* child : widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        settleLayouts(child);
}

void keepSizeWhenHidden(QWidget* widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

} // namespace

NormalOverlayWindow::NormalOverlayWindow(QWidget* parent)
    : BaseWidget(parent)
    , ownSourceId(nextSourceIdentity())
    , connections(std::make_shared<nsNamedSigslot::ObjectContainer<nsNamedSigslot::ObjectBase>>())
{
    setupUi(QStringLiteral("imui\\VoicechatOverlayWindow.ui"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_DontShowOnScreen);
    setAttribute(Qt::WA_DeleteOnClose);

    speakerButton = findChild<QPushButton*>(QStringLiteral("speakerButton"));
    micButton = findChild<QPushButton*>(QStringLiteral("micButton"));
    soundButton = findChild<QPushButton*>(QStringLiteral("soundButton"));
    speakerSlider = findChild<QSlider*>(QStringLiteral("speakerSlider"));
    micSlider = findChild<QSlider*>(QStringLiteral("micSlider"));
    soundSlider = findChild<QSlider*>(QStringLiteral("soundSlider"));
    setupCaptureMaximum();

    exitButton = findChild<QPushButton*>(QStringLiteral("exitButton"));
    collapseButton = findChild<QPushButton*>(QStringLiteral("collapseButton"));
    closeButton = findChild<QPushButton*>(QStringLiteral("closeButton"));
    lockButton = findChild<QPushButton*>(QStringLiteral("lockButton"));
    keepSizeWhenHidden(lockButton);
    showOrHideLockButton(false);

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

void NormalOverlayWindow::setupCaptureMaximum()
{
    int maximum = kDefaultCaptureMaximum;
    std::shared_ptr<Config::IZynConfig> config = getHostService<Config::IZynConfig>(ServiceKeys::ZynConfig);
    if (!config) {
        ZYN_VERIFY_FAILED(L"Failed to get config");
    } else {
        int value = 0;
        if (config->getIntValue(kCaptureMaximumConfigKey, &value))
            maximum = value;
    }
    micSlider->setMaximum(maximum);
}

void NormalOverlayWindow::connectVoiceEngineSignals()
{
    boost::shared_ptr<Framework::SignalManager2> signalManager = SingletonT<Framework::SignalManager2>::getInstance();
    // The handlers run on host threads; each slot's guard moves the work to the UI thread.
    connections->add(signalManager->connect<void(int, uint32_t)>(
        "PlaybackVolumeUpdated", [this](int value, uint32_t source) { onPlaybackVolumeUpdated(value, source); },
        "NormalOverlayWindow::onPlaybackVolumeUpdated"));
    connections->add(signalManager->connect<void()>(
        "PlaybackDeviceChange", [this]() { onPlaybackDeviceChanged(); }, "NormalOverlayWindow::onPlaybackDeviceChanged"));
    connections->add(signalManager->connect<void(bool, uint32_t)>(
        "PlaybackMuteStatusChanged", [this](bool muted, uint32_t source) { onPlaybackMuteStatusChanged(muted, source); },
        "NormalOverlayWindow::onPlaybackMuteStatusChanged"));
    connections->add(signalManager->connect<void(int, uint32_t)>(
        "CaptureVolumeUpdated", [this](int value, uint32_t source) { onCaptureVolumeUpdated(value, source); },
        "NormalOverlayWindow::onCaptureVolumeUpdated"));
    connections->add(signalManager->connect<void()>(
        "CaptureDeviceChange", [this]() { onCaptureDeviceChanged(); }, "NormalOverlayWindow::onCaptureDeviceChanged"));
    connections->add(signalManager->connect<void(bool, uint32_t)>(
        "CaptureMuteStatusChanged", [this](bool muted, uint32_t source) { onCaptureMuteStatusChanged(muted, source); },
        "NormalOverlayWindow::onCaptureMuteStatusChanged"));
    connections->add(signalManager->connect<void(bool, bool)>(
        "EnableSpeaking", [this](bool enable, bool muted) { onEnableSpeaking(enable, muted); },
        "NormalOverlayWindow::onEnableSpeaking"));
    connections->add(signalManager->connect<void()>(
        "CaptureDeviceListUpdated", [this]() { onCaptureDeviceListUpdated(); },
        "NormalOverlayWindow::onCaptureDeviceListUpdated"));
    connections->add(signalManager->connect<void(int, uint32_t)>(
        "DampenerUpdated", [this](int value, uint32_t source) { onDampenerUpdated(value, source); },
        "NormalOverlayWindow::onDampenerUpdated"));
    connections->add(signalManager->connect<void(bool, uint32_t)>(
        "DampenerMuteStatusChanged", [this](bool muted, uint32_t source) { onDampeneMuteStatusChanged(muted, source); },
        "NormalOverlayWindow::onDampeneMuteStatusChanged"));
}

void NormalOverlayWindow::initUi()
{
    for (int row = 0; row < kMemberRowCount; ++row) {
        AutoElideLabel* label = findChild<AutoElideLabel*>(QString::asprintf("memberLabel%d", row));
        label->setTextElideMode(Qt::ElideRight);
        QPushButton* kick = findChild<QPushButton*>(QString::asprintf("memberKickButton%d", row));
        kick->setStyleSheet(getStyleString(QStringLiteral("voice_overlay_kick_btn_style")));
        keepSizeWhenHidden(kick);
        kick->hide();
        kick->setEnabled(false);
        memberRows.emplace_back(label, kick);
    }

    messageLabel = findChild<AutoElideLabel*>(QStringLiteral("messageLabel"));
    messageLabel->setTextElideMode(Qt::ElideMiddle);
    updateRoomLabel();

    renderObject = new OverlayRenderObject(this, this);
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

    connectCompanions();

    boost::shared_ptr<OverlaySdkWrapper> wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
    dispatcher->pointMapper = [wrapper](const QPoint& point) { return wrapper->mapToLocalPoint(point); };

    settleLayouts(this);
    registerCompanions();
    createKickButtons();
}

void NormalOverlayWindow::connectCompanions()
{
    // The capture and dampener mutes carry source 0 on purpose: the engine's answer then
    // sets the button like any outside change.
    connect(speakerInteractive, &InteractiveButton::buttonClicked, speakerInteractive, [this](bool checked) {
        if (auto engine = getHostService<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager))
            engine->setPlaybackMute(checked, ownSourceId);
        else
            ZYN_VERIFY_FAILED(L"Failed to get voice engine");
    }, Qt::DirectConnection);
    connect(micInteractive, &InteractiveButton::buttonClicked, micInteractive, [](bool checked) {
        if (auto engine = getHostService<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager))
            engine->setCaptureMute(checked, 0);
        else
            ZYN_VERIFY_FAILED(L"Failed to get voice engine");
    }, Qt::DirectConnection);
    connect(soundInteractive, &InteractiveButton::buttonClicked, soundInteractive, [](bool checked) {
        if (auto engine = getHostService<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager))
            engine->setDampenerMute(checked, 0);
        else
            ZYN_VERIFY_FAILED(L"Failed to get voice engine");
    }, Qt::DirectConnection);
    connect(speakerSliderInteractive, &InteractiveSlider::valueChanged, speakerSliderInteractive, [this](int value) {
        if (auto engine = getHostService<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager))
            engine->setPlaybackVolume(value, ownSourceId);
        else
            ZYN_VERIFY_FAILED(L"Failed to get voice engine");
    }, Qt::DirectConnection);
    connect(micSliderInteractive, &InteractiveSlider::valueChanged, micSliderInteractive, [this](int value) {
        if (auto engine = getHostService<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager))
            engine->setCaptureVolume(value, ownSourceId);
        else
            ZYN_VERIFY_FAILED(L"Failed to get voice engine");
    }, Qt::DirectConnection);
    connect(soundSliderInteractive, &InteractiveSlider::valueChanged, soundSliderInteractive, [this](int value) {
        if (auto engine = getHostService<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager))
            engine->setDampenerVolume(value, ownSourceId);
        else
            ZYN_VERIFY_FAILED(L"Failed to get voice engine");
    }, Qt::DirectConnection);

    connect(exitInteractive, &InteractiveButton::buttonClicked, this, &NormalOverlayWindow::exitRoom);
    connect(collapseInteractive, &InteractiveButton::buttonClicked, this, &NormalOverlayWindow::normalWindowCollapsed);
    connect(closeInteractive, &InteractiveButton::buttonClicked, this, &NormalOverlayWindow::windowClosed);
    connect(lockInteractive, &InteractiveButton::buttonClicked, lockInteractive, [this](bool) {
        if (lockButton->isEnabled())
            emit lockOrUnlockCurrentRoom();
    }, Qt::DirectConnection);

    connect(messageLabelDrag, &InteractiveDragWidget::widgetDragged, this, &NormalOverlayWindow::dragWindow);
    connect(roomMembersDrag, &InteractiveDragWidget::widgetDragged, this, &NormalOverlayWindow::dragWindow);
    connect(memberScrollInteractive, &InteractiveScrollableWidget::wheelScrolled, this,
            &NormalOverlayWindow::onListMouseWheelAction);
}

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
        auto* kick = new InteractiveButton(memberRows[row].second, this);
        connect(kick, &InteractiveButton::buttonClicked, kick, [this, row](bool) { onKickClicked(row); },
                Qt::DirectConnection);
        dispatcher->registerWidget(kick, TopLayer);
    }
}

void NormalOverlayWindow::onKickClicked(int row)
{
    if (size_t(row) >= memberRows.size() || !memberRows[row].second->isEnabled())
        return;
    const size_t index = size_t(firstVisibleIndex) + size_t(row);
    if (index < memberList.size())
        emit kickMember(memberList[index].memberId);
}

void NormalOverlayWindow::attachToOverlay()
{
    boost::shared_ptr<OverlaySdkWrapper> wrapper = SingletonT<OverlaySdkWrapper>::getInstance();
    wrapper->registerSize(width(), height());
    wrapper->registerRender(renderObject);
    wrapper->registerDispatcher(dispatcher);
}

void NormalOverlayWindow::setRoomName(const std::string& roomName)
{
    this->roomName = roomName;
    updateRoomLabel();
}

void NormalOverlayWindow::setKickEnabled(bool enabled)
{
    // Refreshed at once: the controller grants kicking after the members are listed, and
    // an owner must not wait for the next member change to see the kick buttons.
    if (kickEnabled == enabled)
        return;
    kickEnabled = enabled;
    updateMemberLineLabels();
}

void NormalOverlayWindow::addOrUpdateMemberLabel(uint64_t memberId, std::string memberName)
{
    ZYN_UI_THREAD_GUARD(addOrUpdateMemberLabel, ZYN_ARG(uint64_t, memberId), ZYN_ARG(std::string, memberName));
    for (MemberEntry& entry : memberList) {
        if (entry.memberId == memberId) {
            // A rename keeps the member's place.
            entry.displayName = std::move(memberName);
            updateMemberLineLabels();
            return;
        }
    }
    addMemberToMap(memberId, std::move(memberName));
    updateRoomLabel();
}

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
        const size_t index = size_t(firstVisibleIndex) + row;
        if (index >= memberList.size()) {
            label->setElidableText(QString());
            kick->hide();
            kick->setEnabled(false);
            continue;
        }
        const MemberEntry& entry = memberList[index];
        label->setElidableText(QString::fromStdString(entry.displayName));
        label->setStyleSheet(memberLabelStyle());
        // Nobody kicks themselves; an unknown own id (0) matches no member.
        const bool canKick = kickEnabled && !(me.known && entry.memberId == me.id);
        kick->setVisible(canKick);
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
        if (voiceStatus == 2)
            memberRows[row].first->setStyleSheet(speakingMemberLabelStyle());
        else if (voiceStatus == 0 || voiceStatus == 1)
            memberRows[row].first->setStyleSheet(memberLabelStyle());
        return;
    }
}

void NormalOverlayWindow::updatePassword(std::string password, bool hasPassword)
{
    ZYN_UI_THREAD_GUARD(updatePassword, ZYN_ARG(std::string, password), ZYN_ARG(bool, hasPassword));
    if (!lockButton)
        return;
    lockButton->setStyleSheet(getStyleString(hasPassword ? QStringLiteral("voice_overlay_lock_btn_locked_style")
                                                         : QStringLiteral("voice_overlay_lock_btn_unlocked_style")));
}

void NormalOverlayWindow::showOrHideLockButton(bool isShowing)
{
    ZYN_UI_THREAD_GUARD(showOrHideLockButton, ZYN_ARG(bool, isShowing));
    lockButton->setVisible(isShowing);
    lockButton->setEnabled(isShowing);
}

void NormalOverlayWindow::updateRoomLabel()
{
    ZYN_UI_THREAD_GUARD(updateRoomLabel);
    if (!messageLabel)
        return;  // before initUi
    if (roomName.empty()) {
        messageLabel->setElidableText(QString::fromStdString(Utilities::MultiLang::get(0)->trans("Left Ctrl + Tab")));
        return;
    }
    // One pass over the template: a room named "50%2" must not receive the count.
    messageLabel->setElidableText(
        QStringLiteral("%1(%2)").arg(QString::fromStdString(roomName), QString::number(memberList.size())));
}

void NormalOverlayWindow::onListMouseWheelAction(int delta)
{
    ZYN_UI_THREAD_GUARD(onListMouseWheelAction, ZYN_ARG(int, delta));
    // One row per wheel message, whatever its size.
    if (delta > 0) {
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
    SingletonT<OverlaySdkWrapper>::getInstance()->updatePosition(distance.x(), distance.y());
}

void NormalOverlayWindow::initSettingValues()
{
    ZYN_UI_THREAD_GUARD(initSettingValues);
    std::shared_ptr<ZynCore::IVoiceEngineManager> engine =
        getHostService<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager);
    if (!engine) {
        ZYN_VERIFY_FAILED(L"Failed to get voice engine");
        return;
    }
    speakerSlider->setValue(engine->getPlaybackVolume());
    micSlider->setValue(engine->getCaptureVolume());
    speakerButton->setChecked(engine->isPlaybackMuted());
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
    std::shared_ptr<ZynCore::IVoiceEngineManager> engine =
        getHostService<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager);
    if (!engine) {
        ZYN_VERIFY_FAILED(L"Failed to get voice engine");
        return;
    }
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
    if (!isOwnSource(sourcePtr))
        micButton->setChecked(isMuted);
}

void NormalOverlayWindow::onCaptureDeviceChanged()
{
    ZYN_UI_THREAD_GUARD(onCaptureDeviceChanged);
    std::shared_ptr<ZynCore::IVoiceEngineManager> engine =
        getHostService<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager);
    if (!engine) {
        ZYN_VERIFY_FAILED(L"Failed to get voice engine");
        return;
    }
    micSlider->setValue(engine->getCaptureVolume());
}

void NormalOverlayWindow::onEnableSpeaking(bool enable, bool isMuted)
{
    ZYN_UI_THREAD_GUARD(onEnableSpeaking, ZYN_ARG(bool, enable), ZYN_ARG(bool, isMuted));
    // Not allowed to speak: shown muted and out of reach, whatever the mute flag says.
    micButton->setEnabled(enable);
    micButton->setChecked(enable ? isMuted : true);
}

void NormalOverlayWindow::onCaptureDeviceListUpdated()
{
}

void NormalOverlayWindow::onDampenerUpdated(int new_value, uint32_t sourcePtr)
{
    ZYN_UI_THREAD_GUARD(onDampenerUpdated, ZYN_ARG(int, new_value), ZYN_ARG(uint32_t, sourcePtr));
    if (!isOwnSource(sourcePtr))
        soundSlider->setValue(new_value);
}

void NormalOverlayWindow::onDampeneMuteStatusChanged(bool isMuted, uint32_t sourcePtr)
{
    ZYN_UI_THREAD_GUARD(onDampeneMuteStatusChanged, ZYN_ARG(bool, isMuted), ZYN_ARG(uint32_t, sourcePtr));
    if (!isOwnSource(sourcePtr))
        soundButton->setChecked(isMuted);
}

} // namespace ZynOverlay
