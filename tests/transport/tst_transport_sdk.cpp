// Our SDK (libovlcore.so, loaded as the plugin loads it) with the test as the game: a game
// is let in, told to come back or refused by the game-window source's handler (asked no
// more than needed), and is told to show the panel only while its item shows.
#include "LoadedCore.h"
#include "SolidRenderer.h"
#include "ovlsdk/OverlaySdk.h"
#include "ovllink/LinkClient.h"
#include "WaitUntil.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>

using OvlLink::LinkClient;

namespace {

constexpr uint32_t kPanelColor = 0xff3060c0u;
const HWND kGameWindow = hwndFromXid(0x4400001);

// The plugin's dispatcher: a handle only for the process it tracks.
class Handler : public nsOverlaySDK::SourceHandlerInterface {
public:
    explicit Handler(bool admits) : admits(admits) {}
    HANDLE OpenProcess(DWORD, DWORD pid) override
    {
        asked.fetch_add(1);
        if (!admits || pid_t(pid) != ::getpid())
            return nullptr;
        const int fd = int(::syscall(SYS_pidfd_open, pid, 0));
        return fd >= 0 ? handleFromFd(fd) : nullptr;
    }
    bool CreateProcess(const wchar_t*, const wchar_t*, DWORD, LPPROCESS_INFORMATION) override { return false; }
    void OnEvent(std::shared_ptr<void>, UINT, DWORD, LPARAM) override {}
    const bool admits;
    std::atomic<int> asked{0};
};

} // namespace

class tst_transport_sdk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void gameIsJudgedByTheGameWindowHandler();
    void gameIsToldWhatShows_data();
    void gameIsToldWhatShows();
    void gameInputIsHandledOnTheLinkThread();
    void unchangedPanelIsAskedLessUntilInput();

private:
    bool pumpUntil(LinkClient& game, const std::function<bool()>& done);
    std::shared_ptr<void> gameWindowSource(nsOverlaySDK::SourceHandlerInterface* handler);
    std::shared_ptr<nsOverlaySDK::Data> data(const std::function<void(nsOverlaySDK::Data*)>& fill);

    QTemporaryDir dir;
    std::string socketPath;
    CreateCastorFn createCastor = nullptr;
    DestoryCastorFn destroyCastor = nullptr;
    CreateDataFn createData = nullptr;
    DestoryDataFn destroyData = nullptr;
    nsOverlaySDK::Castor* castor = nullptr;
};

void tst_transport_sdk::initTestCase()
{
    socketPath = dir.filePath("overlay.sock").toStdString();
    qputenv("ZYN_OVERLAY_SOCKET", QByteArray::fromStdString(socketPath));
    using Load = nsOverlaySDK::LoadedCore::Load;
    const std::string path = ZYN_BIN_DIR "/libs/libovlcore.so";
    nsOverlaySDK::LoadedCore sdk;
    // Looking for the copy a plugin loaded never loads one.
    QVERIFY(!sdk.resolve(path, Load::AlreadyLoaded));
    QVERIFY(!nsOverlaySDK::LoadedCore().resolve(path, Load::AlreadyLoaded));
    QVERIFY2(sdk.resolve(path, Load::LoadAndKeep), sdk.error().c_str());
    QVERIFY(nsOverlaySDK::LoadedCore().resolve(path, Load::AlreadyLoaded));
    createCastor = sdk.createCastor;
    destroyCastor = sdk.destroyCastor;
    createData = sdk.createData;
    destroyData = sdk.destroyData;
}

void tst_transport_sdk::init()
{
    castor = createCastor();
    QVERIFY(castor);
    castor->Init();
    castor->SetConfig(data([](nsOverlaySDK::Data* d) { d->SetValue(nsOverlaySDK::kDataKeyRate, 100, false); }).get());
}

void tst_transport_sdk::cleanup()
{
    if (castor)
        destroyCastor(castor); // nulls it
}

std::shared_ptr<nsOverlaySDK::Data> tst_transport_sdk::data(const std::function<void(nsOverlaySDK::Data*)>& fill)
{
    nsOverlaySDK::Data* record = createData();
    fill(record);
    return std::shared_ptr<nsOverlaySDK::Data>(record, [this](nsOverlaySDK::Data* r) { destroyData(r); });
}

bool tst_transport_sdk::pumpUntil(LinkClient& game, const std::function<bool()>& done)
{
    return ZynTest::waitUntil(
        [&] {
            game.pump();
            return done();
        },
        10000);
}

std::shared_ptr<void> tst_transport_sdk::gameWindowSource(nsOverlaySDK::SourceHandlerInterface* handler)
{
    // What the plugin does once its window search finds the game.
    auto record = data([](nsOverlaySDK::Data* d) {
        d->SetValue(nsOverlaySDK::kDataKeyGameWindow, int64_t(reinterpret_cast<intptr_t>(kGameWindow)), false);
    });
    std::shared_ptr<void> source =
        castor->CreateSource(nsOverlaySDK::kSourceTypeGameWindow, record.get());
    castor->EnableSource(source, true);
    castor->SetSourceHandler(source, handler);
    return source;
}

void tst_transport_sdk::gameIsJudgedByTheGameWindowHandler()
{
    LinkClient game(socketPath, std::chrono::milliseconds(0));
    // The plugin tracks the game but has not found its window: no handler to ask yet.
    QVERIFY(pumpUntil(game, [&] { return game.status() == LinkClient::Status::Waiting; }));

    // The window is found, and the plugin tracks another process: refused. The game keeps
    // coming back; the plugin (which logs every question) is not asked each time.
    Handler other(false);
    std::shared_ptr<void> source = gameWindowSource(&other);
    QVERIFY(pumpUntil(game, [&] { return game.status() == LinkClient::Status::Refused; }));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    const int attempts = 20;
    for (int i = 0; i < attempts; ++i) {
        OvlLink::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        QVERIFY(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
        char answer[OvlLink::kMaxMessageSize];
        QVERIFY(::recv(fd.get(), answer, sizeof(answer), 0) <= 0); // closed without a word
    }
    // Once; again only after a second, two, four... should the machine stall that long.
    QVERIFY2(other.asked.load() <= 4, qPrintable(QString::number(other.asked.load())));

    // A new handler is asked at once, and this one knows the game.
    Handler tracker(true);
    castor->SetSourceHandler(source, &tracker);
    {
        OvlLink::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        QVERIFY(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
        OvlLink::HelloMsg hello = OvlLink::makeMessage<OvlLink::HelloMsg>(OvlLink::MsgHello);
        hello.magic = OvlLink::kMagic;
        hello.version = OvlLink::kProtocolVersion;
        QCOMPARE(::send(fd.get(), &hello, sizeof(hello), MSG_NOSIGNAL), ssize_t(sizeof(hello)));
        OvlLink::WelcomeMsg welcome{};
        QCOMPARE(::recv(fd.get(), &welcome, sizeof(welcome), 0), ssize_t(sizeof(welcome)));
        QCOMPARE(welcome.header.type, uint16_t(OvlLink::MsgWelcome));
        QCOMPARE(tracker.asked.load(), 1);
    }
    QVERIFY(pumpUntil(game, [&] { return game.connected(); }));
    QCOMPARE(game.status(), LinkClient::Status::Connected);
    castor->SetSourceHandler(source, nullptr);
}

void tst_transport_sdk::gameIsToldWhatShows_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("source disabled") << "source";
    QTest::newRow("renderer removed") << "renderer";
    QTest::newRow("item hidden") << "shown";
    QTest::newRow("item disabled") << "item";
}

void tst_transport_sdk::gameIsToldWhatShows()
{
    QFETCH(QString, change);
    Handler tracker(true);
    std::shared_ptr<void> gameSource = gameWindowSource(&tracker);
    ZynTest::SolidRenderer renderer(kPanelColor);
    auto size = data([](nsOverlaySDK::Data* d) {
        d->SetValue(nsOverlaySDK::kDataKeyWidgetWidth, 16, false);
        d->SetValue(nsOverlaySDK::kDataKeyWidgetHeight, 8, false);
    });
    std::shared_ptr<void> widget =
        castor->CreateSource(nsOverlaySDK::kSourceTypeWidget, size.get());
    castor->SetSourceRenderer(widget, &renderer);
    nsOverlaySDK::SceneItemDesc desc{5, 6, 16, 8, 2, 0};
    std::shared_ptr<void> item = castor->AddSceneItem(0, widget, &desc);
    castor->EnableSceneItem(item, true);

    LinkClient game(socketPath, std::chrono::milliseconds(0));
    OvlLink::ClientFrame frame;
    QVERIFY(pumpUntil(game, [&] {
        return game.visible() && game.takeFrame(frame) && frame.pixels != nullptr &&
               *reinterpret_cast<const uint32_t*>(frame.pixels) == kPanelColor;
    }));
    game.releaseFrame();

    auto apply = [&](bool on) {
        if (change == "source")
            castor->EnableSource(widget, on);
        else if (change == "renderer")
            castor->SetSourceRenderer(widget, on ? &renderer : nullptr);
        else if (change == "shown")
            castor->ShowSceneItem(item, on);
        else
            castor->EnableSceneItem(item, on);
    };
    apply(false);
    QVERIFY(pumpUntil(game, [&] { return !game.visible(); }));
    apply(true);
    QVERIFY(pumpUntil(game, [&] { return game.visible(); }));

    castor->SetSourceRenderer(widget, nullptr);
    castor->SetSourceHandler(gameSource, nullptr);
}

namespace {

// Names of this process's threads.
QStringList threadNames()
{
    QStringList names;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromLatin1(comm.readAll()).trimmed();
    }
    return names;
}

// Records the thread each game message is handled on.
class InputRecorder : public Handler {
public:
    InputRecorder() : Handler(true) {}
    void OnEvent(std::shared_ptr<void>, UINT message, DWORD, LPARAM) override
    {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        std::lock_guard<std::mutex> guard(lock);
        threads << QString::fromLatin1(name);
        messages << message;
    }
    std::mutex lock;
    QStringList threads;
    QList<UINT> messages;
};

// The same colour every frame; the gap between the SDK's last two requests.
class SteadyRenderer : public ZynTest::SolidRenderer {
public:
    SteadyRenderer() : SolidRenderer(kPanelColor) {}
    int OnTick(uint32_t, uint32_t) override
    {
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        const int64_t before = last.exchange(now);
        if (before != 0)
            gapMs.store(now - before);
        ticks.fetch_add(1);
        return 0;
    }
    std::atomic<int64_t> last{0};
    std::atomic<int64_t> gapMs{0};
    std::atomic<int> ticks{0};
};

} // namespace

void tst_transport_sdk::gameInputIsHandledOnTheLinkThread()
{
    // Each hand-over between threads is a wake-up in every click's path: the link's
    // thread that reads the game's message calls the handler itself, and the SDK starts
    // no thread for input given in process until some comes.
    InputRecorder recorder;
    std::shared_ptr<void> source = gameWindowSource(&recorder);
    LinkClient game(socketPath, std::chrono::milliseconds(0));
    QVERIFY(pumpUntil(game, [&] { return game.connected(); }));
    QVERIFY(game.sendInput(WM_LBUTTONDOWN, 0, MK_LBUTTON, 0x00050004));
    QVERIFY(game.sendInput(WM_LBUTTONUP, 0, 0, 0x00050004));
    QVERIFY(pumpUntil(game, [&] {
        std::lock_guard<std::mutex> guard(recorder.lock);
        return recorder.messages.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> guard(recorder.lock);
        QCOMPARE(recorder.messages, (QList<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
        QCOMPARE(recorder.threads, (QStringList{QStringLiteral("ovl-link"), QStringLiteral("ovl-link")}));
    }
    QVERIFY2(!threadNames().contains(QStringLiteral("ovl-input")), qPrintable(threadNames().join(' ')));
    castor->SetSourceHandler(source, nullptr);
}

void tst_transport_sdk::unchangedPanelIsAskedLessUntilInput()
{
    // Asked 100 times a second (init), a panel whose pixels never change is soon asked for
    // no more than five times a second; the game's input brings the full rate back at once.
    Handler tracker(true);
    std::shared_ptr<void> gameSource = gameWindowSource(&tracker);
    SteadyRenderer renderer;
    auto size = data([](nsOverlaySDK::Data* d) {
        d->SetValue(nsOverlaySDK::kDataKeyWidgetWidth, 16, false);
        d->SetValue(nsOverlaySDK::kDataKeyWidgetHeight, 8, false);
    });
    std::shared_ptr<void> widget = castor->CreateSource(nsOverlaySDK::kSourceTypeWidget, size.get());
    castor->SetSourceRenderer(widget, &renderer);
    nsOverlaySDK::SceneItemDesc desc{5, 6, 16, 8, 2, 0};
    std::shared_ptr<void> item = castor->AddSceneItem(0, widget, &desc);
    castor->EnableSceneItem(item, true);
    LinkClient game(socketPath, std::chrono::milliseconds(0));
    QVERIFY(pumpUntil(game, [&] { return game.connected(); }));

    QVERIFY2(pumpUntil(game, [&] { return renderer.gapMs.load() >= 150; }),
             qPrintable(QStringLiteral("last gap %1 ms").arg(renderer.gapMs.load())));
    QVERIFY(game.sendInput(WM_MOUSEMOVE, 0, 0, 0x00050004));
    // Several requests in a row at (about) the full rate again.
    int fastInARow = 0;
    int seen = renderer.ticks.load();
    QVERIFY2(pumpUntil(game,
                       [&] {
                           const int now = renderer.ticks.load();
                           if (now != seen) {
                               fastInARow = renderer.gapMs.load() < 150 ? fastInARow + (now - seen) : 0;
                               seen = now;
                           }
                           return fastInARow >= 5;
                       }),
             qPrintable(QStringLiteral("last gap %1 ms").arg(renderer.gapMs.load())));

    castor->SetSourceRenderer(widget, nullptr);
    castor->SetSourceHandler(gameSource, nullptr);
}

QTEST_GUILESS_MAIN(tst_transport_sdk)
#include "tst_transport_sdk.moc"
