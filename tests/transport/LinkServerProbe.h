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

class LinkServerProbe {
public:
    explicit LinkServerProbe(OvlLink::LinkServerTiming timing = {})
    {
        OvlLink::LinkServerHooks hooks;
        hooks.isTrackedGame = [this](pid_t pid) -> OvlLink::PeerVerdict {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_asked;
            if (m_early.count(pid) != 0)
                return OvlLink::PeerVerdict::RetryLater;
            return m_admitted.count(pid) != 0;
        };
        hooks.onInput = [this](const OvlLink::InputMsg& in) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_inputs.push_back(in);
        };
        hooks.onGameWindow = [this](uint64_t window, int width, int height) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_window = window;
            m_width = width;
            m_height = height;
        };
        hooks.onConnectionChanged = [this](bool connected, pid_t) { connected ? ++m_connects : ++m_disconnects; };
        hooks.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines << QString::fromStdString(line);
        };
        server = std::make_unique<OvlLink::LinkServer>(hooks, 3, timing);
    }
    ~LinkServerProbe() { server->stop(); }

    void admit(pid_t pid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_early.erase(pid);
        m_admitted.insert(pid);
    }
    // Not judged yet: told to retry.
    void early(pid_t pid)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_early.insert(pid);
    }
    int asked() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_asked;
    }
    std::vector<OvlLink::InputMsg> inputs() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_inputs;
    }
    void clearInputs()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inputs.clear();
    }
    // Index of the first input with this message (and lParam, when given), or -1.
    int find(uint32_t message, int64_t lParam = -1, size_t from = 0) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (size_t i = from; i < m_inputs.size(); ++i) {
            if (m_inputs[i].message == message && (lParam < 0 || m_inputs[i].lParam == lParam))
                return int(i);
        }
        return -1;
    }
    uint64_t window() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_window;
    }
    QSize windowSize() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return QSize(m_width, m_height);
    }
    QStringList lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    int connects() const { return m_connects; }
    int disconnects() const { return m_disconnects; }

    std::unique_ptr<OvlLink::LinkServer> server;

private:
    mutable std::mutex m_mutex;
    std::set<pid_t> m_admitted;
    std::set<pid_t> m_early;
    int m_asked = 0;
    std::vector<OvlLink::InputMsg> m_inputs;
    uint64_t m_window = 0;
    int m_width = 0;
    int m_height = 0;
    QStringList m_lines;
    std::atomic<int> m_connects{0};
    std::atomic<int> m_disconnects{0};
};
