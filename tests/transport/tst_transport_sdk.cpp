// Our SDK (libovlcore.so, loaded as the plugin loads it) with the test as the game: a game
// is let in, told to come back or refused by the game-window source's handler (asked no
// more than needed), and is told to show the panel only while its item shows.
#include "ovlsdk/OverlaySdk.h"
#include "ovltransport/LinkClient.h"
#include "WaitUntil.h"

#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>

using ovllink::LinkClient;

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

class SolidRenderer : public nsOverlaySDK::CustomSourceInterface {
public:
    int OnTick(uint32_t, uint32_t) override { return 0; }
    int OnUpdate(void* data, uint32_t linesize, uint32_t lines) override
    {
        for (uint32_t y = 0; y < lines; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(data) + size_t(y) * linesize);
            std::fill(row, row + linesize / 4, kPanelColor);
        }
        return nsOverlaySDK::kUpdateOk;
    }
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

private:
    bool pumpUntil(LinkClient& game, const std::function<bool()>& done);
    std::shared_ptr<void> gameWindowSource(nsOverlaySDK::SourceHandlerInterface* handler);
    std::shared_ptr<nsOverlaySDK::Data> data(const std::function<void(nsOverlaySDK::Data*)>& fill);

    QTemporaryDir m_dir;
    std::string m_path;
    CreateCastorFn m_createCastor = nullptr;
    DestoryCastorFn m_destroyCastor = nullptr;
    CreateDataFn m_createData = nullptr;
    DestoryDataFn m_destroyData = nullptr;
    nsOverlaySDK::Castor* m_castor = nullptr;
};

void tst_transport_sdk::initTestCase()
{
    m_path = m_dir.filePath("overlay.sock").toStdString();
    qputenv("ZYN_OVERLAY_SOCKET", QByteArray::fromStdString(m_path));
    void* sdk = dlopen(ZYN_BIN_DIR "/libs/libovlcore.so", RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(sdk, dlerror());
    m_createCastor = reinterpret_cast<CreateCastorFn>(dlsym(sdk, nsOverlaySDK::kExportCreateCastor));
    m_destroyCastor = reinterpret_cast<DestoryCastorFn>(dlsym(sdk, nsOverlaySDK::kExportDestoryCastor));
    m_createData = reinterpret_cast<CreateDataFn>(dlsym(sdk, nsOverlaySDK::kExportCreateData));
    m_destroyData = reinterpret_cast<DestoryDataFn>(dlsym(sdk, nsOverlaySDK::kExportDestoryData));
    QVERIFY(m_createCastor && m_destroyCastor && m_createData && m_destroyData);
}

void tst_transport_sdk::init()
{
    m_castor = m_createCastor();
    QVERIFY(m_castor);
    m_castor->Init();
    m_castor->SetConfig(data([](nsOverlaySDK::Data* d) { d->SetValue(nsOverlaySDK::kDataKeyRate, 100, false); }).get());
}

void tst_transport_sdk::cleanup()
{
    if (m_castor)
        m_destroyCastor(m_castor); // nulls it
}

std::shared_ptr<nsOverlaySDK::Data> tst_transport_sdk::data(const std::function<void(nsOverlaySDK::Data*)>& fill)
{
    nsOverlaySDK::Data* record = m_createData();
    fill(record);
    return std::shared_ptr<nsOverlaySDK::Data>(record, [this](nsOverlaySDK::Data* r) { m_destroyData(r); });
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
        m_castor->CreateSource(nsOverlaySDK::kSourceTypeGameWindow, record.get());
    m_castor->EnableSource(source, true);
    m_castor->SetSourceHandler(source, handler);
    return source;
}

void tst_transport_sdk::gameIsJudgedByTheGameWindowHandler()
{
    LinkClient game(m_path, std::chrono::milliseconds(0));
    // The plugin tracks the game but has not found its window: no handler to ask yet.
    QVERIFY(pumpUntil(game, [&] { return game.status() == LinkClient::Status::Waiting; }));

    // The window is found, and the plugin tracks another process: refused. The game keeps
    // coming back; the plugin (which logs every question) is not asked each time.
    Handler other(false);
    std::shared_ptr<void> source = gameWindowSource(&other);
    QVERIFY(pumpUntil(game, [&] { return game.status() == LinkClient::Status::Refused; }));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, m_path.c_str(), sizeof(addr.sun_path) - 1);
    const int attempts = 20;
    for (int i = 0; i < attempts; ++i) {
        ovllink::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        QVERIFY(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
        char answer[ovllink::kMaxMessageSize];
        QVERIFY(::recv(fd.get(), answer, sizeof(answer), 0) <= 0); // closed without a word
    }
    // Once; again only after a second, two, four... should the machine stall that long.
    QVERIFY2(other.asked.load() <= 4, qPrintable(QString::number(other.asked.load())));

    // A new handler is asked at once, and this one knows the game.
    Handler tracker(true);
    m_castor->SetSourceHandler(source, &tracker);
    {
        ovllink::UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
        QVERIFY(::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
        ovllink::HelloMsg hello = ovllink::makeMessage<ovllink::HelloMsg>(ovllink::MsgHello);
        hello.magic = ovllink::kMagic;
        hello.version = ovllink::kProtocolVersion;
        QCOMPARE(::send(fd.get(), &hello, sizeof(hello), MSG_NOSIGNAL), ssize_t(sizeof(hello)));
        ovllink::WelcomeMsg welcome{};
        QCOMPARE(::recv(fd.get(), &welcome, sizeof(welcome), 0), ssize_t(sizeof(welcome)));
        QCOMPARE(welcome.header.type, uint16_t(ovllink::MsgWelcome));
        QCOMPARE(tracker.asked.load(), 1);
    }
    QVERIFY(pumpUntil(game, [&] { return game.connected(); }));
    QCOMPARE(game.status(), LinkClient::Status::Connected);
    m_castor->SetSourceHandler(source, nullptr);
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
    SolidRenderer renderer;
    auto size = data([](nsOverlaySDK::Data* d) {
        d->SetValue(nsOverlaySDK::kDataKeyWidgetWidth, 16, false);
        d->SetValue(nsOverlaySDK::kDataKeyWidgetHeight, 8, false);
    });
    std::shared_ptr<void> widget =
        m_castor->CreateSource(nsOverlaySDK::kSourceTypeWidget, size.get());
    m_castor->SetSourceRenderer(widget, &renderer);
    nsOverlaySDK::SceneItemDesc desc{5, 6, 16, 8, 2, 0};
    std::shared_ptr<void> item = m_castor->AddSceneItem(0, widget, &desc);
    m_castor->EnableSceneItem(item, true);

    LinkClient game(m_path, std::chrono::milliseconds(0));
    ovllink::ClientFrame frame;
    QVERIFY(pumpUntil(game, [&] {
        return game.visible() && game.takeFrame(frame) && frame.pixels != nullptr &&
               *reinterpret_cast<const uint32_t*>(frame.pixels) == kPanelColor;
    }));
    game.releaseFrame();

    auto apply = [&](bool on) {
        if (change == "source")
            m_castor->EnableSource(widget, on);
        else if (change == "renderer")
            m_castor->SetSourceRenderer(widget, on ? &renderer : nullptr);
        else if (change == "shown")
            m_castor->ShowSceneItem(item, on);
        else
            m_castor->EnableSceneItem(item, on);
    };
    apply(false);
    QVERIFY(pumpUntil(game, [&] { return !game.visible(); }));
    apply(true);
    QVERIFY(pumpUntil(game, [&] { return game.visible(); }));

    m_castor->SetSourceRenderer(widget, nullptr);
    m_castor->SetSourceHandler(gameSource, nullptr);
}

QTEST_GUILESS_MAIN(tst_transport_sdk)
#include "tst_transport_sdk.moc"
