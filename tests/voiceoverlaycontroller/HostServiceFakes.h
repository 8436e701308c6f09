// Settings, module switch and host plugin stand-ins, registered in the registry under the
// host's keys for the life of the fixture. Registering the host plugin's key too keeps the
// registry from loading the real host module, which would replace these classes.
#pragma once

#include "host/Logger.h"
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
        plugin = provide<Framework::ZynBasePlugin>(ServiceKeys::HostPlugin, &hostPlugin);
        settingsToken = provide<ZynCore::ISettingsManager>(ServiceKeys::SettingsManager, &settings);
        switchToken = provide<ZynCore::IModuleSwitchManager>(ServiceKeys::ModuleSwitchManager, &moduleSwitch);
        // Every other service the windows ask for is unavailable: no real host module may
        // load, or its registrations would replace the fakes above.
        for (const wchar_t* key : {ServiceKeys::ChatPlugin, ServiceKeys::TalkRoomManager,
                                   ServiceKeys::CurrentTalkRoomManager, ServiceKeys::UserInfoManager,
                                   ServiceKeys::MyInfoManager, ServiceKeys::StatsManager,
                                   ServiceKeys::VoiceEngineManager, ServiceKeys::ZynConfig, ServiceKeys::ProcessHelper})
            unavailable.push_back(withdraw(key));
    }

    // The service stays registered but yields nothing, as an unavailable host service does.
    void withdrawSettings() { settingsToken = withdraw(ServiceKeys::SettingsManager); }
    void withdrawModuleSwitch() { switchToken = withdraw(ServiceKeys::ModuleSwitchManager); }

    FakeSettingsManager settings;
    FakeModuleSwitch moduleSwitch;
    FakeHostPlugin hostPlugin;

private:
    template <class Interface, class Concrete>
    static std::shared_ptr<void> provide(const wchar_t* key, Concrete* instance)
    {
        return Framework::GetObjBase()->registerClass(
            key, [instance]() -> void* { return static_cast<Interface*>(instance); }, [](void*) {});
    }
    static std::shared_ptr<void> withdraw(const wchar_t* key)
    {
        return Framework::GetObjBase()->registerClass(key, []() -> void* { return nullptr; }, [](void*) {});
    }

    std::shared_ptr<void> plugin;
    std::shared_ptr<void> settingsToken;
    std::shared_ptr<void> switchToken;
    std::vector<std::shared_ptr<void>> unavailable;
};

// Collects log lines "<module> <text>" while alive.
class LogLines {
public:
    LogLines()
    {
        id = Logger::addSink([this](int, const std::string& module, const std::string& text) {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(QString::fromStdString(module + " " + text));
        });
    }
    ~LogLines() { Logger::removeSink(id); }
    QStringList matching(const QString& part)
    {
        std::lock_guard<std::mutex> guard(lock);
        return lines.filter(part);
    }

private:
    int id;
    std::mutex lock;
    QStringList lines;
};
