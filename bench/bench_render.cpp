// Cost of producing overlay frames: rendering a window into the triple buffer
// (prepareData), the SDK's copy (OnUpdate) against a plain memcpy of the same bytes (vs_memcpy),
// heap allocations per frame, and the CPU share of a shown window at 10 frames a second.
#include "OverlayRenderObject.h"
#include "ovlsdk/OvlCoreControl.h"
#include "ovlsdk/OverlaySdk.h"
#include "platform/WinApi.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Every heap allocation in the process is counted; a benchmark reads the difference
// across its measured loop.
static std::atomic<uint64_t> allocations{0};

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

// A window shaped like the overlay panels: a title, a few rows, buttons, a slider.
class SampleOverlayWindow : public QWidget {
public:
    SampleOverlayWindow(int width, int height)
    {
        setAttribute(Qt::WA_DontShowOnScreen);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel("Room 1042 - Friday raid"));
        for (int row = 0; row < height / 60; ++row)
            layout->addWidget(new QCheckBox(QString("Member %1").arg(row)));
        layout->addWidget(new QLineEdit("search"));
        layout->addWidget(new QSlider(Qt::Horizontal));
        layout->addWidget(new QPushButton("Leave"));
        resize(width, height);
        ensurePolished();
        layout->activate();
    }
};

void prepareData(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    SampleOverlayWindow window(width, height);
    ZynOverlay::OverlayRenderObject renderObject(&window, nullptr);
    std::vector<uint8_t> target(static_cast<size_t>(width) * height * 4);
    renderObject.OnTick(0, 0);  // warm-up: fonts, style caches
    const uint64_t before = allocations.load();
    for (auto _ : state) {
        renderObject.OnTick(0, 0);  // on the UI thread the render runs at once
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(prepareData)->Args({300, 110})->Args({320, 420})->Unit(benchmark::kMicrosecond);

void onUpdate(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    SampleOverlayWindow window(width, height);
    ZynOverlay::OverlayRenderObject renderObject(&window, nullptr);
    renderObject.OnTick(0, 0);
    const uint32_t linesize = static_cast<uint32_t>(width) * 4;
    std::vector<uint8_t> target(static_cast<size_t>(linesize) * height);
    const uint64_t before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderObject.OnUpdate(target.data(), linesize, static_cast<uint32_t>(height)));
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * linesize * height);

    // The copy against a plain memcpy of the same bytes into the same buffer, measured in
    // alternating rounds so that both see the same load; the median round's ratio.
    std::vector<uint8_t> plain(target.size(), 0x5A);
    // Processor time of this thread: the machine's other work does not count.
    auto threadNanos = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
    };
    auto roundNanos = [&](const auto& work) {
        work(); // both start from the same cache state: their own bytes just copied
        const double start = threadNanos();
        for (int i = 0; i < 32; ++i) {
            work();
            benchmark::ClobberMemory();
        }
        return threadNanos() - start;
    };
    std::vector<double> ratios;
    for (int round = 0; round < 21; ++round) {
        const double copy =
            roundNanos([&] { renderObject.OnUpdate(target.data(), linesize, static_cast<uint32_t>(height)); });
        const double reference = roundNanos([&] { std::memcpy(target.data(), plain.data(), plain.size()); });
        ratios.push_back(copy / reference);
    }
    std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
    state.counters["vs_memcpy"] = ratios[ratios.size() / 2];
}
BENCHMARK(onUpdate)->Args({300, 110})->Args({320, 420})->Args({640, 840})->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond);

void plainMemcpy(benchmark::State& state)
{
    const size_t bytes = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1)) * 4;
    std::vector<uint8_t> source(bytes, 0x5A);
    std::vector<uint8_t> target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(plainMemcpy)->Args({300, 110})->Args({320, 420})->Args({640, 840})->Args({1280, 720})
    ->Unit(benchmark::kMicrosecond);

// The whole path as it runs: libovlcore's tick thread at 10 frames a second, the queued
// render on this (UI) thread, the copy. CPU time of the process over wall time.
void shownWindowAt10Fps(benchmark::State& state)
{
    const std::wstring path = applicationFolder() + L"/libs/libovlcore.so";
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, 0);
    auto createCastor = reinterpret_cast<CreateCastorFn>(GetProcAddress(module, nsOverlaySDK::kExportCreateCastor));
    auto destroyCastor = reinterpret_cast<DestoryCastorFn>(GetProcAddress(module, nsOverlaySDK::kExportDestoryCastor));
    auto createData = reinterpret_cast<CreateDataFn>(GetProcAddress(module, nsOverlaySDK::kExportCreateData));
    auto destroyData = reinterpret_cast<DestoryDataFn>(GetProcAddress(module, nsOverlaySDK::kExportDestoryData));
    auto frameCount = reinterpret_cast<OvlCoreFrameCountFn>(GetProcAddress(module, nsOverlaySDK::kExportFrameCount));
    if (!createCastor || !destroyCastor || !createData || !destroyData || !frameCount) {
        state.SkipWithError("libovlcore.so not found");
        return;
    }
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    SampleOverlayWindow window(width, height);
    ZynOverlay::OverlayRenderObject renderObject(&window, nullptr);
    nsOverlaySDK::Castor* castor = createCastor();
    castor->Init();
    nsOverlaySDK::Data* config = createData();
    config->SetValue(nsOverlaySDK::kDataKeyRate, 10, false);
    config->SetValue(nsOverlaySDK::kDataKeyWidgetWidth, width, false);
    config->SetValue(nsOverlaySDK::kDataKeyWidgetHeight, height, false);
    castor->SetConfig(config);
    std::shared_ptr<void> source = castor->CreateSource(nsOverlaySDK::kSourceTypeWidget, config);
    castor->SetSourceRenderer(source, &renderObject);
    nsOverlaySDK::SceneItemDesc desc{0, 0, width, height, 2, 0};
    std::shared_ptr<void> item = castor->AddSceneItem(0, source, &desc);
    castor->EnableSceneItem(item, true);

    double cpuPercent = 0;
    for (auto _ : state) {
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer wall;
        wall.start();
        // Idle like the host's UI thread: woken only by the queued render requests.
        QEventLoop loop;
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        loop.exec();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        const double cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) -
                           seconds(before.ru_stime);
        cpuPercent = 100.0 * cpu / (static_cast<double>(wall.elapsed()) / 1000.0);
    }
    state.counters["cpu_percent_of_one_core"] = cpuPercent;
    state.counters["frames"] = static_cast<double>(frameCount());
    castor->SetSourceRenderer(source, nullptr);
    item.reset();
    source.reset();
    destroyData(config);
    destroyCastor(castor);
}
BENCHMARK(shownWindowAt10Fps)->Args({300, 110})->Args({320, 420})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setStyle("Fusion");
    QApplication app(argc, argv);
    // A game-link socket of our own: no game on this machine connects to the benchmark.
    QTemporaryDir linkFolder;
    qputenv("ZYN_OVERLAY_SOCKET", (linkFolder.path() + "/overlay.sock").toUtf8());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
