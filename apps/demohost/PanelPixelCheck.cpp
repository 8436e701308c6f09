// Pixel comparison of the panel with a screenshot.
#include "PanelPixelCheck.h"

#include <algorithm>
#include <cstdlib>

namespace DemoHost {

// Prints the ratio as a percentage with one decimal, for example 499 matched of 500 sampled gives
// "99.8% of 500 panel pixels match"; nothing sampled gives 0.0% of 0.
QString PixelMatch::describe() const
{
    return QStringLiteral("%1% of %2 panel pixels match").arg(ratio() * 100.0, 0, 'f', 1).arg(sampled);
}

namespace {

// The game blends channel p with weight a over its own background b as p*a/255 + b*(255-a)/255, so
// b from 0 to 255 spans [overBlack, overWhite]. For example p=200 and a=128 give overBlack
// (25600+127)/255 = 100 and overWhite 227, so a shot value from 94 to 233 fits once kTolerance is
// added.
bool channelFits(int panel, int alpha, int shot)
{
    const int overBlack = (panel * alpha + 127) / 255;
    const int overWhite = overBlack + (255 - alpha);
    return shot >= overBlack - PanelPixelCheck::kTolerance && shot <= overWhite + PanelPixelCheck::kTolerance;
}

} // namespace

PixelMatch PanelPixelCheck::compare(const QImage& screenshot, const QImage& panel, QPoint at)
{
    PixelMatch match;
    if (screenshot.isNull() || panel.isNull())
        return match;
    const QImage shot = screenshot.convertToFormat(QImage::Format_RGB32);
    // Straight (not premultiplied) ARGB32 keeps the panel's own channel values, which channelFits
    // multiplies by alpha itself.
    const QImage source = panel.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        const auto* panelRow = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        const int shotY = at.y() + y;
        const bool rowInside = shotY >= 0 && shotY < shot.height();
        // A null row marks a panel row above or below the screenshot; its weighted pixels are
        // still sampled but can never match.
        const auto* shotRow = rowInside ? reinterpret_cast<const QRgb*>(shot.constScanLine(shotY)) : nullptr;
        for (int x = 0; x < source.width(); ++x) {
            const QRgb pixel = panelRow[x];
            const int alpha = qAlpha(pixel);
            // Pixels under half weight are neither sampled nor matched, so they do not enter the
            // ratio.
            if (alpha < 128)
                continue;
            const bool opaque = alpha == 255;
            ++match.sampled;
            match.opaqueSampled += opaque ? 1 : 0;
            const int shotX = at.x() + x;
            // Sampled is counted before this bounds check, so pixels beyond the screenshot's edges
            // lower the ratio as mismatches.
            if (!shotRow || shotX < 0 || shotX >= shot.width())
                continue;
            const QRgb seen = shotRow[shotX];
            if (channelFits(qRed(pixel), alpha, qRed(seen)) && channelFits(qGreen(pixel), alpha, qGreen(seen)) &&
                channelFits(qBlue(pixel), alpha, qBlue(seen))) {
                ++match.matched;
                match.opaqueMatched += opaque ? 1 : 0;
            }
        }
    }
    return match;
}

PixelMatch PanelPixelCheck::compareFrames(const QImage& expected, const QImage& seen)
{
    PixelMatch match;
    if (expected.isNull() || seen.isNull())
        return match;
    const QImage first = expected.convertToFormat(QImage::Format_ARGB32);
    const QImage second = seen.convertToFormat(QImage::Format_ARGB32);
    // Only the common area is compared, so unlike compare, pixels of `expected` outside `seen` are
    // not sampled at all.
    const int width = std::min(first.width(), second.width());
    const int height = std::min(first.height(), second.height());
    // Per channel within kTolerance, for example 200 and 206 are close but 200 and 207 are not.
    auto close = [](int a, int b) { return std::abs(a - b) <= kTolerance; };
    for (int y = 0; y < height; ++y) {
        const auto* firstRow = reinterpret_cast<const QRgb*>(first.constScanLine(y));
        const auto* secondRow = reinterpret_cast<const QRgb*>(second.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb want = firstRow[x];
            if (qAlpha(want) < 128)
                continue;
            ++match.sampled;
            const QRgb got = secondRow[x];
            // `seen` must also paint the pixel with weight; beyond that the two alphas are not
            // compared.
            if (qAlpha(got) >= 128 && close(qRed(want), qRed(got)) && close(qGreen(want), qGreen(got)) &&
                close(qBlue(want), qBlue(got)))
                ++match.matched;
        }
    }
    return match;
}

} // namespace DemoHost
