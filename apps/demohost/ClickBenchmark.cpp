// The click benchmark: the handler's time is taken on the UI thread inside the button's
// signal (a direct connection), the click's right before XTest sends it.
#include "ClickBenchmark.h"

#include "GameSession.h"
#include "OverlayProbe.h"
#include "ScenarioRunner.h"
#include "ShutdownSignals.h"

#include <QMetaMethod>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace DemoHost {

namespace {

constexpr int kHandlerTimeoutMs = 2000;
// Between clicks the game, the SDK and the plugin settle (echo of the host, next frame).
constexpr int kSettleMs = 15;

int64_t nowNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

double ClickBenchmark::percentile(const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0.0;
    const double rank = std::ceil(fraction * static_cast<double>(sorted.size()));
    const size_t index = rank < 1.0 ? 0 : static_cast<size_t>(rank) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

ClickBenchmark::Result ClickBenchmark::summarise(std::vector<double> samplesMs, int missed)
{
    Result result;
    std::sort(samplesMs.begin(), samplesMs.end());
    result.clicks = static_cast<int>(samplesMs.size());
    result.missed = missed;
    if (samplesMs.empty())
        return result;
    result.medianMs = percentile(samplesMs, 0.5);
    result.p99Ms = percentile(samplesMs, 0.99);
    result.minMs = samplesMs.front();
    result.maxMs = samplesMs.back();
    return result;
}

ClickBenchmark::ClickBenchmark(GameSession& session, QObject* parent) : QObject(parent), session(session) {}

void ClickBenchmark::onButtonClicked()
{
    if (handledAt == 0)
        handledAt = nowNanos();
}

bool ClickBenchmark::run(const char* objectName, int clicks, Result& result, QString* error)
{
    const PanelView view = session.panel();
    const QRect target = OverlayProbe::controlInGame(view, objectName);
    if (target.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 is not on the panel").arg(QLatin1String(objectName));
        return false;
    }
    // The companion of the button is a child of the window whose target is that button;
    // the plugin's classes are not linked here, so the signal is found by its name.
    QWidget* button = view.window->findChild<QWidget*>(QLatin1String(objectName));
    int connected = 0;
    for (QWidget* companion : view.window->findChildren<QWidget*>()) {
        if (qstrcmp(companion->metaObject()->className(), "ZynOverlay::InteractiveButton") != 0)
            continue;
        if (connect(companion, SIGNAL(buttonClicked(bool)), this, SLOT(onButtonClicked()), Qt::DirectConnection))
            ++connected;
    }
    if (connected == 0 || !button) {
        if (error)
            *error = QStringLiteral("no button companions found in the overlay window");
        return false;
    }

    XInputDriver& input = session.input();
    input.moveTo(target.center());
    std::vector<double> samples;
    int missed = 0;
    for (int i = 0; i < clicks && !ShutdownSignals::requested(); ++i) {
        handledAt = 0;
        input.press(target.center());
        const int64_t sentAt = input.lastSendNanos();
        const bool handled = ScenarioRunner::waitUntil([this] { return handledAt != 0; }, kHandlerTimeoutMs);
        input.release(target.center());
        if (handled)
            samples.push_back(static_cast<double>(handledAt - sentAt) / 1e6);
        else
            ++missed;
        ScenarioRunner::pause(kSettleMs);
    }
    for (QWidget* companion : view.window->findChildren<QWidget*>())
        disconnect(companion, nullptr, this, nullptr);
    result = summarise(std::move(samples), missed);
    return result.clicks > 0;
}

} // namespace DemoHost
