// Registry keys of the host services and of the plugin's own controller.
#pragma once

namespace ServiceKeys {

// The plugin's own controller. For this and every other key here, the object registry loads the
// module named before the at sign, here voiceoverlay.dll, when the key has no class yet.
constexpr const wchar_t* VoiceOverlayController = L"voiceoverlay.dll@ZynOverlay.VoiceOverlayController";
constexpr const wchar_t* TalkRoomManager = L"chatplugin.dll@ZynIm.TalkRoomManager";
constexpr const wchar_t* CurrentTalkRoomManager = L"chatplugin.dll@ZynIm.CurrentTalkRoomManager";
constexpr const wchar_t* UserInfoManager = L"hostplugin.dll@ZynCore.UserInfoManager";
constexpr const wchar_t* MyInfoManager = L"hostplugin.dll@ZynCore.MyInfoManager";
constexpr const wchar_t* StatsManager = L"hostplugin.dll@ZynCore.StatsManager";
constexpr const wchar_t* SettingsManager = L"hostplugin.dll@ZynCore.SettingsManager";
constexpr const wchar_t* ModuleSwitchManager = L"hostplugin.dll@ZynCore.ModuleSwitchManager";
constexpr const wchar_t* VoiceEngineManager = L"hostplugin.dll@ZynCore.VoiceEngineManager";
// This key and the next have no dotted name after the at sign. Use them exactly as written, since
// the registry looks keys up as given.
constexpr const wchar_t* ZynConfig = L"zynconfigmanager.dll@ZynConfig";
constexpr const wchar_t* ProcessHelper = L"prochelper.dll@IPROCESSHELPER";

// Plugin keys of the modules that provide services.
constexpr const wchar_t* ChatPlugin = L"chatplugin.dll@chatplugin";
// Plugin keys go to ZynBasePlugin::getInstance, not to the registry's getObject. This one is the
// example that call documents.
constexpr const wchar_t* HostPlugin = L"hostplugin.dll@hostplugin";

} // namespace ServiceKeys
