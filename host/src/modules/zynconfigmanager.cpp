// The host's configuration module: registers the configuration service with the object
// registry when the registry loads it.
#include "ServiceRegistration.h"
#include "ZynConfigFacade.h"

#include "host/ServiceKeys.h"

namespace {

// Kept for the module's life; released at unload, which takes the class out again.
const ZynHost::RegistrationTokens registrationTokens = {
    ZynHost::registerService<Config::IZynConfig, ZynHost::ZynConfigFacade>(ServiceKeys::ZynConfig)};

} // namespace
