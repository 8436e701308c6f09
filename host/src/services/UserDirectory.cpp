// The users the host knows, cached or not yet.
#include "UserDirectory.h"

namespace ZynHost {

// Only a reference to the emitter is kept, so the emitter must stay alive for as long as this
// directory announces changes or posts delayed requests.
UserDirectory::UserDirectory(SignalEmitter& emitter) : emitter(emitter) {}

void UserDirectory::setLocalUser(uint64_t userId, const std::string& displayName)
{
    std::lock_guard<std::mutex> guard(lock);
    localId = userId;
    // Signing out (id 0) stores no name, and names recorded for earlier users stay in both maps.
    if (userId != 0) {
        serverNames[userId] = displayName;
        cache[userId] = displayName;
    }
}

uint64_t UserDirectory::localUserId() const
{
    std::lock_guard<std::mutex> guard(lock);
    return localId;
}

std::string UserDirectory::localDisplayName() const
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = serverNames.find(localId);
    // The name comes from the server-side map, not the client cache, and is empty while nobody is
    // signed in.
    return localId != 0 && found != serverNames.end() ? found->second : std::string();
}

void UserDirectory::addUser(uint64_t userId, const std::string& displayName, bool cached)
{
    std::lock_guard<std::mutex> guard(lock);
    serverNames[userId] = displayName;
    // The flag replaces any earlier state, so calling addUser with cached=false drops a record
    // that was already cached for this id.
    if (cached)
        cache[userId] = displayName;
    else
        cache.erase(userId);
    // Runs with the lock still held, and answers only when an earlier request found no name for
    // this id.
    answerWaitingRequest(userId, displayName);
}

bool UserDirectory::renameUser(uint64_t userId, const std::string& displayName)
{
    std::lock_guard<std::mutex> guard(lock);
    auto known = serverNames.find(userId);
    if (known == serverNames.end())
        return false;
    known->second = displayName;
    auto cached = cache.find(userId);
    // A cached record is announced even when the new name equals the old one. An uncached user is
    // announced only when a request is waiting; otherwise the next fillCache picks the name up
    // without any signal now.
    if (cached != cache.end()) {
        cached->second = displayName;
        emitter.emitLater(HostSignals::UserBasicInfoListUpdated, std::vector<uint64_t>{userId});
    } else {
        answerWaitingRequest(userId, displayName);
    }
    return true;
}

void UserDirectory::answerWaitingRequest(uint64_t userId, const std::string& displayName)
{
    // An empty name leaves the id waiting. An erase count of 0 means no request waits, so nothing
    // is cached or announced.
    if (displayName.empty() || awaitingName.erase(userId) == 0)
        return;
    cache[userId] = displayName;
    emitter.emitLater(HostSignals::UserBasicInfoListUpdated, std::vector<uint64_t>{userId});
}

void UserDirectory::forgetCachedUser(uint64_t userId)
{
    std::lock_guard<std::mutex> guard(lock);
    // The local user's record is kept: asking to forget localId does nothing.
    if (userId != localId)
        cache.erase(userId);
}

bool UserDirectory::cachedName(uint64_t userId, std::string& displayName) const
{
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(userId);
    if (found == cache.end())
        return false;
    displayName = found->second;
    return true;
}

bool UserDirectory::isCached(uint64_t userId) const
{
    std::lock_guard<std::mutex> guard(lock);
    return cache.count(userId) != 0;
}

void UserDirectory::requestBasicInfo(const std::vector<uint64_t>& userIds)
{
    // The delay is read under the lock and the lock is released before posting, so the task is
    // queued without holding it.
    int delayMs;
    {
        std::lock_guard<std::mutex> guard(lock);
        delayMs = basicInfoDelayMs;
    }
    // The world outlives its host thread, so the task may hold on to this part.
    emitter.postDelayed(delayMs, [this, userIds] {
        // fillCache takes the lock itself, and the announcement is sent with emitNow because the
        // task already runs on the host thread.
        std::vector<uint64_t> filled = fillCache(userIds);
        if (!filled.empty())
            emitter.emitNow(HostSignals::UserBasicInfoListUpdated, filled);
    });
}

std::vector<uint64_t> UserDirectory::fillCache(const std::vector<uint64_t>& userIds)
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<uint64_t> filled;
    // Example: request {5, 7} where only 5 has the server name "Ann". Id 5 is cached and returned,
    // id 7 goes into awaitingName, and the result is {5}. A duplicated id is returned twice.
    for (uint64_t userId : userIds) {
        auto known = serverNames.find(userId);
        // Nothing to tell yet: answering with no name would only be asked again.
        if (known == serverNames.end() || known->second.empty()) {
            awaitingName.insert(userId);
            continue;
        }
        cache[userId] = known->second;
        awaitingName.erase(userId);
        filled.push_back(userId);
    }
    return filled;
}

void UserDirectory::setBasicInfoDelay(int delayMs)
{
    std::lock_guard<std::mutex> guard(lock);
    basicInfoDelayMs = delayMs;
}

void UserDirectory::reset()
{
    std::lock_guard<std::mutex> guard(lock);
    localId = 0;
    serverNames.clear();
    cache.clear();
    awaitingName.clear();
    // Puts the delay back to kDefaultBasicInfoDelayMs (150 ms) and forgets every waiting request,
    // so later names announce nothing for them.
    basicInfoDelayMs = kDefaultBasicInfoDelayMs;
}

} // namespace ZynHost
