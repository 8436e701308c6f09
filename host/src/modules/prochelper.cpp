// The host's process-helper module: registers the process helper service with the object
// registry when the registry loads it for "prochelper.dll@IPROCESSHELPER".
#include "ProcessHelperService.h"
#include "ServiceRegistration.h"

#include "host/ServiceKeys.h"

namespace {

const ZynHost::RegistrationTokens registrationTokens = {
    ZynHost::registerService<IProcessHelper, ZynHost::ProcessHelperService>(ServiceKeys::ProcessHelper),
};

} // namespace
