// The small overlay window: the room label and one of three pages (who is speaking, the
// room search, the password entry). It shows what the controller gives it and reports the
// player's actions as signals.
#pragma once

#include "host/UiBase.h"

#include <QPoint>
#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class QPushButton;
class QLineEdit;
class QStackedWidget;

namespace ZynOverlay {

class Dispatcher;
class OverlayRenderObject;
class InteractiveButton;
class InteractiveLineEdit;
class InteractiveDragWidget;

class CollapsedOverlayWindow : public BaseWidget {
    Q_OBJECT

public:
    // Pages of "stackedWidget".
    enum Page { SpeakingPage = 0, RoomSearchPage = 1, PasswordPage = 2 };

    explicit CollapsedOverlayWindow(QWidget* parent = nullptr);
    ~CollapsedOverlayWindow() override;

    // Call after show(): builds the companions and registers them with the dispatcher.
    void initUi();
    // Makes this window the one the SDK composites.
    void attachToOverlay();

    // UI thread only (no guard).
    void addOrUpdateMember(uint64_t memberId, const std::string& displayName);
    void removeMember(uint64_t memberId);
    // Leaves the room label alone until its next refresh.
    void clearMembers();
    // Leaves "speakingMemberLabel" alone until its next refresh.
    void clearSpeakingNames();

    Dispatcher* inputDispatcher() const { return dispatcher; }
    OverlayRenderObject* frameRenderer() const { return renderObject; }
    const std::map<uint64_t, std::string>& memberNames() const { return members; }
    const std::vector<std::string>& speakingMemberNames() const { return speakingNames; }

public slots:
    void setSpeakingMemberStatus(uint64_t memberId, uint32_t voiceStatus);
    // Not guarded: UI thread only. No argument brings back the hot-key hint.
    void setRoomName(std::string roomName = std::string());
    void showSpeakingMember();
    void showRoomFindingWidget(bool clearText = false);
    void showRoomPasswordWidget();
    void updatePassword(std::string password, bool hasPassword);
    void showOrHideLockButton(bool isShowing);

signals:
    void collapsedWindowExpanded();
    void windowClosed();
    void exitRoom();
    void searchRoom(QString roomKey);
    void joinCurrentRoom(QString password);
    void lockOrUnlockCurrentRoom();

private slots:
    void dragWindow(QPoint distance);
    void updateRoomLabel();
    void roomNameEditFocusChanged(bool focused);
    void roomPasswordEditFocusChanged(bool focused);

private:
    void createCompanions();
    void connectCompanions();
    void registerCompanions();
    void registerSearchPage(bool registered);
    void registerPasswordPage(bool registered);
    void emitSearchRoom();
    void emitJoinCurrentRoom();

    std::string roomName;
    OverlayRenderObject* renderObject = nullptr;
    Dispatcher* dispatcher = nullptr;

    QWidget* titleWidget = nullptr;
    AutoElideLabel* messageLabel = nullptr;
    QPushButton* lockButton = nullptr;
    QPushButton* expandButton = nullptr;
    QPushButton* exitButton = nullptr;
    QPushButton* closeButton = nullptr;
    QWidget* roomMembersWidget = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* page1 = nullptr;
    QWidget* speakingMemberWidget = nullptr;
    AutoElideLabel* speakingMemberLabel = nullptr;
    QWidget* page2 = nullptr;
    QWidget* roomFindingWidget = nullptr;
    QLineEdit* roomNameEdit = nullptr;
    QPushButton* joinRoomButton = nullptr;
    QWidget* page3 = nullptr;
    QWidget* roomPasswordWidget = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QPushButton* applyPasswordButton = nullptr;
    QPushButton* cancelPasswordButton = nullptr;

    InteractiveButton* exitInteractive = nullptr;
    InteractiveButton* expandInteractive = nullptr;
    InteractiveButton* closeInteractive = nullptr;
    InteractiveButton* lockInteractive = nullptr;
    InteractiveButton* joinInteractive = nullptr;
    InteractiveButton* applyInteractive = nullptr;
    InteractiveButton* cancelInteractive = nullptr;
    InteractiveLineEdit* roomNameInteractive = nullptr;
    InteractiveLineEdit* passwordInteractive = nullptr;
    InteractiveDragWidget* messageLabelDrag = nullptr;
    InteractiveDragWidget* roomMembersDrag = nullptr;

    std::map<uint64_t, std::string> members;
    std::vector<std::string> speakingNames;
    QString lineEditFocusedStyle;
    QString lineEditUnfocusedStyle;
};

} // namespace ZynOverlay
