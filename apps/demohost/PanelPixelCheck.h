// Is the panel in the game's image? Each panel pixel, blended by the game over whatever
// the game drew, must fall between "panel over black" and "panel over white"; the game's
// own picture almost never does so over a whole panel.
#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

namespace DemoHost {

struct PixelMatch {
    int sampled = 0;
    int matched = 0;
    // Of those, the pixels the panel paints opaque (its text, icons and lines).
    int opaqueSampled = 0;
    int opaqueMatched = 0;
    double ratio() const { return sampled > 0 ? static_cast<double>(matched) / sampled : 0.0; }
    double opaqueRatio() const { return opaqueSampled > 0 ? static_cast<double>(opaqueMatched) / opaqueSampled : 0.0; }
    QString describe() const;
};

class PanelPixelCheck {
public:
    // Share of matching pixels from which the panel counts as shown, and up to which it
    // counts as absent. Between the two the image is neither (a half-drawn frame). The
    // game draws the SDK's pixels unscaled, so "shown" is nearly exact: an older frame
    // still on screen differs in its text and does not pass for the newest.
    static constexpr double kShownRatio = 0.998;
    static constexpr double kAbsentRatio = 0.5;
    // A game whose picture there is flat and close to the panel's translucent body passes
    // for that body: the panel is also absent when its opaque pixels (at least this many)
    // mostly do not match, as only a panel draws its own text and icons.
    static constexpr int kMinOpaquePixels = 50;
    static constexpr double kAbsentOpaqueRatio = 0.25;
    // Slack per channel for rounding in the game's blending.
    static constexpr int kTolerance = 6;

    // Compares the panel's pixels (ARGB32, straight alpha) with the screenshot at `at`.
    // Only pixels the panel paints with some weight (alpha >= 128) are compared; panel
    // pixels outside the screenshot count as mismatches.
    static PixelMatch compare(const QImage& screenshot, const QImage& panel, QPoint at);
    // Compares two panel images (ARGB32, straight alpha) over their common area: the
    // pixels `expected` paints with weight must be painted alike in `seen`.
    static PixelMatch compareFrames(const QImage& expected, const QImage& seen);
    static bool isShown(const PixelMatch& match) { return match.sampled > 0 && match.ratio() >= kShownRatio; }
    static bool isAbsent(const PixelMatch& match)
    {
        return match.sampled > 0 &&
               (match.ratio() <= kAbsentRatio ||
                (match.opaqueSampled >= kMinOpaquePixels && match.opaqueRatio() <= kAbsentOpaqueRatio));
    }
};

} // namespace DemoHost
