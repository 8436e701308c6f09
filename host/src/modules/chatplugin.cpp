// The host's chat module: registers the two talk-room services and the module's plugin
// object with the object registry when the registry loads it.
#include "CurrentTalkRoomFacade.h"
#include "HostModulePlugin.h"
#include "ServiceRegistration.h"
#include "TalkRoomFacade.h"

#include "host/ServiceKeys.h"

namespace {

ZynHost::RegistrationTokens registerChatPlugin()
{
    using namespace ZynHost;
    RegistrationTokens tokens;
    tokens.push_back(registerService<Framework::ZynBasePlugin, HostModulePlugin>(
        ServiceKeys::ChatPlugin, std::wstring(ServiceKeys::ChatPlugin)));
    tokens.push_back(registerService<ZynIm::ITalkRoomManager, TalkRoomFacade>(ServiceKeys::TalkRoomManager));
    tokens.push_back(
        registerService<ZynIm::ICurrentTalkRoomManager, CurrentTalkRoomFacade>(ServiceKeys::CurrentTalkRoomManager));
    return tokens;
}

// Kept for the module's life; released at unload, which takes the classes out again.
const ZynHost::RegistrationTokens registrationTokens = registerChatPlugin();

} // namespace
