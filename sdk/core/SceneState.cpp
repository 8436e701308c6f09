// Sources, scene items, hot keys and their frame buffers, with the callback locking.
#include "SceneState.h"

#include "CanvasCompositor.h"
#include "CoreData.h"
#include "platform/WinApi.h"

#include <algorithm>
#include <cstring>

namespace OvlCore {

// Handles hold weak_from_this(), which only yields a live owner when the object is owned by a
// shared_ptr, so instances are made here and not on the stack.
std::shared_ptr<SceneState> SceneState::create()
{
    return std::shared_ptr<SceneState>(new SceneState());
}

// ---- handles ------------------------------------------------------------------------------

std::shared_ptr<void> SceneState::makeHandle(Kind kind, uint32_t id)
{
    // The tokens map is keyed by the token's own address, which is what idOf looks up from a
    // handle. Every caller in this file holds stateLock while calling this.
    auto* token = new Token{kind, id, weak_from_this()};
    tokens.emplace(token, std::make_pair(kind, id));
    // The handle may outlive the SDK object (a queued copy in the plugin): releasing it
    // then finds no owner and only frees the token.
    return std::shared_ptr<void>(token, [](void* pointer) {
        // Runs when the last copy of the handle goes: a live owner removes the entity first, and
        // the token is freed either way.
        auto* released = static_cast<Token*>(pointer);
        if (std::shared_ptr<SceneState> owner = released->owner.lock())
            owner->release(released);
        delete released;
    });
}

// Returns 0 for an empty handle, an address not in tokens, or a handle of another kind (an item
// handle passed where a source is expected). Callers then find nothing and stop. Every caller
// holds stateLock.
uint32_t SceneState::idOf(Kind kind, const std::shared_ptr<void>& handle) const
{
    if (!handle)
        return 0;
    auto found = tokens.find(handle.get());
    if (found == tokens.end() || found->second.first != kind)
        return 0;
    return found->second.second;
}

// Lock order is rendererLock, handlerLock, then stateLock, the same order the tick and input paths
// use. Listeners are told only after stateLock is released, but while the first two locks are
// still held.
void SceneState::release(Token* token)
{
    // Waits for the renderer or handler calls in progress on the SDK's threads.
    std::lock_guard<std::recursive_mutex> render(rendererLock);
    std::lock_guard<std::recursive_mutex> handle(handlerLock);
    FramePlacement removedPlacement;
    bool itemRemoved = false;
    bool gameWindowChanged = false;
    HWND window = nullptr;
    std::vector<FramePlacement> orphaned;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        tokens.erase(token);
        switch (token->kind) {
        case Kind::Source: {
            auto found = sources.find(token->id);
            if (found != sources.end()) {
                // Only a game-window source changes handlerEpoch and the game window.
                gameWindowChanged = found->second->type == nsOverlaySDK::kSourceTypeGameWindow;
                if (gameWindowChanged)
                    ++handlerEpoch;
                sources.erase(found);
                // Computed after the erase, so itemVisible finds no source and every placement has
                // visible false. The items stay in the map, pointing at a missing source.
                orphaned = placementsOfSource(token->id); // its items show nothing now
            }
            window = gameWindowLocked();
            break;
        }
        case Kind::Item: {
            auto found = items.find(token->id);
            if (found != items.end()) {
                // Taken before the erase so the listener gets the item's last rectangle, forced
                // hidden.
                removedPlacement = placementOf(found->first, found->second);
                removedPlacement.visible = false;
                items.erase(found);
                itemRemoved = true;
            }
            break;
        }
        case Kind::HotKey:
            hotKeys.erase(token->id);
            // The matcher keeps its own chord list, so it must be rebuilt or the removed key would
            // still produce hits.
            rebuildChords();
            break;
        }
    }
    if (itemRemoved)
        notifyPlacement(removedPlacement);
    for (const FramePlacement& placement : orphaned)
        notifyPlacement(placement);
    if (gameWindowChanged)
        notifyGameWindow(window);
}

// ---- sources ------------------------------------------------------------------------------

void SceneState::applySize(Source& source, const nsOverlaySDK::Data* data)
{
    // An absent key keeps the current value, so data that gives only the width keeps the height.
    const int64_t width = readValue(data, nsOverlaySDK::kDataKeyWidgetWidth, source.width);
    const int64_t height = readValue(data, nsOverlaySDK::kDataKeyWidgetHeight, source.height);
    // Generation 0 marks a source that has never been sized, so the first call always allocates,
    // even when the size is unchanged.
    if (width == source.width && height == source.height && source.generation != 0)
        return;
    source.width = width;
    source.height = height;
    // A new generation lets renderFrames drop a frame that was rendered into the buffers being
    // replaced here.
    ++source.generation;
    source.hasFrame = false;
    source.back.clear();
    source.front.clear();
    // A size of zero, a negative size, or one above kMaxSide leaves both buffers empty, and
    // renderable() then skips the source. A 200x100 source gets 80000 bytes per buffer.
    if (width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide) {
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        source.back.assign(bytes, 0);
        source.front.assign(bytes, 0);
    }
    // After clear() or a smaller size, this releases the old capacity rather than keeping it.
    source.back.shrink_to_fit();
    source.front.shrink_to_fit();
}

std::shared_ptr<void> SceneState::createSource(int type, const nsOverlaySDK::Data* data)
{
    // Any other type gives an empty handle.
    if (type != nsOverlaySDK::kSourceTypeGameWindow && type != nsOverlaySDK::kSourceTypeWidget)
        return {};
    auto source = std::make_unique<Source>();
    source->type = type;
    // The new source is not shared yet, so it is filled in without any lock. A missing window key
    // gives a null window.
    if (type == nsOverlaySDK::kSourceTypeWidget)
        applySize(*source, data);
    else
        source->window = reinterpret_cast<HWND>(
            static_cast<intptr_t>(readValue(data, nsOverlaySDK::kDataKeyGameWindow, 0)));
    std::shared_ptr<void> handle;
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        const uint32_t id = nextId++;
        if (type == nsOverlaySDK::kSourceTypeGameWindow)
            ++handlerEpoch;
        sources.emplace(id, std::move(source));
        handle = makeHandle(Kind::Source, id);
        window = gameWindowLocked();
    }
    if (type == nsOverlaySDK::kSourceTypeGameWindow)
        notifyGameWindow(window);
    return handle;
}

void SceneState::updateSource(const std::shared_ptr<void>& handle, const nsOverlaySDK::Data* data)
{
    // Resizing replaces the buffers the tick thread writes into.
    std::lock_guard<std::recursive_mutex> render(rendererLock);
    bool gameWindowChanged = false;
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        // An unknown or wrong-kind handle returns here, and the guards release both locks.
        auto found = sources.find(idOf(Kind::Source, handle));
        if (found == sources.end())
            return;
        Source& source = *found->second;
        if (source.type == nsOverlaySDK::kSourceTypeWidget) {
            applySize(source, data);
        } else {
            // The current window is the default, so data without the key keeps it.
            const HWND updated = reinterpret_cast<HWND>(static_cast<intptr_t>(
                readValue(data, nsOverlaySDK::kDataKeyGameWindow, reinterpret_cast<intptr_t>(source.window))));
            gameWindowChanged = updated != source.window;
            source.window = updated;
            // The epoch goes up even when the window is unchanged, but listeners hear only of a
            // real change.
            ++handlerEpoch;
            window = gameWindowLocked();
        }
    }
    if (gameWindowChanged)
        notifyGameWindow(window);
}

void SceneState::enableSource(const std::shared_ptr<void>& handle, bool enabled)
{
    // publishLock waits out a frame being published, so a hide sent from here arrives after that
    // frame and not before it.
    std::lock_guard<std::recursive_mutex> publish(publishLock);
    HWND window = nullptr;
    bool isGameWindow = false;
    std::vector<FramePlacement> placements;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        auto found = sources.find(idOf(Kind::Source, handle));
        if (found == sources.end())
            return;
        const bool changed = found->second->enabled != enabled;
        found->second->enabled = enabled;
        isGameWindow = found->second->type == nsOverlaySDK::kSourceTypeGameWindow;
        // For a game-window source, the epoch and the window notice go out even when the flag did
        // not change. A widget sends placements only when the flag flipped.
        if (isGameWindow)
            ++handlerEpoch;
        else if (changed)
            placements = placementsOfSource(found->first);
        window = gameWindowLocked();
    }
    for (const FramePlacement& placement : placements)
        notifyPlacement(placement);
    if (isGameWindow)
        notifyGameWindow(window);
}

void SceneState::setRenderer(const std::shared_ptr<void>& handle, nsOverlaySDK::CustomSourceInterface* renderer)
{
    // rendererLock waits out an OnTick or OnUpdate in progress, so the old renderer is not dropped
    // mid-call.
    std::lock_guard<std::recursive_mutex> render(rendererLock);
    std::vector<FramePlacement> placements;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        auto found = sources.find(idOf(Kind::Source, handle));
        if (found == sources.end())
            return;
        // Without a renderer its items show nothing; with one again they show.
        const bool changed = (found->second->renderer == nullptr) != (renderer == nullptr);
        found->second->renderer = renderer;
        if (changed)
            placements = placementsOfSource(found->first);
    }
    for (const FramePlacement& placement : placements)
        notifyPlacement(placement);
}

void SceneState::setHandler(const std::shared_ptr<void>& handle, nsOverlaySDK::SourceHandlerInterface* handler)
{
    // handlerLock waits out a dispatch or peer check that is using the old handler.
    std::lock_guard<std::recursive_mutex> handlers(handlerLock);
    std::lock_guard<std::mutex> guard(stateLock);
    auto found = sources.find(idOf(Kind::Source, handle));
    if (found != sources.end()) {
        found->second->handler = handler;
        // checkPeerProcess returns the epoch with its answer, so the bump tells that answers taken
        // earlier may no longer hold.
        ++handlerEpoch;
    }
}

// ---- scene items ----------------------------------------------------------------------------

FramePlacement SceneState::placementOf(uint32_t itemId, const Item& item) const
{
    FramePlacement placement;
    placement.itemId = itemId;
    placement.x = item.desc.x;
    placement.y = item.desc.y;
    placement.width = item.desc.width;
    placement.height = item.desc.height;
    // Visibility is derived from the item and its source, not stored.
    placement.visible = itemVisible(item);
    return placement;
}

bool SceneState::itemVisible(const Item& item) const
{
    // A game-window item needs no renderer. A widget item shows only while its source has one. A
    // missing or disabled source hides the item.
    if (!item.shown || !item.enabled)
        return false;
    auto source = sources.find(item.sourceId);
    return source != sources.end() && source->second->enabled &&
           (source->second->type != nsOverlaySDK::kSourceTypeWidget || source->second->renderer != nullptr);
}

std::vector<FramePlacement> SceneState::placementsOfSource(uint32_t sourceId) const
{
    // Scans every item. Callers hold stateLock.
    std::vector<FramePlacement> placements;
    for (const auto& entry : items) {
        if (entry.second.sourceId == sourceId)
            placements.push_back(placementOf(entry.first, entry.second));
    }
    return placements;
}

std::shared_ptr<void> SceneState::addItem(int scene, const std::shared_ptr<void>& source,
                                          const nsOverlaySDK::SceneItemDesc* desc)
{
    // A negative scene, a null desc, or a source handle that is unknown or of another kind gives
    // an empty handle. Any scene number of zero or more is kept, but composeCanvas draws only
    // scene 0.
    if (!desc || scene < 0)
        return {};
    std::shared_ptr<void> handle;
    FramePlacement placement;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        const uint32_t sourceId = idOf(Kind::Source, source);
        if (sourceId == 0 || sources.count(sourceId) == 0)
            return {};
        const uint32_t id = nextId++;
        Item item;
        item.scene = scene;
        item.sourceId = sourceId;
        // The desc is copied, so the caller's struct may change or go away afterwards.
        item.desc = *desc;
        items.emplace(id, item);
        handle = makeHandle(Kind::Item, id);
        placement = placementOf(id, item);
    }
    notifyPlacement(placement);
    return handle;
}

void SceneState::updateItem(const std::shared_ptr<void>& handle, const nsOverlaySDK::SceneItemDesc* desc)
{
    if (!desc)
        return;
    std::lock_guard<std::recursive_mutex> publish(publishLock);
    FramePlacement placement;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        auto found = items.find(idOf(Kind::Item, handle));
        if (found == items.end())
            return;
        found->second.desc = *desc;
        placement = placementOf(found->first, found->second);
    }
    // Sent even when the desc is unchanged. showItem and enableItem do the same.
    notifyPlacement(placement);
}

void SceneState::showItem(const std::shared_ptr<void>& handle, bool shown)
{
    std::lock_guard<std::recursive_mutex> publish(publishLock);
    FramePlacement placement;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        auto found = items.find(idOf(Kind::Item, handle));
        if (found == items.end())
            return;
        found->second.shown = shown;
        placement = placementOf(found->first, found->second);
    }
    notifyPlacement(placement);
}

void SceneState::enableItem(const std::shared_ptr<void>& handle, bool enabled)
{
    std::lock_guard<std::recursive_mutex> publish(publishLock);
    FramePlacement placement;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        auto found = items.find(idOf(Kind::Item, handle));
        if (found == items.end())
            return;
        found->second.enabled = enabled;
        placement = placementOf(found->first, found->second);
    }
    notifyPlacement(placement);
}

// ---- hot keys ---------------------------------------------------------------------------------

void SceneState::rebuildChords()
{
    // Called under stateLock. It rebuilds the whole chord list from hotKeys, tagging each chord
    // with its hot key's id so hits can be matched back.
    std::vector<HotKeyMatcher::Chord> chords;
    for (const auto& entry : hotKeys)
        chords.push_back({entry.first, entry.second.modifiers, entry.second.key});
    matcher.setChords(std::move(chords));
}

std::shared_ptr<void> SceneState::addHotKey(int modifiers, int key, std::function<void(bool)> callback)
{
    // Keys outside 1..0xFF and empty callbacks are refused. Modifiers are not checked.
    if (!callback || key <= 0 || key > 0xFF)
        return {};
    std::lock_guard<std::mutex> guard(stateLock);
    const uint32_t id = nextId++;
    hotKeys.emplace(id, HotKey{modifiers, key, std::move(callback)});
    rebuildChords();
    return makeHandle(Kind::HotKey, id);
}

// ---- tick thread ---------------------------------------------------------------------------------

bool SceneState::renderable(uint32_t sourceId, const Source& source) const
{
    // Needs an enabled widget with a renderer, allocated buffers, and at least one item that is
    // shown and enabled. A source nobody can see is not rendered.
    if (source.type != nsOverlaySDK::kSourceTypeWidget || !source.enabled || !source.renderer ||
        source.back.empty())
        return false;
    return std::any_of(items.begin(), items.end(), [&](const std::pair<const uint32_t, Item>& entry) {
        return entry.second.sourceId == sourceId && entry.second.shown && entry.second.enabled;
    });
}

bool SceneState::renderFrames(const FrameListener& onFrame)
{
    bool changed = false;
    // Held for the whole pass. It is recursive, so a renderer on this thread may call updateSource
    // or setRenderer from inside its callbacks.
    std::lock_guard<std::recursive_mutex> render(rendererLock);
    renderJobs.clear();
    {
        std::lock_guard<std::mutex> guard(stateLock);
        for (const auto& entry : sources) {
            if (renderable(entry.first, *entry.second))
                renderJobs.push_back(entry.first);
        }
    }
    for (const uint32_t id : renderJobs) {
        nsOverlaySDK::CustomSourceInterface* renderer = nullptr;
        uint8_t* buffer = nullptr;
        uint32_t linesize = 0;
        uint32_t lines = 0;
        uint64_t generation = 0;
        {
            // Looked up again for each job, because a callback for an earlier job may have
            // removed, resized or detached this one.
            std::lock_guard<std::mutex> guard(stateLock);
            auto found = sources.find(id);
            if (found == sources.end() || !found->second->renderer || found->second->back.empty())
                continue;
            Source& source = *found->second;
            renderer = source.renderer;
            buffer = source.back.data();
            linesize = static_cast<uint32_t>(source.width) * 4;
            lines = static_cast<uint32_t>(source.height);
            generation = source.generation;
        }
        // Both calls run under rendererLock: nothing can take the renderer or the
        // buffer away until they return.
        renderer->OnTick(linesize, lines);
        // A result other than kUpdateOk keeps the previous front and sends nothing for this
        // source.
        if (renderer->OnUpdate(buffer, linesize, lines) != nsOverlaySDK::kUpdateOk)
            continue;
        FrameView view;
        framePlacements.clear();
        // Until the frame is out: a change that hides its item is told after it, not before.
        std::lock_guard<std::recursive_mutex> publish(publishLock);
        {
            std::lock_guard<std::mutex> guard(stateLock);
            auto found = sources.find(id);
            // Resized from inside the callback: this frame has the old size.
            if (found == sources.end() || found->second->generation != generation)
                continue;
            Source& source = *found->second;
            // The fresh frame in back is compared with the last published one in front. The first
            // frame always counts as a change. The result is true when any source changed in this
            // pass.
            changed = changed || !source.hasFrame ||
                      std::memcmp(source.back.data(), source.front.data(), source.back.size()) != 0;
            // The new frame becomes front. The old front becomes the next back, which the renderer
            // overwrites in full.
            source.back.swap(source.front);
            source.hasFrame = true;
            ++source.sequence;
            view.pixels = source.front.data();
            view.width = static_cast<uint32_t>(source.width);
            view.height = static_cast<uint32_t>(source.height);
            view.stride = linesize;
            view.sequence = source.sequence;
            // Only visible items get the frame, each with its own placement. The view is the same
            // for all of them.
            for (const auto& entry : items) {
                if (entry.second.sourceId == id && itemVisible(entry.second))
                    framePlacements.push_back(placementOf(entry.first, entry.second));
            }
        }
        // `front` is only swapped by this thread and only freed under rendererLock.
        for (const FramePlacement& placement : framePlacements)
            onFrame(view, placement);
    }
    return changed;
}

// ---- input ------------------------------------------------------------------------------------------

void SceneState::dispatchInput(UINT message, WPARAM wParam, LPARAM lParam, bool hotKeyOnly)
{
    // Held throughout, so no hot key, handler or source can be released by another thread while
    // its callback runs.
    std::lock_guard<std::recursive_mutex> handlers(handlerLock);
    bool swallowed = false;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        // feed fills the hits member and reports whether the message belongs to a chord and goes
        // no further.
        swallowed = matcher.feed(message, wParam, lParam, hits);
    }
    for (const HotKeyMatcher::Hit& hit : hits) {
        const std::function<void(bool)>* callback = nullptr;
        {
            std::lock_guard<std::mutex> guard(stateLock);
            auto found = hotKeys.find(hit.id);
            if (found != hotKeys.end())
                callback = &found->second.callback;
        }
        // Only this thread (holding handlerLock) could remove the hot key meanwhile.
        if (callback)
            (*callback)(hit.pressed);
    }
    // A swallowed or hot-key-only message stops after the hot key callbacks.
    if (swallowed || hotKeyOnly)
        return;
    handlerJobs.clear();
    {
        std::lock_guard<std::mutex> guard(stateLock);
        for (const auto& entry : sources) {
            const Source& source = *entry.second;
            if (source.type == nsOverlaySDK::kSourceTypeGameWindow && source.enabled && source.handler)
                handlerJobs.push_back(entry.first);
        }
    }
    for (const uint32_t id : handlerJobs) {
        nsOverlaySDK::SourceHandlerInterface* handler = nullptr;
        {
            std::lock_guard<std::mutex> guard(stateLock);
            // Checked again for each handler, because an earlier handler may have disabled or
            // detached this one.
            auto found = sources.find(id);
            if (found != sources.end() && found->second->enabled)
                handler = found->second->handler;
        }
        if (handler)
            handler->OnEvent(std::shared_ptr<void>(), message, static_cast<DWORD>(wParam), lParam);
    }
}

CoreEndpoint::PeerCheck SceneState::checkPeerProcess(DWORD processId)
{
    // Held while the plugin answers: the handler cannot be detached meanwhile.
    std::lock_guard<std::recursive_mutex> handlers(handlerLock);
    CoreEndpoint::PeerCheck check;
    nsOverlaySDK::SourceHandlerInterface* handler = nullptr;
    {
        std::lock_guard<std::mutex> guard(stateLock);
        check.handlerEpoch = handlerEpoch;
        // Scans from the newest id. A newer source without a handler is passed over for an older
        // one that has one, unlike gameWindowLocked.
        for (auto it = sources.rbegin(); it != sources.rend() && !handler; ++it) {
            const Source& source = *it->second;
            if (source.type == nsOverlaySDK::kSourceTypeGameWindow && source.enabled)
                handler = source.handler;
        }
    }
    // With no handler, the answer keeps its default and only the epoch is filled in.
    if (!handler)
        return check;
    HANDLE process = handler->OpenProcess(PROCESS_QUERY_INFORMATION, processId);
    // Admitted only if the plugin hands back an open process handle, which is closed here.
    check.answer = process ? CoreEndpoint::PeerCheck::Admitted : CoreEndpoint::PeerCheck::Refused;
    if (process)
        CloseHandle(process);
    return check;
}

uint64_t SceneState::peerHandlerEpoch() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return handlerEpoch;
}

// ---- canvas and game window --------------------------------------------------------------------------

HWND SceneState::gameWindowLocked() const
{
    // The newest enabled game-window source names the window.
    for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
        // Caller holds stateLock. The result is null when there is no such source, or when the
        // newest one has no window.
        const Source& source = *it->second;
        if (source.type == nsOverlaySDK::kSourceTypeGameWindow && source.enabled)
            return source.window;
    }
    return nullptr;
}

HWND SceneState::gameWindow() const
{
    std::lock_guard<std::mutex> guard(stateLock);
    return gameWindowLocked();
}

void SceneState::composeCanvas(uint8_t* buffer, uint32_t stride, int width, int height) const
{
    // The caller's rows are cleared before stateLock is taken. Only width*4 bytes per row are
    // cleared, so padding up to stride is left as it was.
    for (int row = 0; row < height; ++row)
        std::memset(buffer + static_cast<size_t>(row) * stride, 0, static_cast<size_t>(width) * 4);
    std::lock_guard<std::mutex> guard(stateLock);
    const PixelSurface canvas{buffer, width, height, stride};
    for (const auto& entry : items) {
        const Item& item = entry.second;
        // Only visible items of scene 0 are drawn. An item blended later covers the earlier ones.
        if (item.scene != 0 || !itemVisible(item))
            continue;
        // No end() check is needed: itemVisible has already found this source.
        auto source = sources.find(item.sourceId);
        if (!source->second->hasFrame)
            continue;
        const Source& frame = *source->second;
        const ConstPixelSurface pixels{frame.front.data(), static_cast<int>(frame.width),
                                       static_cast<int>(frame.height), static_cast<uint32_t>(frame.width) * 4};
        CanvasCompositor::blendOver(canvas, pixels, item.desc.x, item.desc.y);
    }
}

// ---- listeners ----------------------------------------------------------------------------------------

void SceneState::setListeners(PlacementListener placement, GameWindowListener window)
{
    // Listeners run under listenerLock, so replacing them waits for a notice in progress.
    std::lock_guard<std::mutex> guard(listenerLock);
    placementListener = std::move(placement);
    gameWindowListener = std::move(window);
}

void SceneState::clearListeners()
{
    // Once this returns, no listener runs again until new ones are set.
    std::lock_guard<std::mutex> guard(listenerLock);
    placementListener = nullptr;
    gameWindowListener = nullptr;
}

void SceneState::notifyPlacement(const FramePlacement& placement)
{
    std::lock_guard<std::mutex> guard(listenerLock);
    // Called under the non-recursive listenerLock, so a listener must not call setListeners or
    // clearListeners.
    if (placementListener)
        placementListener(placement);
}

void SceneState::notifyGameWindow(HWND window)
{
    std::lock_guard<std::mutex> guard(listenerLock);
    if (gameWindowListener)
        gameWindowListener(window);
}

// ---- control entry point ----------------------------------------------------------------------------

void SceneState::attachedCallbacks(int& renderers, int& handlers) const
{
    std::lock_guard<std::mutex> guard(stateLock);
    renderers = 0;
    handlers = 0;
    // Counts every source with a renderer or handler attached, whatever its type or enabled state.
    for (const auto& entry : sources) {
        if (entry.second->renderer)
            ++renderers;
        if (entry.second->handler)
            ++handlers;
    }
}

} // namespace OvlCore
