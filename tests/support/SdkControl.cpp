/*
 * Test helpers around the SDK's core module: a private game-link socket, the module's path, and
 * game-side key input sent through the loaded core's deliver().
 */
#include "SdkControl.h"

#include "host/PathHelper.h"
#include "platform/WinApi.h"

#include <QByteArray>
#include <QTemporaryDir>

namespace ZynTest {

void isolateGameLink()
{
    // The folder lives for the whole program, so repeated calls set the same socket path.
    static QTemporaryDir folder;
    qputenv("ZYN_OVERLAY_SOCKET", (folder.path() + "/overlay.sock").toUtf8());
}

std::string sdkModulePath()
{
    return nsOverlaySDK::coreModulePath(QString::fromStdWString(ZynFile::ZynPathHelper::getAppMainFolder()).toStdString());
}

QString SdkControl::attached() const
{
    int renderers = -1;
    int handlers = -1;
    if (!attachedCallbacks(&renderers, &handlers))
        return QStringLiteral("no SDK");
    return QStringLiteral("%1/%2").arg(renderers).arg(handlers);
}

void SdkControl::pressKey(WPARAM key, bool down) const
{
    const LPARAM repeatCount = 1;
    // A release sets bits 30 and 31 of lParam, the previous-state and transition flags; the repeat
    // count of 1 sits in the low bits.
    const LPARAM state = down ? 0 : static_cast<LPARAM>((1ul << 30) | (1ul << 31));
    deliver(down ? WM_KEYDOWN : WM_KEYUP, key, repeatCount | state);
}

void SdkControl::hotKeyChord() const
{
    // Ctrl stays held while Tab goes down and up.
    pressKey(VK_CONTROL, true);
    pressKey(VK_TAB, true);
    pressKey(VK_TAB, false);
    pressKey(VK_CONTROL, false);
}

} // namespace ZynTest
