// What the host and the plugin agree on besides the service interfaces (host/Services.h,
// their keys in host/ServiceKeys.h): the named signals with their arguments, and the values
// that mean the same on both sides. The plugin, the substitute host, the demo host and the
// tests name these; none of them writes the bare signal name or number.
#pragma once

#include "host/Data.h"
#include "host/TypedSignals.h"
#include "platform/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace HostContract {

// A signature whose room id is 0 names no room; this is the one the host hands out.
inline constexpr TalkRoomSignature kNoRoom{0, 0xFFFFFFFF};

// A member's voice status in "TalkRoomSpeakingStatusUpdated". Idle and quiet both mean not
// speaking; any other value is not one the overlay acts on.
namespace VoiceStatus {
inline constexpr uint32_t kIdle = 0;
inline constexpr uint32_t kQuiet = 1;
inline constexpr uint32_t kSpeaking = 2;
inline constexpr bool isSilent(uint32_t status)
{
    return status == kIdle || status == kQuiet;
}
} // namespace VoiceStatus

// Error codes of the room signals that the plugin tells apart.
namespace RoomError {
// "MurmoRoomJoinSubchannelError": the room is locked and wants a password (none given, or a wrong one).
inline constexpr uint32_t kPasswordRequired = 1;
} // namespace RoomError

// Bits of the host's run mode (ZynBaseRunModeObj::onRunModeChange).
namespace RunMode {
// The host is shutting down: the plugin ends its work for good.
inline constexpr uint32_t kShutdown = 0x10;
} // namespace RunMode

} // namespace HostContract

// The named signals, with the arguments their handlers take. Emitted on host threads.
namespace HostSignals {

using Framework::NamedSignal;

// Game processes that can carry the overlay: (process id, process handle), (process id).
inline constexpr NamedSignal<DWORD, std::shared_ptr<void>> OverlayProcessCreated{"OverlayProcessCreated"};
inline constexpr NamedSignal<DWORD> OverlayProcessExit{"OverlayProcessExit"};

// The local user's talk room.
// (joined from the overlay, room)
inline constexpr NamedSignal<bool, MurmoRoomInfoPtr> MurmoRoomJoined{"MurmoRoomJoined"};
// (error code, room id, kicked)
inline constexpr NamedSignal<uint32_t, uint64_t, bool> TalkRoomLeft{"TalkRoomLeft"};
// (room id)
inline constexpr NamedSignal<uint64_t> TalkRoomDisconnected{"TalkRoomDisconnected"};
// (member ids)
inline constexpr NamedSignal<std::vector<uint64_t>> TalkRoomMembersAdded{"TalkRoomMembersAdded"};
inline constexpr NamedSignal<std::vector<uint64_t>> TalkRoomMembersRemoved{"TalkRoomMembersRemoved"};
// (room id, ban time)
inline constexpr NamedSignal<uint64_t, uint32_t> KickedFromMurmoRoom{"KickedFromMurmoRoom"};
// (member id, HostContract::VoiceStatus)
inline constexpr NamedSignal<uint64_t, uint32_t> TalkRoomSpeakingStatusUpdated{"TalkRoomSpeakingStatusUpdated"};
// (joining from the overlay, error code)
inline constexpr NamedSignal<bool, uint64_t> MurmoRoomJoinError{"MurmoRoomJoinError"};
inline constexpr NamedSignal<bool, uint64_t> MurmoRoomGeneralError{"MurmoRoomGeneralError"};
// (joining from the overlay, the room asked for, HostContract::RoomError)
inline constexpr NamedSignal<bool, TalkRoomSignature, uint32_t> MurmoRoomJoinSubchannelError{
    "MurmoRoomJoinSubchannelError"};
// (success, password, room has a password, error code)
inline constexpr NamedSignal<bool, std::string, bool, uint32_t> MurmoRoomPasswordUpdated{"MurmoRoomPasswordUpdated"};
// (ids of the users whose basic info came)
inline constexpr NamedSignal<std::vector<uint64_t>> UserBasicInfoListUpdated{"UserBasicInfoListUpdated"};

// The voice engine. Value changes carry the source that made them (0 from outside).
// (volume, source)
inline constexpr NamedSignal<int, uint32_t> PlaybackVolumeUpdated{"PlaybackVolumeUpdated"};
inline constexpr NamedSignal<int, uint32_t> CaptureVolumeUpdated{"CaptureVolumeUpdated"};
inline constexpr NamedSignal<int, uint32_t> DampenerUpdated{"DampenerUpdated"};
// (muted, source)
inline constexpr NamedSignal<bool, uint32_t> PlaybackMuteStatusChanged{"PlaybackMuteStatusChanged"};
inline constexpr NamedSignal<bool, uint32_t> CaptureMuteStatusChanged{"CaptureMuteStatusChanged"};
inline constexpr NamedSignal<bool, uint32_t> DampenerMuteStatusChanged{"DampenerMuteStatusChanged"};
// (speaking allowed, capture muted)
inline constexpr NamedSignal<bool, bool> EnableSpeaking{"EnableSpeaking"};
inline constexpr NamedSignal<> PlaybackDeviceChange{"PlaybackDeviceChange"};
inline constexpr NamedSignal<> CaptureDeviceChange{"CaptureDeviceChange"};
inline constexpr NamedSignal<> CaptureDeviceListUpdated{"CaptureDeviceListUpdated"};

} // namespace HostSignals
