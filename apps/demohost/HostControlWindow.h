// A small window of the host's own, beside the game, for a person trying the overlay:
// the rooms with their members, and buttons that make the host's side happen while they
// play (join and leave a room, members joining, leaving and speaking, a member whose name
// arrives late, a join that fails). Every action goes through the in-memory host services,
// as the tour's host events do.
#pragma once

#include <QMap>
#include <QSet>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace DemoHost {

class DemoWorld;

class HostControlWindow : public QWidget {
    Q_OBJECT

public:
    // `world` is set up (its cast and rooms) and outlives the window.
    explicit HostControlWindow(DemoWorld& world, QWidget* parent = nullptr);

    // Places the window beside the game window's frame (right, else left, else at the
    // screen's left edge) on a screen of `screen` size.
    void placeBeside(const QRect& gameFrame, const QSize& screen);

public slots:
    // Reads the rooms and members again (the player may have joined or left in the game).
    void refresh();

private slots:
    void joinSelectedRoom();
    void leaveRoom();
    void failJoin();
    void memberJoins();
    void memberLeaves();
    void toggleSpeaking();
    void unnamedMemberJoins();
    void nameArrives();
    void setLive(bool live);

private:
    uint32_t selectedRoom() const;
    uint64_t selectedMember() const;
    QString nameOf(uint64_t userId) const;
    void say(const QString& text);

    DemoWorld& world;
    QLabel* roomLabel = nullptr;
    QTreeWidget* rooms = nullptr;
    QComboBox* newMember = nullptr;
    QLineEdit* lateName = nullptr;
    QCheckBox* live = nullptr;
    QPushButton* joinButton = nullptr;
    QPushButton* leaveButton = nullptr;
    QPushButton* memberJoinsButton = nullptr;
    QPushButton* memberLeavesButton = nullptr;
    QPushButton* speakButton = nullptr;
    QPushButton* unnamedJoinsButton = nullptr;
    QPushButton* nameArrivesButton = nullptr;
    QLabel* status = nullptr;
    QTimer* refreshTimer = nullptr;
    QSet<uint64_t> speaking;
    uint64_t nextUnnamed;
    uint64_t waitingForName = 0;  // the last member who joined without a name
    QMap<uint64_t, QString> arrivedNames;
};

} // namespace DemoHost
