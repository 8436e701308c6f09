// The scripted tour of every feature, played on the demo game with the overlay: host
// events from the scripted world and a player's real input, each step checked by its
// effect, with screenshots at the checkpoints.
#pragma once

#include "GameSession.h"
#include "ScenarioRunner.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <cstddef>
#include <functional>

class PluginHost;

namespace DemoHost {

class DemoWorld;
class LogWatch;

class Tour {
public:
    Tour(ScenarioRunner& runner, GameSession& session, DemoWorld& world, PluginHost& plugin, LogWatch& log);

    // Plays every step (the game included, from start to exit) and the host's shutdown.
    void play(const GameSession::Game& game);

private:
    void loadPlugin();
    void startOutsideRoom(const GameSession::Game& game);
    void joinAndShow();
    void membersSpeak();
    void expand();
    void scrollMembers();
    void kickMember();
    void dragPanel();
    void changeVolume();
    void collapse();
    void leaveFromPanel();
    void searchAndJoinWithPassword();
    void hideAndShow();
    void leaveAgain();
    void gameExits();
    void hostShutsDown();

    // Checkpoints: the panel visibly in the game's image where the SDK places it, or not.
    void expectPanelShown(const QString& name, const char* windowName);
    void expectPanelAbsent(const QString& name);

    bool showsWindow(const char* windowName) const;
    // Whether the host's call journal got `entry` (or a matching call) since position `from`.
    bool journalHasSince(size_t from, const QString& entry, QString& detail) const;
    bool journalMatchSince(size_t from, const std::function<bool(const QString&)>& matches, const QString& wanted,
                           QString& detail) const;
    size_t journalSize() const;

    ScenarioRunner& runner;
    GameSession& session;
    DemoWorld& world;
    PluginHost& plugin;
    LogWatch& log;

    // The panel as last seen shown: where to look for it once it should be gone.
    QRect lastPlacement;
    QImage lastPixels;
    QRect dragStartPlacement;
};

} // namespace DemoHost
