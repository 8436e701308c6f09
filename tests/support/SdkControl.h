// The overlay SDK as the tests drive it from outside the plugin: libovlcore's exports and
// the game-side moves a test makes through them.
#pragma once

#include "LoadedCore.h"
#include "platform/WinTypes.h"

#include <QString>

namespace ZynTest {

// Gives this process a game-link socket of its own, so that tests running side by side,
// or a demo game on the same machine, never connect to the SDK under test.
void isolateGameLink();

// Where the plugin loads libovlcore from, in the test programs' application folder.
std::string sdkModulePath();

class SdkControl : public nsOverlaySDK::LoadedCore {
public:
    // The libovlcore the plugin loads (same path, same module), loaded here if the plugin
    // has not yet.
    bool load() { return resolve(sdkModulePath(), Load::LoadAndKeep); }
    // Only the one the plugin has loaded; false when it has not.
    bool attach() { return resolve(sdkModulePath(), Load::AlreadyLoaded); }

    // "renderers/handlers" the SDK object holds, "no SDK" without one.
    QString attached() const;

    // A key press or release as a game window reports it.
    void pressKey(WPARAM key, bool down) const;
    // The overlay's hot key, Ctrl+Tab, pressed and released.
    void hotKeyChord() const;
};

} // namespace ZynTest
