// The game link between a server and a client in one process: frames arrive whole and
// newest first, a slot the game reads is never written, slots are reused, unchanged
// pixels are not sent again, input keeps its order, and a broken peer loses only its
// own connection.
#include "LinkServerProbe.h"
#include "WaitUntil.h"

#include "ovllink/LinkClient.h"
#include "ovllink/MessageCodec.h"
#include "ovllink/SeqPacket.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace OvlLink;

namespace {

// A solid-colour test image of tightly packed 32-bit pixels, passed to the server through
// `view()`.
struct Image {
    int width;
    int height;
    std::vector<uint32_t> pixels;
    // The `size_t` cast keeps `w * h` from overflowing `int`.
    Image(int w, int h, uint32_t fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    // The stride is exactly `width * 4` bytes, with no padding at the end of a row.
    FrameView view() const { return {reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4}; }
};

// Checks every pixel inside the frame's placement; rows are found by stride, so padding beyond the
// width is ignored, and a frame of height 0 passes.
bool allPixels(const ClientFrame& frame, uint32_t value)
{
    for (int y = 0; y < frame.placement.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(frame.pixels + size_t(y) * frame.stride);
        for (int x = 0; x < frame.placement.width; ++x) {
            if (row[x] != value)
                return false;
        }
    }
    return true;
}

// Opens a bare seqpacket connection for hand-made messages; on failure it returns an invalid fd.
UniqueFd connectRaw(const QString& path)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.toLocal8Bit().constData(), sizeof(addr.sun_path) - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        fd.reset();
    return fd;
}

} // namespace

class tst_transport_roundtrip : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void connectsAndTellsTheWindow();
    void gameGetsTheNewestWholeFrame();
    void slotBeingReadIsNeverWritten();
    void slotsAreReusedAndGrowWithTheFrame();
    void unchangedFrameIsNotSentAgain();
    void visibilityAndMovesWithoutNewPixels();
    void inputArrivesInOrder();
    void brokenGameLosesOnlyItsConnection_data();
    void brokenGameLosesOnlyItsConnection();
    void brokenHostIsLeft_data();
    void brokenHostIsLeft();
    void gameOutlivesTheHost();
    void gameThatCannotDrawTellsEachHost();

private:
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 5000);

    // Held by pointer so a test can destroy and recreate the server or the client partway through.
    std::unique_ptr<QTemporaryDir> dir;
    QString socketPath;
    std::unique_ptr<LinkServerProbe> probe;
    std::unique_ptr<LinkClient> client;
};

void tst_transport_roundtrip::init()
{
    dir = std::make_unique<QTemporaryDir>();
    socketPath = dir->filePath("overlay.sock");
    probe = std::make_unique<LinkServerProbe>();
    // Without admitting this pid, the probe refuses the client, as
    // `processThatIsNotTheTrackedGameIsRefused` shows.
    probe->admit(::getpid());
    QVERIFY(probe->server->start(socketPath.toStdString()));
    client = std::make_unique<LinkClient>(socketPath.toStdString(), std::chrono::milliseconds(0));
    client->setWindow(0x2a00007, 800, 600);
    // Each test starts connected, with the window from `setWindow` already known to the server.
    QVERIFY(pumpUntil([&] { return client->connected() && probe->window() != 0; }));
}

void tst_transport_roundtrip::cleanup()
{
    // The client goes first, so it disconnects from a server that is still running.
    client.reset();
    probe.reset();
}

// Only the client is pumped here; `done` may also read server state through the probe.
bool tst_transport_roundtrip::pumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    return ZynTest::waitUntil(
        [&] {
            client->pump();
            return done();
        },
        timeoutMs);
}

void tst_transport_roundtrip::connectsAndTellsTheWindow()
{
    QCOMPARE(probe->window(), uint64_t(0x2a00007));
    QCOMPARE(probe->windowSize(), QSize(800, 600));
    // Same window id with a new size, sent as a resize.
    client->setWindow(0x2a00007, 1024, 700); // a resize
    QTRY_COMPARE(probe->windowSize(), QSize(1024, 700));
    // The resize travels over the existing connection; no reconnect takes place.
    QCOMPARE(probe->connects(), 1);
}

void tst_transport_roundtrip::gameGetsTheNewestWholeFrame()
{
    // More frames than slots before the game looks: the last one is what it gets.
    const uint32_t colors[] = {0xff000001, 0xff000002, 0xff000003, 0xff000004, 0xff000005};
    for (uint32_t c : colors)
        probe->server->publishFrame(Image(64, 32, c).view(), 10, 20);
    ClientFrame frame;
    // The wait passes only once the frame taken holds the fifth colour.
    QVERIFY(pumpUntil([&] { return client->takeFrame(frame) && allPixels(frame, colors[4]); }));
    QCOMPARE(frame.placement.x, 10);
    QCOMPARE(frame.placement.y, 20);
    QCOMPARE(frame.placement.width, 64);
    QCOMPARE(frame.placement.height, 32);
    client->releaseFrame();
    client->pump();
    // After release nothing newer was published, so there is no frame to take.
    QVERIFY(!client->takeFrame(frame));
}

void tst_transport_roundtrip::slotBeingReadIsNeverWritten()
{
    probe->server->publishFrame(Image(40, 40, 0xffaa0000).view(), 0, 0);
    ClientFrame held;
    QVERIFY(pumpUntil([&] { return client->takeFrame(held); }));
    // The host keeps producing while the game reads the frame it took.
    for (uint32_t i = 1; i <= 20; ++i) {
        probe->server->publishFrame(Image(40, 40, 0xff000000 | i).view(), 0, 0);
        client->pump();
        // While the client holds the frame, the 20 newer frames must land in other slots.
        QVERIFY2(allPixels(held, 0xffaa0000), "the frame being read was overwritten");
    }
    client->releaseFrame();
    ClientFrame next;
    // 0xff000014 is 0xff000000 | 20, the last frame published in the loop.
    QVERIFY(pumpUntil([&] { return client->takeFrame(next) && allPixels(next, 0xff000014); }));
    client->releaseFrame();
}

void tst_transport_roundtrip::slotsAreReusedAndGrowWithTheFrame()
{
    // Each frame is taken and released before the next is published.
    for (uint32_t i = 0; i < 40; ++i) {
        probe->server->publishFrame(Image(100, 50, 0xff100000 + i).view(), 0, 0);
        ClientFrame f;
        QVERIFY(pumpUntil([&] { return client->takeFrame(f); }));
        QVERIFY(allPixels(f, 0xff100000 + i));
        client->releaseFrame();
    }
    // Forty frames in a row attach no more than three slots, so slots are reused instead of
    // getting new memory each time.
    QVERIFY(probe->server->stats().slotsAttached <= 3);
    // A frame larger than the slots gets new memory, sent once per slot.
    const uint64_t before = probe->server->stats().slotsAttached;
    // 600 × 400 × 4 is 960000 bytes, against 20000 for the 100 × 50 frames.
    probe->server->publishFrame(Image(600, 400, 0xff00ff00).view(), 5, 6);
    ClientFrame big;
    QVERIFY(pumpUntil([&] { return client->takeFrame(big); }));
    QVERIFY(allPixels(big, 0xff00ff00));
    QCOMPARE(big.placement.width, 600);
    client->releaseFrame();
    // Exactly one new attachment: only the slot that carried the big frame got new memory.
    QCOMPARE(probe->server->stats().slotsAttached, before + 1);
}

void tst_transport_roundtrip::unchangedFrameIsNotSentAgain()
{
    Image image(64, 64, 0xff123456);
    probe->server->publishFrame(image.view(), 0, 0);
    probe->server->publishFrame(image.view(), 0, 0);
    // Same pixels in a wider row: still the same frame.
    std::vector<uint32_t> padded(size_t(80) * 64, 0xff123456);
    // 64 visible pixels per row inside 80-pixel rows; the stride is 320 bytes instead of 256.
    probe->server->publishFrame({reinterpret_cast<const uint8_t*>(padded.data()), 64, 64, 80 * 4}, 0, 0);
    ClientFrame f;
    QVERIFY(pumpUntil([&] { return client->takeFrame(f); }));
    client->releaseFrame();
    QCOMPARE(probe->server->stats().framesSent, uint64_t(1));
    // The second publish and the padded one count as unchanged, so the comparison looks at visible
    // pixels, not at stride or padding.
    QCOMPARE(probe->server->stats().framesUnchanged, uint64_t(2));
    // Index 100 is row 1, column 36 of the 64-wide image.
    image.pixels[100] = 0xff654321; // one pixel is enough
    probe->server->publishFrame(image.view(), 0, 0);
    QVERIFY(pumpUntil([&] { return client->takeFrame(f); }));
    client->releaseFrame();
    QCOMPARE(probe->server->stats().framesSent, uint64_t(2));
}

void tst_transport_roundtrip::visibilityAndMovesWithoutNewPixels()
{
    // A freshly connected client does not show the panel.
    QVERIFY(!client->visible());
    Image image(30, 20, 0xff00ff00);
    probe->server->publishFrame(image.view(), 1, 2);
    probe->server->setVisible(true);
    QVERIFY(pumpUntil([&] { return client->visible(); }));
    ClientFrame f;
    QVERIFY(pumpUntil([&] { return client->takeFrame(f); }));
    client->releaseFrame();
    probe->server->movePanel(300, 200);
    QVERIFY(pumpUntil([&] { return client->placement().x == 300 && client->placement().y == 200; }));
    QCOMPARE(client->placement().width, 30);
    // The move sends only a new placement, so there is no new frame to take and `framesSent` stays
    // at 1.
    QVERIFY(!client->takeFrame(f));
    QCOMPARE(probe->server->stats().framesSent, uint64_t(1));
    probe->server->setVisible(false);
    QVERIFY(pumpUntil([&] { return !client->visible(); }));
}

void tst_transport_roundtrip::inputArrivesInOrder()
{
    // The wParam and the last argument of each input carry its index, 0 to 299.
    for (uint32_t i = 0; i < 300; ++i)
        QVERIFY(client->sendInput(0x0200, 0, i, int64_t(i)));
    QVERIFY(pumpUntil([&] { return probe->inputs().size() == 300; }));
    const auto inputs = probe->inputs();
    for (uint32_t i = 0; i < 300; ++i)
        QCOMPARE(inputs[i].wParam, uint64_t(i));
}

void tst_transport_roundtrip::brokenGameLosesOnlyItsConnection_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("withDescriptor");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("afterHello");
    // Copies the raw bytes of a message struct, so a row can hold any message as sent on the wire.
    auto bytes = [](const auto& m) { return QByteArray(reinterpret_cast<const char*>(&m), sizeof(m)); };
    HelloMsg hello = makeMessage<HelloMsg>(MsgHello);
    hello.magic = kMagic;
    hello.version = kProtocolVersion;
    HelloMsg oldHello = hello;
    // One version above the server's own, so the hello no longer matches.
    oldHello.version = kProtocolVersion + 1;
    InputMsg foreign = makeMessage<InputMsg>(MsgInput);
    foreign.message = 0x0010; // WM_CLOSE is not input
    SlotReleaseMsg release = makeMessage<SlotReleaseMsg>(MsgSlotRelease);
    release.slot = 1;
    // Only the first 10 bytes of a valid hello.
    QTest::newRow("too short") << bytes(hello).left(10) << false << "malformed message" << false;
    // A size field of 64 that disagrees with the datagram's real length.
    QTest::newRow("size field lies") << [&] { HelloMsg h = hello; h.header.size = 64; return bytes(h); }() << false
                                     << "malformed message" << false;
    QTest::newRow("unknown type") << [&] { HelloMsg h = hello; h.header.type = 99; return bytes(h); }() << false
                                  << "malformed message" << false;
    QTest::newRow("other protocol version") << bytes(oldHello) << false << "version mismatch" << false;
    // A valid hello still causes a drop when a file descriptor comes with it.
    QTest::newRow("a descriptor sent along") << bytes(hello) << true << "malformed message" << false;
    // The afterHello rows first send a valid hello, then their datagram; here that datagram is a
    // second hello.
    QTest::newRow("hello again") << bytes(hello) << false << "second hello" << true;
    QTest::newRow("not a window message") << bytes(foreign) << false << "malformed message" << true;
    // Slot 1 was never attached to this raw peer.
    QTest::newRow("release of a slot it does not hold") << bytes(release) << false
                                                        << "release of a slot it does not hold" << true;
    CannotDrawMsg unknownReason = makeMessage<CannotDrawMsg>(MsgCannotDraw);
    // One past the largest reason the protocol knows.
    unknownReason.reason = kMaxCannotDrawReason + 1;
    QTest::newRow("cannot draw, for no reason we know") << bytes(unknownReason) << false << "malformed message" << true;
}

void tst_transport_roundtrip::brokenGameLosesOnlyItsConnection()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, withDescriptor);
    QFETCH(QString, reason);
    QFETCH(bool, afterHello);
    // The raw peer must not be the second game; waiting for the disconnect leaves it as the only
    // peer.
    client.reset(); // its place is taken by a hand-made peer
    QTRY_COMPARE(probe->disconnects(), 1);
    UniqueFd peer = connectRaw(socketPath);
    QVERIFY(peer.valid());
    if (afterHello) {
        HelloMsg hello = makeMessage<HelloMsg>(MsgHello);
        hello.magic = kMagic;
        hello.version = kProtocolVersion;
        QCOMPARE(sendDatagram(peer.get(), &hello, sizeof(hello)), IoStatus::Ok);
    }
    // The memfd is made for every row but sent only when `withDescriptor` is set.
    UniqueFd extra(::memfd_create("extra", MFD_CLOEXEC));
    QCOMPARE(sendDatagram(peer.get(), datagram.constData(), size_t(datagram.size()), withDescriptor ? extra.get() : -1),
             IoStatus::Ok);
    // Exactly one drop line, carrying the reason this row expects.
    QTRY_VERIFY(probe->lines().filter("game_link_dropped").filter("reason=" + reason).size() == 1);
    // The server lives on: the real game connects as before.
    client = std::make_unique<LinkClient>(socketPath.toStdString(), std::chrono::milliseconds(0));
    QVERIFY(pumpUntil([&] { return client->connected(); }));
    probe->server->publishFrame(Image(8, 8, 0xff0000ff).view(), 0, 0);
    ClientFrame f;
    QVERIFY(pumpUntil([&] { return client->takeFrame(f); }));
    client->releaseFrame();
}

void tst_transport_roundtrip::brokenHostIsLeft_data()
{
    QTest::addColumn<int>("defect");
    // Each defect number selects one kind of bad slot or frame message in `brokenHostIsLeft`.
    QTest::newRow("frame in a slot never attached") << 0;
    QTest::newRow("frame larger than its slot") << 1;
    QTest::newRow("slot memory that can shrink") << 2;
    QTest::newRow("slot memory smaller than announced") << 3;
    QTest::newRow("slot without its memory") << 4;
}

void tst_transport_roundtrip::brokenHostIsLeft()
{
    QFETCH(int, defect);
    client.reset();
    // The real server is destroyed so the hand-made host can take the path.
    probe.reset();
    // A hand-made host at the same path.
    UniqueFd listener(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.toLocal8Bit().constData(), sizeof(addr.sun_path) - 1);
    ::unlink(addr.sun_path);
    QVERIFY(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0);
    QVERIFY(::listen(listener.get(), 1) == 0);
    client = std::make_unique<LinkClient>(socketPath.toStdString(), std::chrono::milliseconds(0));
    // `accept` below blocks, so this pump must already have started the client's connection.
    client->pump();
    UniqueFd host(::accept(listener.get(), nullptr, nullptr));
    QVERIFY(host.valid());
    WelcomeMsg welcome = makeMessage<WelcomeMsg>(MsgWelcome);
    welcome.magic = kMagic;
    welcome.version = kProtocolVersion;
    // The welcome announces three slots.
    welcome.slotCount = 3;
    QCOMPARE(sendDatagram(host.get(), &welcome, sizeof(welcome)), IoStatus::Ok);
    QVERIFY(pumpUntil([&] { return client->connected(); }));

    const uint64_t capacity = 64 * 1024;
    UniqueFd memory(::memfd_create("slot", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    // Defect 3 gives the memory only 4096 bytes while the attach message announces 64 KiB.
    QVERIFY(::ftruncate(memory.get(), defect == 3 ? 4096 : off_t(capacity)) == 0);
    // The seals stop the memory from being resized; defect 2 leaves it unsealed.
    if (defect != 2)
        QVERIFY(::fcntl(memory.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW) == 0);
    SlotAttachMsg attach = makeMessage<SlotAttachMsg>(MsgSlotAttach);
    attach.slot = 0;
    attach.generation = 1;
    attach.capacity = capacity;
    // Defect 0 sends no attach at all, so the frame names a slot that was never attached.
    if (defect != 0)
        QCOMPARE(sendDatagram(host.get(), &attach, sizeof(attach), defect == 4 ? -1 : memory.get()), IoStatus::Ok);
    FrameReadyMsg frame = makeMessage<FrameReadyMsg>(MsgFrameReady);
    frame.slot = 0;
    frame.generation = 1;
    // With a stride of 400 bytes, defect 1's 200 rows need 80000 bytes, more than the 65536
    // announced; 10 rows need 4000, which fits in every case.
    frame.placement = {0, 0, 100, defect == 1 ? 200 : 10};
    frame.stride = 400;
    QCOMPARE(sendDatagram(host.get(), &frame, sizeof(frame)), IoStatus::Ok);
    // For every defect the client must leave the host.
    QVERIFY(pumpUntil([&] { return !client->connected(); }));
    ClientFrame f;
    // After leaving, the client has no frame to hand out.
    QVERIFY(!client->takeFrame(f));
}

void tst_transport_roundtrip::gameOutlivesTheHost()
{
    probe->server->publishFrame(Image(16, 16, 0xff00ff00).view(), 0, 0);
    probe->server->setVisible(true);
    ClientFrame f;
    QVERIFY(pumpUntil([&] { return client->visible() && client->takeFrame(f); }));
    probe.reset(); // the host goes while the game reads its frame
    QVERIFY(pumpUntil([&] { return !client->connected(); }));
    QVERIFY(allPixels(f, 0xff00ff00)); // still mapped until released
    client->releaseFrame();
    // Losing the host also hides the panel.
    QVERIFY(!client->visible());
    // Input cannot be sent while there is no connection.
    QVERIFY(!client->sendInput(0x0200, 0, 0, 0));
    // A host that comes back is found again.
    probe = std::make_unique<LinkServerProbe>();
    probe->admit(::getpid());
    QVERIFY(probe->server->start(socketPath.toStdString()));
    // The client that lost its host reconnects to the new server at the same path.
    QVERIFY(pumpUntil([&] { return client->connected(); }));
}

void tst_transport_roundtrip::gameThatCannotDrawTellsEachHost()
{
    // 0 means the game has reported nothing.
    QCOMPARE(probe->server->gameCannotDraw(), 0u);
    client->setCannotDraw(kCannotDrawNoGl2);
    QTRY_COMPARE(probe->server->gameCannotDraw(), uint32_t(kCannotDrawNoGl2));
    // The reason is stored as the message is read, its line written after: wait for it too.
    QTRY_COMPARE(probe->lines().filter("game_cannot_draw").size(), 1);
    // A host that comes back learns it from the game's first words.
    probe.reset();
    QVERIFY(pumpUntil([&] { return !client->connected(); }));
    probe = std::make_unique<LinkServerProbe>();
    probe->admit(::getpid());
    QVERIFY(probe->server->start(socketPath.toStdString()));
    QVERIFY(pumpUntil([&] { return client->connected(); }));
    // The new server learns the reason without another `setCannotDraw` call.
    QTRY_COMPARE(probe->server->gameCannotDraw(), uint32_t(kCannotDrawNoGl2));
    // It is said of that game: once it is gone, nothing of it stays.
    client.reset();
    QTRY_COMPARE(probe->disconnects(), 1);
    // When the game disconnects, its reason is cleared back to 0.
    QCOMPARE(probe->server->gameCannotDraw(), 0u);
}

QTEST_GUILESS_MAIN(tst_transport_roundtrip)
#include "tst_transport_roundtrip.moc"
