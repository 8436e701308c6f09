// The users the host knows: every user's server-side name, the subset the client has
// cached (what getUserInfo answers), and the local user. Uncached names arrive later:
// requestBasicInfo fills the cache after a delay and announces "UserBasicInfoListUpdated".
// A user the server has no name for is not answered until a name turns up, as a real
// server answers only with what it has.
#pragma once

#include "SignalEmitter.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ZynHost {

class UserDirectory {
public:
    static constexpr int kDefaultBasicInfoDelayMs = 150;

    explicit UserDirectory(SignalEmitter& emitter);

    // The local user is always cached. Id 0 means nobody is signed in.
    void setLocalUser(uint64_t userId, const std::string& displayName);
    uint64_t localUserId() const;
    std::string localDisplayName() const;

    // A user known to the server; `cached` puts the record in the client's cache at once.
    // A request still waiting for this user's name is answered now (announced).
    void addUser(uint64_t userId, const std::string& displayName, bool cached);
    // A new server-side name. A cached record follows it and the change is announced
    // with "UserBasicInfoListUpdated"; so is a name a request is waiting for. Any other
    // uncached user's name is picked up by the next request.
    bool renameUser(uint64_t userId, const std::string& displayName);
    // Drops the client's cached record (the server keeps the user).
    void forgetCachedUser(uint64_t userId);

    bool cachedName(uint64_t userId, std::string& displayName) const;
    bool isCached(uint64_t userId) const;

    // After the delay, on the host thread: caches every requested id the server has a
    // name for and emits the ids that were filled, in request order; nothing when none
    // was. The other ids wait for their name (addUser, renameUser).
    void requestBasicInfo(const std::vector<uint64_t>& userIds);
    void setBasicInfoDelay(int delayMs);

    void reset();

private:
    std::vector<uint64_t> fillCache(const std::vector<uint64_t>& userIds);
    // With the lock held: caches and announces a name a request is waiting for.
    void answerWaitingRequest(uint64_t userId, const std::string& displayName);

    SignalEmitter& emitter;
    mutable std::mutex lock;
    uint64_t localId = 0;
    std::map<uint64_t, std::string> serverNames;
    std::map<uint64_t, std::string> cache;
    std::set<uint64_t> awaitingName;  // requested, but the server had no name yet
    int basicInfoDelayMs = kDefaultBasicInfoDelayMs;
};

} // namespace ZynHost
