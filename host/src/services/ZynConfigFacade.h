// IZynConfig over the world's configuration values.
#pragma once

#include "host/Services.h"

namespace ZynHost {

class ZynConfigFacade : public Config::IZynConfig {
public:
    bool getIntValue(int key, int* value) override;
};

} // namespace ZynHost
