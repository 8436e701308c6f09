// The factory that gives each new SDK object its game link.
#include "GameLink.h"

#include <mutex>

namespace OvlCore {
namespace {

std::mutex factoryLock;

GameLinkFactory& installedFactory()
{
    static GameLinkFactory factory = [](CoreEndpoint& core) { return createTransportLink(core); };
    return factory;
}

} // namespace

void setGameLinkFactory(GameLinkFactory factory)
{
    std::lock_guard<std::mutex> guard(factoryLock);
    installedFactory() = std::move(factory);
}

GameLinkFactory gameLinkFactory()
{
    std::lock_guard<std::mutex> guard(factoryLock);
    return installedFactory();
}

} // namespace OvlCore
