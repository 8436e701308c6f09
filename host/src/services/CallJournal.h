// The record of what the plugin asked the host to do, one line per call in call order,
// e.g. "leaveRoom(room=7, sub=0)", "kickRoomMember(room=7, sub=0, uid=42, ban=360)",
// "setPlaybackVolume(50, src=123)", "joinRoom(room=7, sub=0, password=given, overlay=true)".
// Queries (getters) are not recorded; passwords never are.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace ZynHost {

class CallJournal {
public:
    void record(std::string call);
    std::vector<std::string> calls() const;
    // The calls so far, and an empty journal after.
    std::vector<std::string> take();
    void clear();

private:
    mutable std::mutex lock;
    std::vector<std::string> entries;
};

} // namespace ZynHost
