// The small overlay window: room label, speaking members, room search and password entry.
#include "CollapsedOverlayWindow.h"

#include "Dispatcher.h"
#include "InteractiveButton.h"
#include "InteractiveDragWidget.h"
#include "InteractiveLineEdit.h"
#include "OverlayRenderObject.h"
#include "OverlayWindowParts.h"
#include "PluginLog.h"
#include "UiThread.h"

#include "host/HostContract.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <algorithm>

namespace ZynOverlay {

using namespace OverlayWindowParts;

// Only loads the layout here; companions, the dispatcher and the render object do not exist until
// initUi runs, so no input can be routed before then.
CollapsedOverlayWindow::CollapsedOverlayWindow(QWidget* parent)
    : BaseWidget(parent)
{
    setUpWindow(this, QStringLiteral("imui\\VoicechatOverlayCollapsedWindow.ui"));
}

CollapsedOverlayWindow::~CollapsedOverlayWindow()
{
    ZYN_LOG_EVENT(1, L"collapsed_win_destoryed");  // spelt as the host's log readers expect: keep it
}

// Every object name looked up here must exist in the layout, since the results are used without
// checks. The order matters: children are found first, then the companions are built and
// connected, then layouts are settled, and only then are companions registered.
void CollapsedOverlayWindow::initUi()
{
    stackedWidget = findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
    speakingMemberLabel = findChild<AutoElideLabel*>(QStringLiteral("speakingMemberLabel"));
    speakingMemberLabel->setTextElideMode(Qt::ElideRight);
    messageLabel = findChild<AutoElideLabel*>(QStringLiteral("messageLabel"));
    messageLabel->setTextElideMode(Qt::ElideMiddle);
    // Runs while roomName is still empty and the member map holds nothing, so the label starts
    // from roomLabelText's text for an empty name and a count of zero.
    updateRoomLabel();

    lockButton = findChild<QPushButton*>(QStringLiteral("lockButton"));
    // The title row must not shift while the owner-only lock button is hidden.
    keepSizeWhenHidden(lockButton);

    joinRoomButton = findChild<QPushButton*>(QStringLiteral("joinRoomButton"));
    applyPasswordButton = findChild<QPushButton*>(QStringLiteral("applyPasswordButton"));
    cancelPasswordButton = findChild<QPushButton*>(QStringLiteral("cancelPasswordButton"));
    roomNameEdit = findChild<QLineEdit*>(QStringLiteral("roomNameEdit"));
    passwordEdit = findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
    roomNameEdit->setPlaceholderText(translated("Enter room name"));
    passwordEdit->setPlaceholderText(translated("Input password"));
    // Whatever the layout says, a password is never shown in clear inside a game
    // (screen captures and streams see it).
    passwordEdit->setEchoMode(QLineEdit::Password);
    joinRoomButton->setText(translated("Join"));

    // The dispatcher takes this window as its QObject parent, so it is destroyed along with the
    // window.
    renderObject = new OverlayRenderObject(this, this);
    dispatcher = new Dispatcher(this);

    // Must follow the lookups above: the companions wrap lockButton, roomNameEdit, passwordEdit,
    // joinRoomButton, the password buttons and messageLabel, which would still be null before
    // them.
    createCompanions();
    connectCompanions();

    // The dispatcher drops every mouse message while it has no point mapper to turn the SDK's
    // screen positions into window coordinates.
    mapPointsThroughOverlay(dispatcher);

    // Registration stores each target's rectangle as it is at that moment, so an unsettled layout
    // would leave stale hit areas until refreshWidgetPosition runs.
    settleLayouts(this);
    registerCompanions();

    lineEditFocusedStyle = getStyleString(QStringLiteral("overlay_line_edit_focused"));
    lineEditUnfocusedStyle = getStyleString(QStringLiteral("overlay_line_edit_non_focused"));

    titleWidget = findChild<QWidget*>(QStringLiteral("titleWidget"));
    expandButton = findChild<QPushButton*>(QStringLiteral("expandButton"));
    exitButton = findChild<QPushButton*>(QStringLiteral("exitButton"));
    closeButton = findChild<QPushButton*>(QStringLiteral("closeButton"));
    page1 = findChild<QWidget*>(QStringLiteral("page1"));
    speakingMemberWidget = findChild<QWidget*>(QStringLiteral("speakingMemberWidget"));
    page2 = findChild<QWidget*>(QStringLiteral("page2"));
    roomFindingWidget = findChild<QWidget*>(QStringLiteral("roomFindingWidget"));
    page3 = findChild<QWidget*>(QStringLiteral("page3"));
    roomPasswordWidget = findChild<QWidget*>(QStringLiteral("roomPasswordWidget"));
}

// Each companion takes this window as its Qt parent and is owned by it, while the wrapped controls
// are not owned by the companions. The exit, expand and close buttons are found again here because
// their members are only filled in later in initUi.
void CollapsedOverlayWindow::createCompanions()
{
    exitInteractive = new InteractiveButton(findChild<QPushButton*>(QStringLiteral("exitButton")), this);
    expandInteractive = new InteractiveButton(findChild<QPushButton*>(QStringLiteral("expandButton")), this);
    closeInteractive = new InteractiveButton(findChild<QPushButton*>(QStringLiteral("closeButton")), this);
    lockInteractive = new InteractiveButton(lockButton, this);
    // Hides the lock button once its companion exists; keepSizeWhenHidden above keeps the title
    // row from shifting.
    showOrHideLockButton(false);
    roomNameInteractive = new InteractiveLineEdit(roomNameEdit, this);
    passwordInteractive = new InteractiveLineEdit(passwordEdit, this);
    joinInteractive = new InteractiveButton(joinRoomButton, this);
    applyInteractive = new InteractiveButton(applyPasswordButton, this);
    cancelInteractive = new InteractiveButton(cancelPasswordButton, this);
    roomMembersWidget = findChild<QWidget*>(QStringLiteral("roomMembersWidget"));
    messageLabelDrag = new InteractiveDragWidget(messageLabel, this, false);
    roomMembersDrag = new InteractiveDragWidget(roomMembersWidget, this, false);
}

// Each connection uses the companion as its context, so it ends when the companion dies. A direct
// connection runs the lambda inside the companion's handler, which itself runs within the
// dispatcher's offer. A page change made there is tolerated because the dispatcher re-checks
// candidates.
void CollapsedOverlayWindow::connectCompanions()
{
    // Direct connections: the signal leaves inside the button's own emission.
    connect(exitInteractive, &InteractiveButton::buttonClicked, exitInteractive,
            [this](bool) { emit exitRoom(); }, Qt::DirectConnection);
    connect(expandInteractive, &InteractiveButton::buttonClicked, expandInteractive,
            [this](bool) { emit collapsedWindowExpanded(); }, Qt::DirectConnection);
    connect(closeInteractive, &InteractiveButton::buttonClicked, closeInteractive,
            [this](bool) { emit windowClosed(); }, Qt::DirectConnection);
    connect(lockInteractive, &InteractiveButton::buttonClicked, lockInteractive,
            [this](bool) {
                // The click is dropped while the lock button is disabled, whatever the companion
                // reports.
                if (lockButton->isEnabled())
                    emit lockOrUnlockCurrentRoom();
            },
            Qt::DirectConnection);
    connect(joinInteractive, &InteractiveButton::buttonClicked, joinInteractive,
            [this](bool) { emitSearchRoom(); }, Qt::DirectConnection);
    connect(applyInteractive, &InteractiveButton::buttonClicked, applyInteractive,
            [this](bool) { emitJoinCurrentRoom(); }, Qt::DirectConnection);
    // Returns to the search page with clearText false, so the room name already typed stays in the
    // field.
    connect(cancelInteractive, &InteractiveButton::buttonClicked, cancelInteractive,
            [this](bool) { showRoomFindingWidget(false); }, Qt::DirectConnection);

    connect(roomNameInteractive, &InteractiveLineEdit::enterKeyPressed, roomNameInteractive,
            [this]() { emitSearchRoom(); }, Qt::DirectConnection);
    connect(passwordInteractive, &InteractiveLineEdit::enterKeyPressed, passwordInteractive,
            [this]() { emitJoinCurrentRoom(); }, Qt::DirectConnection);
    connect(roomNameInteractive, &InteractiveLineEdit::focusChanged, this,
            &CollapsedOverlayWindow::roomNameEditFocusChanged);
    connect(passwordInteractive, &InteractiveLineEdit::focusChanged, this,
            &CollapsedOverlayWindow::roomPasswordEditFocusChanged);

    // Both drag areas move the whole overlay by the distance they report.
    connect(messageLabelDrag, &InteractiveDragWidget::widgetDragged, this, &CollapsedOverlayWindow::dragWindow);
    connect(roomMembersDrag, &InteractiveDragWidget::widgetDragged, this, &CollapsedOverlayWindow::dragWindow);
}

// The title controls and drag areas sit on the bottom layer. Top-layer candidates are offered a
// record first, so a page control lying over a drag area takes the press. The password page starts
// unregistered.
void CollapsedOverlayWindow::registerCompanions()
{
    dispatcher->registerWidget(exitInteractive, BottomLayer);
    dispatcher->registerWidget(expandInteractive, BottomLayer);
    dispatcher->registerWidget(closeInteractive, BottomLayer);
    dispatcher->registerWidget(lockInteractive, BottomLayer);
    // The room search is operable from the start, as if its page were showing.
    dispatcher->registerWidget(roomNameInteractive, TopLayer);
    dispatcher->registerWidget(joinInteractive, TopLayer);
    dispatcher->registerWidget(messageLabelDrag, BottomLayer);
    dispatcher->registerWidget(roomMembersDrag, BottomLayer);
}

// Registering an already registered companion only refreshes its rectangle: the destroyed
// connection is made only once. Unregistering one that is not registered does nothing.
void CollapsedOverlayWindow::registerSearchPage(bool registered)
{
    if (registered) {
        dispatcher->registerWidget(roomNameInteractive, TopLayer);
        dispatcher->registerWidget(joinInteractive, TopLayer);
    } else {
        dispatcher->unregisterWidget(roomNameInteractive);
        dispatcher->unregisterWidget(joinInteractive);
    }
}

// If a companion removed here holds focus, the dispatcher clears its focus and calls
// handleFocusChange(false) before it is dropped.
void CollapsedOverlayWindow::registerPasswordPage(bool registered)
{
    if (registered) {
        dispatcher->registerWidget(passwordInteractive, TopLayer);
        dispatcher->registerWidget(applyInteractive, TopLayer);
        dispatcher->registerWidget(cancelInteractive, TopLayer);
    } else {
        dispatcher->unregisterWidget(passwordInteractive);
        dispatcher->unregisterWidget(applyInteractive);
        dispatcher->unregisterWidget(cancelInteractive);
    }
}

void CollapsedOverlayWindow::emitSearchRoom()
{
    // The text as typed: the host decides what a room key is.
    emit searchRoom(roomNameInteractive->getText());
}

void CollapsedOverlayWindow::emitJoinCurrentRoom()
{
    emit joinCurrentRoom(passwordInteractive->getText());
}

void CollapsedOverlayWindow::attachToOverlay()
{
    OverlayWindowParts::attachToOverlay(this, renderObject, dispatcher);
}

// Members are keyed by id, so a second call for the same id replaces the display name, and the
// member count in the label stays the same.
void CollapsedOverlayWindow::addOrUpdateMember(uint64_t memberId, const std::string& displayName)
{
    members[memberId] = displayName;
    updateRoomLabel();
}

void CollapsedOverlayWindow::removeMember(uint64_t memberId)
{
    // The label is refreshed only when an entry was actually erased, so an unknown id costs
    // nothing.
    if (members.erase(memberId) > 0)
        updateRoomLabel();
}

void CollapsedOverlayWindow::clearMembers()
{
    members.clear();
}

void CollapsedOverlayWindow::clearSpeakingNames()
{
    speakingNames.clear();
}

void CollapsedOverlayWindow::setSpeakingMemberStatus(uint64_t memberId, uint32_t voiceStatus)
{
    // Ids not in the member map are ignored. A status that is neither silent nor kSpeaking leaves
    // the list as it is, but the label is still rewritten.
    ZYN_UI_THREAD_GUARD(setSpeakingMemberStatus, ZYN_ARG(uint64_t, memberId), ZYN_ARG(uint32_t, voiceStatus));
    const auto member = members.find(memberId);
    if (member == members.end())
        return;
    // Names, not ids: two members sharing a name show once.
    const std::string& name = member->second;
    const auto listed = std::find(speakingNames.begin(), speakingNames.end(), name);
    if (HostContract::VoiceStatus::isSilent(voiceStatus)) {
        if (listed != speakingNames.end())
            speakingNames.erase(listed);
    } else if (voiceStatus == HostContract::VoiceStatus::kSpeaking) {
        if (listed == speakingNames.end())
            speakingNames.push_back(name);
    }

    // The latest speaker first.
    QStringList names;
    // For example, speakingNames holding Ann and Bob, with Cid starting to speak, becomes Ann,
    // Bob, Cid, and the label reads "Cid; Bob; Ann".
    for (auto it = speakingNames.rbegin(); it != speakingNames.rend(); ++it)
        names << QString::fromStdString(*it);
    speakingMemberLabel->setElidableText(names.join(QStringLiteral("; ")));
}

void CollapsedOverlayWindow::setRoomName(std::string roomName)
{
    this->roomName = std::move(roomName);
    updateRoomLabel();
}

void CollapsedOverlayWindow::showSpeakingMember()
{
    // Unregisters both input pages, so hidden fields and buttons cannot be hit while the speaking
    // page shows.
    ZYN_UI_THREAD_GUARD(showSpeakingMember);
    speakingNames.clear();
    // Through the eliding setter, so that a later re-elide cannot bring old names back.
    speakingMemberLabel->setElidableText(QString());
    speakingMemberLabel->clear();
    stackedWidget->setCurrentIndex(SpeakingPage);
    registerSearchPage(false);
    registerPasswordPage(false);
}

void CollapsedOverlayWindow::showRoomFindingWidget(bool clearText)
{
    // With clearText false, the room name typed earlier is kept.
    ZYN_UI_THREAD_GUARD(showRoomFindingWidget, ZYN_ARG(bool, clearText));
    // Show and settle the page first, so that the rectangles taken at registration are
    // the ones on screen.
    stackedWidget->setCurrentIndex(RoomSearchPage);
    settleLayouts(stackedWidget);
    registerSearchPage(true);
    registerPasswordPage(false);
    if (clearText)
        roomNameInteractive->setText(QString());
}

void CollapsedOverlayWindow::showRoomPasswordWidget()
{
    // Focus is set only after registration, because setFocus ignores companions that are not
    // registered. The field is emptied on every call.
    ZYN_UI_THREAD_GUARD(showRoomPasswordWidget);
    stackedWidget->setCurrentIndex(PasswordPage);
    settleLayouts(stackedWidget);
    registerSearchPage(false);
    registerPasswordPage(true);
    dispatcher->setFocus(passwordInteractive);
    passwordInteractive->setText(QString());
}

void CollapsedOverlayWindow::updatePassword(std::string password, bool hasPassword)
{
    ZYN_UI_THREAD_GUARD(updatePassword, ZYN_ARG(std::string, password), ZYN_ARG(bool, hasPassword));
    styleLockButton(lockButton, hasPassword);
}

void CollapsedOverlayWindow::showOrHideLockButton(bool isShowing)
{
    ZYN_UI_THREAD_GUARD(showOrHideLockButton, ZYN_ARG(bool, isShowing));
    showLockButton(lockButton, isShowing);
}

void CollapsedOverlayWindow::dragWindow(QPoint distance)
{
    moveOverlayBy(distance);
}

void CollapsedOverlayWindow::updateRoomLabel()
{
    ZYN_UI_THREAD_GUARD(updateRoomLabel);
    // The label text is built from the current room name and the number of known members.
    messageLabel->setElidableText(roomLabelText(roomName, members.size()));
}

void CollapsedOverlayWindow::roomNameEditFocusChanged(bool focused)
{
    ZYN_UI_THREAD_GUARD(roomNameEditFocusChanged, ZYN_ARG(bool, focused));
    // The focused and unfocused style strings are fetched at the end of initUi.
    roomNameEdit->setStyleSheet(focused ? lineEditFocusedStyle : lineEditUnfocusedStyle);
}

void CollapsedOverlayWindow::roomPasswordEditFocusChanged(bool focused)
{
    ZYN_UI_THREAD_GUARD(roomPasswordEditFocusChanged, ZYN_ARG(bool, focused));
    passwordEdit->setStyleSheet(focused ? lineEditFocusedStyle : lineEditUnfocusedStyle);
}

} // namespace ZynOverlay
