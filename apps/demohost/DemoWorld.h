// The demo's cast on the in-memory host services: the local player, friends with names
// (one whose name arrives late), a room the player owns and a locked room of a friend.
// For a person playing, it also keeps the room alive (members talk, come and go).
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

class QTimer;

namespace DemoHost {

class DemoWorld : public QObject {
    Q_OBJECT

public:
    static constexpr uint64_t kLocalUser = 1000;
    static constexpr uint32_t kSquadRoom = 7;   // owned by the local user, many members
    static constexpr uint32_t kRaidRoom = 12;   // someone else's, locked
    static constexpr uint64_t kLateNamedUser = 2008;  // not in the client's cache
    static constexpr uint64_t kVisitor = 2009;        // joins the squad room later

    static QString localName() { return QStringLiteral("Ava"); }
    static QString squadRoomName() { return QStringLiteral("Squad Alpha"); }
    static QString raidRoomName() { return QStringLiteral("Raid Night"); }
    // The locked room's password is a setting (ZYN_DEMO_ROOM_PASSWORD), "dragon" unless set.
    static QString raidPassword() { return qEnvironmentVariable("ZYN_DEMO_ROOM_PASSWORD", QStringLiteral("dragon")); }
    static QString nameOf(uint64_t userId);
    static std::vector<uint64_t> squadMembers();  // without the local user
    static std::vector<uint32_t> roomIds();
    // Everyone of the cast but the local user.
    static std::vector<uint64_t> castIds();

    explicit DemoWorld(QObject* parent = nullptr);
    ~DemoWorld() override;

    // A fresh host with the cast; the player is in no room.
    void setUp();
    // Members speak and fall silent, a visitor comes and goes, until stopped.
    void startLiveRoom();
    void stopLiveRoom();
    bool isLive() const;

private slots:
    void liveTick();

private:
    QTimer* liveTimer = nullptr;
    unsigned tick = 0;
    std::vector<uint64_t> speaking;
};

} // namespace DemoHost
