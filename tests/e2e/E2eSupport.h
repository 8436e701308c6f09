// Pieces the end-to-end tests share: what the host's services were asked, and the panel as
// the player sees it in the game's image.
#pragma once

#include "HostWorld.h"

#include "GameSession.h"
#include "OverlayProbe.h"
#include "PanelPixelCheck.h"
#include "ScenarioRunner.h"

#include "OverlaySdkWrapper.h"

#include <QImage>
#include <QString>

#include <algorithm>
#include <string>
#include <vector>

namespace E2e {

// The in-memory host's services were called so ("leaveRoom(room=7, sub=0)").
inline bool journalHas(const std::string& call)
{
    const std::vector<std::string> calls = ZynHost::HostWorld::instance().journal().calls();
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Waits until the SDK composes the panel and the game's image shows its pixels exactly at the
// place the plugin's SDK wrapper gave its scene item. `view` gets the panel as shown; `why`
// what was seen last when it never came.
inline bool waitForPanelInGame(DemoHost::GameSession& session, int timeoutMs, DemoHost::PanelView* view,
                               QString* why)
{
    auto wrapper = SingletonT<ZynOverlay::OverlaySdkWrapper>::getInstance();
    DemoHost::PanelView seen;
    DemoHost::PixelMatch match;
    const bool shown = DemoHost::ScenarioRunner::waitUntil(
        [&] {
            seen = session.panel();
            if (!seen.shown)
                return false;
            match = DemoHost::PanelPixelCheck::compare(session.screenshot(), seen.pixels, wrapper->itemPosition());
            return DemoHost::PanelPixelCheck::isShown(match);
        },
        timeoutMs);
    if (view)
        *view = seen;
    if (!shown && why)
        *why = QStringLiteral("panel not in the game's image at the wrapper's place (%1, %2): %3%4")
                   .arg(wrapper->itemPosition().x())
                   .arg(wrapper->itemPosition().y())
                   .arg(match.describe(), seen.shown ? QString() : QStringLiteral(" (the SDK composes none)"));
    return shown;
}

// Waits until the SDK composes no panel and the game's image no longer shows `was` (a view
// from waitForPanelInGame) where it was. A dark game's own picture passes for much of the
// panel's dark pixels, so gone means: no longer the panel's pixels, which a shown panel
// matches all but exactly.
inline bool waitForPanelGone(DemoHost::GameSession& session, const DemoHost::PanelView& was, int timeoutMs,
                             QString* why)
{
    DemoHost::PixelMatch match;
    bool composed = true;
    const bool gone = DemoHost::ScenarioRunner::waitUntil(
        [&] {
            composed = session.panel().shown;
            if (composed)
                return false;
            match = DemoHost::PanelPixelCheck::compare(session.screenshot(), was.pixels, was.placement.topLeft());
            return match.sampled > 0 && !DemoHost::PanelPixelCheck::isShown(match);
        },
        timeoutMs);
    if (!gone && why)
        *why = composed ? QStringLiteral("the SDK still composes the panel")
                        : QStringLiteral("the panel stays in the game's image: %1").arg(match.describe());
    return gone;
}

} // namespace E2e
