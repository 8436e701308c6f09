// A game-link server for tests: records what the game sends and admits the pids it is told
// (and tells those it is told to come back later).
#pragma once

#include "ovllink/LinkServer.h"

#include <QSize>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

// Test double around a real LinkServer that answers its hooks from sets of pids the test fills in,
// and records every input, game-window report, log line and connection change behind one mutex so
// a test thread can read them while the server's hooks write them.
class LinkServerProbe {
public:
    explicit LinkServerProbe(OvlLink::LinkServerTiming timing = {})
    {
        OvlLink::LinkServerHooks hooks;
        // Every question is counted, even repeats for one pid; a pid marked early gets RetryLater
        // before the admitted set is consulted, so the same pid can be asked again later.
        hooks.isTrackedGame = [this](pid_t pid) -> OvlLink::PeerVerdict {
            std::lock_guard<std::mutex> guard(lock);
            ++askedCount;
            if (earlyPids.count(pid) != 0)
                return OvlLink::PeerVerdict::RetryLater;
            // A pid in neither set falls through here as a plain false verdict.
            return admitted.count(pid) != 0;
        };
        hooks.onInput = [this](const OvlLink::InputMsg& in) {
            std::lock_guard<std::mutex> guard(lock);
            receivedInputs.push_back(in);
        };
        hooks.onGameWindow = [this](uint64_t window, int width, int height) {
            std::lock_guard<std::mutex> guard(lock);
            gameWindow = window;
            gameWidth = width;
            gameHeight = height;
        };
        // These counters are atomics, so this hook skips the mutex the other hooks take.
        hooks.onConnectionChanged = [this](bool connected, pid_t) { connected ? ++connectCount : ++disconnectCount; };
        hooks.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> guard(lock);
            logLines << QString::fromStdString(line);
        };
        // The server gets the filled-in hooks, the constant 3 and the caller's timing unchanged.
        server = std::make_unique<OvlLink::LinkServer>(hooks, 3, timing);
    }
    // Stops the server in the destructor body, before the sets, vectors and strings its hooks
    // write to are destroyed.
    ~LinkServerProbe() { server->stop(); }

    void admit(pid_t pid)
    {
        std::lock_guard<std::mutex> guard(lock);
        // Leaving the early set first makes admit win over an earlier call to early for the same
        // pid.
        earlyPids.erase(pid);
        admitted.insert(pid);
    }
    // Not judged yet: told to retry.
    void early(pid_t pid)
    {
        std::lock_guard<std::mutex> guard(lock);
        // Only adds to the early set, so a pid that is both early and admitted is still told
        // RetryLater until admit is called for it again.
        earlyPids.insert(pid);
    }
    int asked() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return askedCount;
    }
    std::vector<OvlLink::InputMsg> inputs() const
    {
        std::lock_guard<std::mutex> guard(lock);
        // Returns a copy taken under the lock, so the caller can walk it while the server keeps
        // appending.
        return receivedInputs;
    }
    void clearInputs()
    {
        std::lock_guard<std::mutex> guard(lock);
        receivedInputs.clear();
    }
    // Index of the first input with this message (and lParam, when given), or -1.
    int find(uint32_t message, int64_t lParam = -1, size_t from = 0) const
    {
        std::lock_guard<std::mutex> guard(lock);
        for (size_t i = from; i < receivedInputs.size(); ++i) {
            if (receivedInputs[i].message == message && (lParam < 0 || receivedInputs[i].lParam == lParam))
                return int(i);
        }
        return -1;
    }
    uint64_t window() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return gameWindow;
    }
    QSize windowSize() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return QSize(gameWidth, gameHeight);
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return logLines;
    }
    // Read without the lock, since both counters are atomics.
    int connects() const { return connectCount; }
    int disconnects() const { return disconnectCount; }

    // Public so a test can call the server directly.
    std::unique_ptr<OvlLink::LinkServer> server;

private:
    // Mutable so the const readers can lock it.
    mutable std::mutex lock;
    std::set<pid_t> admitted;
    std::set<pid_t> earlyPids;
    int askedCount = 0;
    std::vector<OvlLink::InputMsg> receivedInputs;
    uint64_t gameWindow = 0;
    int gameWidth = 0;
    int gameHeight = 0;
    QStringList logLines;
    // Written only by the connection hook.
    std::atomic<int> connectCount{0};
    std::atomic<int> disconnectCount{0};
};
