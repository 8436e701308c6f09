// Settings, module switch and host plugin stand-ins, registered in the registry under the
// host's keys for the life of the fixture. Registering the host plugin's key too keeps the
// registry from loading the real host module, which would replace these classes.
#pragma once

#include "LogCapture.h"
#include "ServiceTable.h"
#include "host/ObjBase.h"
#include "host/ServiceKeys.h"
#include "host/Services.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class FakeSettingsManager : public ZynCore::ISettingsManager {
public:
    boost::shared_ptr<ZynCore::SettingsRecord> getSettings() override
    {
        auto record = boost::shared_ptr<ZynCore::SettingsRecord>(new ZynCore::SettingsRecord);
        record->voiceOverlayEnabled = overlayEnabled;
        return record;
    }
    std::atomic<bool> overlayEnabled{true};
};

class FakeModuleSwitch : public ZynCore::IModuleSwitchManager {
public:
    bool isModuleEnabled(const std::string& moduleName) override
    {
        ++queries;
        return moduleName == "voice_overlay" && enabled;
    }
    std::atomic<bool> enabled{true};
    std::atomic<int> queries{0};
};

class FakeHostPlugin : public Framework::ZynBasePlugin {
public:
    void trackObject(std::shared_ptr<void>) override {}
};

class HostServiceFakes {
public:
    HostServiceFakes()
    {
        table.provide<Framework::ZynBasePlugin>(ServiceKeys::HostPlugin, &hostPlugin);
        table.provide<ZynCore::ISettingsManager>(ServiceKeys::SettingsManager, &settings);
        table.provide<ZynCore::IModuleSwitchManager>(ServiceKeys::ModuleSwitchManager, &moduleSwitch);
        // Every other service the windows ask for is unavailable: no real host module may
        // load, or its registrations would replace the fakes above.
        for (const wchar_t* key : {ServiceKeys::ChatPlugin, ServiceKeys::TalkRoomManager,
                                   ServiceKeys::CurrentTalkRoomManager, ServiceKeys::UserInfoManager,
                                   ServiceKeys::MyInfoManager, ServiceKeys::StatsManager,
                                   ServiceKeys::VoiceEngineManager, ServiceKeys::ZynConfig, ServiceKeys::ProcessHelper})
            table.withdraw(key);
    }

    // The service stays registered but yields nothing, as an unavailable host service does.
    void withdrawSettings() { table.withdraw(ServiceKeys::SettingsManager); }
    void withdrawModuleSwitch() { table.withdraw(ServiceKeys::ModuleSwitchManager); }

    FakeSettingsManager settings;
    FakeModuleSwitch moduleSwitch;
    FakeHostPlugin hostPlugin;

private:
    ZynTest::ServiceTable table;
};
