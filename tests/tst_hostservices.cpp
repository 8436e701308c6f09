// The in-memory host services as the plugin meets them: loaded on demand from their
// modules, checking what a real server checks, and answering on the host thread in order.
#include "CurrentTalkRoomFacade.h"
#include "HostEventThread.h"
#include "HostServices.h"
#include "HostWorld.h"
#include "ModuleSwitchFacade.h"
#include "MyInfoFacade.h"
#include "SettingsFacade.h"
#include "StatsFacade.h"
#include "TalkRoomFacade.h"
#include "UserInfoFacade.h"
#include "VoiceEngineFacade.h"
#include "ZynConfigFacade.h"

#include "LogCapture.h"
#include "host/Logger.h"
#include "host/HostContract.h"

#include <QStringList>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

using namespace ZynHost;

namespace {

// Fixture users and rooms. Alice is cached, Bob's name has to be fetched.
constexpr uint64_t kMe = 1000;
constexpr uint64_t kAlice = 2001;
constexpr uint64_t kBob = 2002;
// Cached like Alice, and a member of the open room but not of the lobby.
constexpr uint64_t kCarol = 2003;
constexpr uint32_t kMyRoom = 7;      // mine, open
constexpr uint32_t kLockedRoom = 8;  // Alice's, password "s3cret"
constexpr uint32_t kOpenRoom = 9;    // Alice's, open
using HostContract::kNoRoom;

// Builds a signature for sub-channel 0 of the given room, the form every fixture room uses.
TalkRoomSignature room(uint32_t roomId)
{
    return {roomId, 0};
}

// Not a template, so for a bool argument it wins over the integral template below on an equal
// match and prints true or false instead of 1 or 0.
QString toText(bool value)
{
    return value ? "true" : "false";
}

// Covers every integral type, with enable_if keeping non-integral arguments on the overloads
// below.
template <class T>
typename std::enable_if<std::is_integral<T>::value, QString>::type toText(T value)
{
    return QString::number(value);
}

QString toText(const std::string& value)
{
    return QString::fromStdString(value);
}

// Joins the ids with spaces inside brackets: {2001, 2003} becomes "[2001 2003]".
QString toText(const std::vector<uint64_t>& ids)
{
    QStringList parts;
    for (uint64_t id : ids)
        parts << QString::number(id);
    return "[" + parts.join(' ') + "]";
}

// Prints the room id and sub-channel, so room 8 on sub-channel 0 reads "{8 0}".
QString toText(const TalkRoomSignature& signature)
{
    return QString("{%1 %2}").arg(signature.first).arg(signature.second);
}

// A null pointer prints "null"; otherwise the record is spelled as the expected strings in
// roomServer_data spell it, password field included.
QString toText(const MurmoRoomInfoPtr& info)
{
    if (!info)
        return "null";
    return QString("room=%1/%2 owner=%3 name=%4 locked=%5 pw=%6")
        .arg(info->roomId)
        .arg(info->subChannelId)
        .arg(info->ownerId)
        .arg(QString::fromStdString(info->name))
        .arg(toText(info->hasPassword))
        .arg(QString::fromStdString(info->password));
}

// Listens to every named signal the plugin subscribes to, with the plugin's signatures,
// and records each emission as text together with the thread it came from.
class SignalRecorder {
public:
    // Connects each signal once at construction, so only emissions after the recorder exists are
    // recorded.
    SignalRecorder()
    {
        using namespace HostSignals;
        listen(MurmoRoomJoined);
        listen(TalkRoomLeft);
        listen(TalkRoomDisconnected);
        listen(TalkRoomMembersAdded);
        listen(TalkRoomMembersRemoved);
        listen(KickedFromMurmoRoom);
        listen(TalkRoomSpeakingStatusUpdated);
        listen(MurmoRoomJoinError);
        listen(MurmoRoomGeneralError);
        listen(MurmoRoomJoinSubchannelError);
        listen(MurmoRoomPasswordUpdated);
        listen(UserBasicInfoListUpdated);
        listen(PlaybackVolumeUpdated);
        listen(PlaybackDeviceChange);
        listen(PlaybackMuteStatusChanged);
        listen(CaptureVolumeUpdated);
        listen(CaptureDeviceChange);
        listen(CaptureMuteStatusChanged);
        listen(EnableSpeaking);
        listen(CaptureDeviceListUpdated);
        listen(DampenerUpdated);
        listen(DampenerMuteStatusChanged);
    }

    // Everything emitted so far, once the host thread has drained.
    QStringList flushed()
    {
        // flush reports whether the host thread emptied its queue; a failure only warns, so the
        // comparison that follows shows whatever did arrive.
        if (!HostWorld::instance().flush())
            qWarning("host thread did not drain");
        // Handlers write on the host thread, so reading the records takes the same lock.
        std::lock_guard<std::mutex> guard(lock);
        return texts;
    }

    // A copy taken under the lock, one entry per recorded text and in the same order.
    std::vector<std::thread::id> threads()
    {
        std::lock_guard<std::mutex> guard(lock);
        return emittingThreads;
    }

private:
    // Args come from the signal's own type, so the handler's parameter list matches the plugin's
    // signatures.
    template <class... Args>
    void listen(const Framework::NamedSignal<Args...>& signal)
    {
        const std::string name = signal.name;
        auto handler = [this, name](Args... args) {
            // Each argument goes through the matching toText overload.
            QStringList parts{toText(args)...};
            std::lock_guard<std::mutex> guard(lock);
            texts << QString::fromStdString(name) + "(" + parts.join(',') + ")";
            emittingThreads.push_back(std::this_thread::get_id());
        };
        // Named after the test file and the signal; the connection is held in the container so it
        // ends with the recorder.
        connections.add(Framework::connectSignal(*SingletonT<Framework::SignalManager2>::getInstance(), signal, handler,
                                                 "tst_hostservices::" + name));
    }

    // Guards the texts and thread ids, written on the host thread and read on the test thread.
    std::mutex lock;
    QStringList texts;
    std::vector<std::thread::id> emittingThreads;
    // Last: ended first, before the records its handlers write to.
    nsNamedSigslot::ObjectContainer<nsNamedSigslot::ObjectBase> connections;
};

// Fetches the shared service for a key straight from the object registry, without the plugin's
// lookup.
template <class Service>
std::shared_ptr<Service> service(const wchar_t* key)
{
    return Framework::GetObjBase()->get<Service>(key);
}

// The host calls the plugin made, as text in the journal's order.
QStringList journal()
{
    QStringList calls;
    for (const std::string& call : HostWorld::instance().journal().calls())
        calls << QString::fromStdString(call);
    return calls;
}

// The plugin's own lookup (which hands the service to its providing plugin), answering
// only when the key gave the expected implementation.
template <class Interface, class Implementation>
std::shared_ptr<void> lookUp(const wchar_t* key)
{
    // Goes through the plugin's getHostService, the path the plugin itself uses.
    std::shared_ptr<Interface> found = ZynOverlay::getHostService<Interface>(key);
    // Null tells the caller that the key gave no object or one of another implementation.
    return dynamic_cast<Implementation*>(found.get()) ? std::static_pointer_cast<void>(found) : nullptr;
}

using Lookup = std::function<std::shared_ptr<void>()>;
using WorldSetup = std::function<void(HostWorld&)>;
using RoomCall = std::function<bool(ZynIm::ITalkRoomManager&, ZynIm::ICurrentTalkRoomManager&)>;
using EngineCall = std::function<void(ZynCore::IVoiceEngineManager&)>;
using EngineRead = std::function<QString(ZynCore::IVoiceEngineManager&)>;

} // namespace

// Registers the std::function types so QTest data columns can carry them.
Q_DECLARE_METATYPE(Lookup)
Q_DECLARE_METATYPE(WorldSetup)
Q_DECLARE_METATYPE(RoomCall)
Q_DECLARE_METATYPE(EngineCall)
Q_DECLARE_METATYPE(EngineRead)

class TestHostServices : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modulesProvideServicesAndTrackThem_data();
    void modulesProvideServicesAndTrackThem();
    void settingsAndModuleSwitch();

    void roomServer_data();
    void roomServer();
    void lockWithoutConfiguredPasswordGeneratesOne();
    void passwordsNeverReachJournalOrLog();
    void eventsFromOutsideReachOnlyTheLocalUsersRoom();

    void signalsComeFromOneHostThreadInOrder();
    void stopsWithADelayedTaskPending();
    void namesArriveLater();
    void aMissingNameIsAnsweredOnceItArrives();

    void voiceEngineEchoesWithSource_data();
    void voiceEngineEchoesWithSource();
    void voiceEngineOutsideChanges();
    void configurationAndStats();

private:
    // One world shared by every test; init resets it.
    HostWorld& world = HostWorld::instance();
    // Recreated for every test in init and destroyed in cleanup.
    std::unique_ptr<SignalRecorder> recorder;
};

// Each test starts from a fresh world: the local user, three named users of whom Alice and Carol
// are cached, and three rooms given by id, sub-channel, owner, name, password and members.
void TestHostServices::init()
{
    world.reset();
    // A nonzero delay on basic-info answers; the name tests read them only after flushing the host
    // thread.
    world.users().setBasicInfoDelay(20);
    world.users().setLocalUser(kMe, "Me");
    world.users().addUser(kAlice, "Alice", true);
    world.users().addUser(kBob, "Bob", false);
    world.users().addUser(kCarol, "Carol", true);
    // addRoom's result is checked, so a rejected fixture stops the test here.
    QVERIFY(world.rooms().addRoom({kMyRoom, 0, kMe, "Lobby", "", {kAlice, kBob}}));
    QVERIFY(world.rooms().addRoom({kLockedRoom, 0, kAlice, "Den", "s3cret", {kAlice}}));
    QVERIFY(world.rooms().addRoom({kOpenRoom, 0, kAlice, "Open", "", {kAlice, kCarol}}));
    // Created after the fixture is built, so each test's recorder listens on a prepared world.
    recorder = std::make_unique<SignalRecorder>();
}

void TestHostServices::cleanup()
{
    // Drains the host thread first, so pending emissions run while the recorder and its
    // connections still exist.
    world.flush();
    recorder.reset();
}

// Rows pair a service key with a lookup that expects a specific implementation, and name the
// plugin that should track the object.
void TestHostServices::modulesProvideServicesAndTrackThem_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<Lookup>("lookUp");
    QTest::addColumn<QString>("trackingPlugin");  // empty: not handed to a plugin

    // The plugin keys as QString, for comparison in the test.
    const QString hostPlugin = QString::fromWCharArray(ServiceKeys::HostPlugin);
    const QString chatPlugin = QString::fromWCharArray(ServiceKeys::ChatPlugin);
    auto row = [](const char* name, const wchar_t* key, Lookup lookup, const QString& plugin) {
        QTest::newRow(name) << QString::fromWCharArray(key) << lookup << plugin;
    };
    using namespace ZynCore;
    row("settings", ServiceKeys::SettingsManager,
        [] { return lookUp<ISettingsManager, SettingsFacade>(ServiceKeys::SettingsManager); }, hostPlugin);
    row("module switch", ServiceKeys::ModuleSwitchManager,
        [] { return lookUp<IModuleSwitchManager, ModuleSwitchFacade>(ServiceKeys::ModuleSwitchManager); },
        hostPlugin);
    row("user info", ServiceKeys::UserInfoManager,
        [] { return lookUp<IUserInfoManager, UserInfoFacade>(ServiceKeys::UserInfoManager); }, hostPlugin);
    row("my info", ServiceKeys::MyInfoManager,
        [] { return lookUp<IMyInfoManager, MyInfoFacade>(ServiceKeys::MyInfoManager); }, QString());
    row("stats", ServiceKeys::StatsManager,
        [] { return lookUp<IStatsManager, StatsFacade>(ServiceKeys::StatsManager); }, hostPlugin);
    row("voice engine", ServiceKeys::VoiceEngineManager,
        [] { return lookUp<IVoiceEngineManager, VoiceEngineFacade>(ServiceKeys::VoiceEngineManager); }, hostPlugin);
    row("talk rooms", ServiceKeys::TalkRoomManager,
        [] { return lookUp<ZynIm::ITalkRoomManager, TalkRoomFacade>(ServiceKeys::TalkRoomManager); }, chatPlugin);
    row("current room", ServiceKeys::CurrentTalkRoomManager,
        [] {
            return lookUp<ZynIm::ICurrentTalkRoomManager, CurrentTalkRoomFacade>(ServiceKeys::CurrentTalkRoomManager);
        },
        chatPlugin);
    row("config", ServiceKeys::ZynConfig,
        [] { return lookUp<Config::IZynConfig, ZynConfigFacade>(ServiceKeys::ZynConfig); }, QString());
}

void TestHostServices::modulesProvideServicesAndTrackThem()
{
    QFETCH(QString, key);
    QFETCH(Lookup, lookUp);
    QFETCH(QString, trackingPlugin);

    // The registry loads the module from the application folder on first demand.
    std::shared_ptr<void> object = lookUp();
    // A null object means no module provided the key or the object was of another implementation.
    QVERIFY2(object, qPrintable(key));
    QCOMPARE(service<void>(key.toStdWString().c_str()).get(), object.get());  // one shared instance per key

    // Each object must be tracked by the expected plugin and not by the other; an empty
    // trackingPlugin matches neither key, so those services must stay untracked.
    for (const wchar_t* plugin : {ServiceKeys::HostPlugin, ServiceKeys::ChatPlugin}) {
        const bool expected = trackingPlugin == QString::fromWCharArray(plugin);
        QCOMPARE(world.trackedObjects().wasTracked(plugin, object.get()), expected);
    }
}

void TestHostServices::settingsAndModuleSwitch()
{
    auto settings = service<ZynCore::ISettingsManager>(ServiceKeys::SettingsManager);
    auto switches = service<ZynCore::IModuleSwitchManager>(ServiceKeys::ModuleSwitchManager);
    QVERIFY(settings && switches);

    QVERIFY(settings->getSettings()->voiceOverlayEnabled);
    QVERIFY(switches->isModuleEnabled("voice_overlay"));
    QVERIFY(!switches->isModuleEnabled("no_such_module"));

    // Kept from before the change, to show that a later read returns a new record.
    boost::shared_ptr<ZynCore::SettingsRecord> before = settings->getSettings();
    world.settings().setVoiceOverlayEnabled(false);
    world.settings().setModuleEnabled("voice_overlay", false);
    QVERIFY(!settings->getSettings()->voiceOverlayEnabled);
    QVERIFY(before->voiceOverlayEnabled);  // a record is a copy, not a live view
    QVERIFY(!switches->isModuleEnabled("voice_overlay"));

    // Reset restores the defaults, seen through the same service objects fetched above.
    world.reset();
    QVERIFY(settings->getSettings()->voiceOverlayEnabled);
    QVERIFY(switches->isModuleEnabled("voice_overlay"));
}

// Each row sets up the world, makes one call and lists the call's result, the signals it emits
// after setup and the signature the current-room service reports afterwards; findRoom rows return
// true themselves, since only their signals count.
void TestHostServices::roomServer_data()
{
    QTest::addColumn<WorldSetup>("setup");
    QTest::addColumn<RoomCall>("call");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("emitted");
    QTest::addColumn<TalkRoomSignature>("roomAfter");

    // Setups that put the local user in the lobby, in Alice's open room or nowhere.
    const WorldSetup inMyRoom = [](HostWorld& w) { w.rooms().enterAsLocalUser(kMyRoom); };
    const WorldSetup inOpenRoom = [](HostWorld& w) { w.rooms().enterAsLocalUser(kOpenRoom); };
    const WorldSetup nowhere = [](HostWorld&) {};
    // The password field is empty in the locked room's announcement even when the join gave the
    // right password.
    const QString joinedLocked = "MurmoRoomJoined(true,room=8/0 owner=2001 name=Den locked=true pw=)";
    const QString joinedOpen = "MurmoRoomJoined(true,room=9/0 owner=2001 name=Open locked=false pw=)";
    // The answer expected when a locked room is found or joined without the right password.
    const QString askPassword = "MurmoRoomJoinSubchannelError(true,{8 0},1)";

    // Searching and joining.
    QTest::newRow("search by name finds a locked room and asks for its password")
        << nowhere << RoomCall([](auto& rooms, auto&) { rooms.findRoom("Den"); return true; }) << true
        << QStringList{askPassword} << kNoRoom;
    QTest::newRow("search ignores the case of a name")
        << nowhere << RoomCall([](auto& rooms, auto&) { rooms.findRoom("dEN"); return true; }) << true
        << QStringList{askPassword} << kNoRoom;
    QTest::newRow("search by id joins an open room")
        << nowhere << RoomCall([](auto& rooms, auto&) { rooms.findRoom("9"); return true; }) << true
        << QStringList{joinedOpen} << room(kOpenRoom);
    QTest::newRow("search for an unknown room fails")
        << nowhere << RoomCall([](auto& rooms, auto&) { rooms.findRoom("Nowhere"); return true; }) << true
        << QStringList{"MurmoRoomJoinError(true,2)"} << kNoRoom;
    QTest::newRow("empty search fails")
        << nowhere << RoomCall([](auto& rooms, auto&) { rooms.findRoom(""); return true; }) << true
        << QStringList{"MurmoRoomJoinError(true,2)"} << kNoRoom;
    QTest::newRow("join with the right password")
        << nowhere << RoomCall([](auto&, auto& current) { return current.joinRoom(room(kLockedRoom), "s3cret", true); })
        << true << QStringList{joinedLocked} << room(kLockedRoom);
    QTest::newRow("join with a wrong password is refused")
        << nowhere << RoomCall([](auto&, auto& current) { return current.joinRoom(room(kLockedRoom), "S3cret", true); })
        << false << QStringList{askPassword} << kNoRoom;
    QTest::newRow("join without a password is refused")
        << nowhere << RoomCall([](auto&, auto& current) { return current.joinRoom(room(kLockedRoom), "", true); })
        << false << QStringList{askPassword} << kNoRoom;
    QTest::newRow("join with a wrong sub-channel finds no room")
        << nowhere << RoomCall([](auto&, auto& current) { return current.joinRoom({kOpenRoom, 3}, "", true); }) << false
        << QStringList{"MurmoRoomJoinError(true,2)"} << kNoRoom;
    // Two signals in this order: leaving the lobby is announced before joining the open room.
    QTest::newRow("joining another room leaves the current one first")
        << inMyRoom << RoomCall([](auto&, auto& current) { return current.joinRoom(room(kOpenRoom), "", false); })
        << true
        << QStringList{"TalkRoomLeft(0,7,false)",
                       "MurmoRoomJoined(false,room=9/0 owner=2001 name=Open locked=false pw=)"}
        << room(kOpenRoom);
    // The owner kicks the local user for 360, then joining back is refused.
    QTest::newRow("a banned user cannot come back")
        << WorldSetup([](HostWorld& w) {
               w.rooms().enterAsLocalUser(kOpenRoom);
               w.rooms().kickByOwner(kOpenRoom, kMe, 360);
           })
        << RoomCall([](auto&, auto& current) { return current.joinRoom(room(kOpenRoom), "", true); }) << false
        << QStringList{"MurmoRoomJoinError(true,5)"} << kNoRoom;

    // Kicking: the owner only, members only.
    QTest::newRow("owner kicks a member")
        << inMyRoom << RoomCall([](auto&, auto& current) { return current.kickRoomMember(room(kMyRoom), kAlice, 360); })
        << true << QStringList{"TalkRoomMembersRemoved([2001])"} << room(kMyRoom);
    QTest::newRow("a member who is not the owner cannot kick")
        << inOpenRoom << RoomCall([](auto&, auto& current) { return current.kickRoomMember(room(kOpenRoom), kCarol, 360); })
        << false << QStringList{"MurmoRoomGeneralError(false,3)"} << room(kOpenRoom);
    QTest::newRow("owner cannot kick someone not in the room")
        << inMyRoom << RoomCall([](auto&, auto& current) { return current.kickRoomMember(room(kMyRoom), kCarol, 360); })
        << false << QStringList{"MurmoRoomGeneralError(false,6)"} << room(kMyRoom);
    QTest::newRow("owner cannot kick themself")
        << inMyRoom << RoomCall([](auto&, auto& current) { return current.kickRoomMember(room(kMyRoom), kMe, 360); })
        << false << QStringList{"MurmoRoomGeneralError(false,6)"} << room(kMyRoom);
    QTest::newRow("no kicking in a room one is not in")
        << inMyRoom << RoomCall([](auto&, auto& current) { return current.kickRoomMember(room(kOpenRoom), kCarol, 360); })
        << false << QStringList{"MurmoRoomGeneralError(false,4)"} << room(kMyRoom);

    // Locking: the owner only.
    QTest::newRow("owner locks with the configured password")
        << WorldSetup([](HostWorld& w) {
               w.rooms().enterAsLocalUser(kMyRoom);
               w.rooms().setNextLockPassword("4711");
           })
        << RoomCall([](auto&, auto& current) { return current.setRoomLocked(room(kMyRoom), true); }) << true
        << QStringList{"MurmoRoomPasswordUpdated(true,4711,true,0)"} << room(kMyRoom);
    QTest::newRow("owner unlocks")
        << WorldSetup([](HostWorld& w) {
               w.rooms().setPasswordByOwner(kMyRoom, "4711");
               w.rooms().enterAsLocalUser(kMyRoom);
           })
        << RoomCall([](auto&, auto& current) { return current.setRoomLocked(room(kMyRoom), false); }) << true
        << QStringList{"MurmoRoomPasswordUpdated(true,,false,0)"} << room(kMyRoom);
    QTest::newRow("a member who is not the owner cannot lock")
        << inOpenRoom << RoomCall([](auto&, auto& current) { return current.setRoomLocked(room(kOpenRoom), true); })
        << false << QStringList{"MurmoRoomPasswordUpdated(false,,false,3)"} << room(kOpenRoom);
    QTest::newRow("no locking of a room one is not in")
        << nowhere << RoomCall([](auto&, auto& current) { return current.setRoomLocked(room(kMyRoom), true); })
        << false << QStringList{"MurmoRoomPasswordUpdated(false,,false,4)"} << kNoRoom;

    // Leaving.
    QTest::newRow("leave the current room")
        << inMyRoom << RoomCall([](auto&, auto& current) { return current.leaveRoom(room(kMyRoom)); }) << true
        << QStringList{"TalkRoomLeft(0,7,false)"} << kNoRoom;
    QTest::newRow("leaving a room one is not in is refused")
        << inMyRoom << RoomCall([](auto&, auto& current) { return current.leaveRoom(room(kOpenRoom)); }) << false
        << QStringList{"MurmoRoomGeneralError(false,4)"} << room(kMyRoom);
}

void TestHostServices::roomServer()
{
    QFETCH(WorldSetup, setup);
    QFETCH(RoomCall, call);
    QFETCH(bool, accepted);
    QFETCH(QStringList, emitted);
    QFETCH(TalkRoomSignature, roomAfter);

    auto rooms = service<ZynIm::ITalkRoomManager>(ServiceKeys::TalkRoomManager);
    auto current = service<ZynIm::ICurrentTalkRoomManager>(ServiceKeys::CurrentTalkRoomManager);
    QVERIFY(rooms && current);
    // Setup runs after the services are fetched; its own signals are counted here and skipped
    // below.
    setup(world);
    // flushed waits for the host thread, so every signal from setup is in the count.
    const int before = recorder->flushed().size();

    QCOMPARE(call(*rooms, *current), accepted);
    // Only signals emitted by the call itself are compared, in order.
    QCOMPARE(recorder->flushed().mid(before), emitted);
    QCOMPARE(current->getCurrentRoomSignature(), roomAfter);
}

// With no password configured, locking must make one up, announce it and store it.
void TestHostServices::lockWithoutConfiguredPasswordGeneratesOne()
{
    auto current = service<ZynIm::ICurrentTalkRoomManager>(ServiceKeys::CurrentTalkRoomManager);
    auto rooms = service<ZynIm::ITalkRoomManager>(ServiceKeys::TalkRoomManager);
    QVERIFY(world.rooms().enterAsLocalUser(kMyRoom));
    QVERIFY(current->setRoomLocked(room(kMyRoom), true));

    std::string password;
    // Reads the stored password back from the world.
    QVERIFY(world.rooms().roomPassword(kMyRoom, password));
    QVERIFY(!password.empty());
    // The announcement carries the stored password as its second argument.
    QCOMPARE(recorder->flushed().last(),
             QString("MurmoRoomPasswordUpdated(true,%1,true,0)").arg(QString::fromStdString(password)));

    // The owner's record carries the password; a member's never does.
    Data::MurmoRoomInfo info;
    // Reused for both rooms; each read overwrites it.
    QVERIFY(rooms->getRoomInfo(room(kMyRoom), info));
    QVERIFY(info.hasPassword);
    QCOMPARE(info.password, password);
    // Alice's room read by someone who is not its owner: the lock shows, the password does not.
    QVERIFY(rooms->getRoomInfo(room(kLockedRoom), info));
    QVERIFY(info.hasPassword);
    QVERIFY(info.password.empty());
}

// Joins with one password and locks with another, then searches the journal and every captured log
// line for both.
void TestHostServices::passwordsNeverReachJournalOrLog()
{
    // Captures log lines from here until it goes out of scope.
    ZynTest::LogCapture log;
    auto current = service<ZynIm::ICurrentTalkRoomManager>(ServiceKeys::CurrentTalkRoomManager);

    QVERIFY(current->joinRoom(room(kLockedRoom), "s3cret", true));
    QVERIFY(world.rooms().enterAsLocalUser(kMyRoom));
    world.rooms().setNextLockPassword("4711");
    QVERIFY(current->setRoomLocked(room(kMyRoom), true));
    // Drains the host thread so its log lines are captured too.
    world.flush();
    const QStringList logLines = log.lines();

    // The join is journalled with "password=given" in place of the value, and the lock without any
    // password.
    QCOMPARE(journal(), (QStringList{"joinRoom(room=8, sub=0, password=given, overlay=true)",
                                     "setRoomLocked(room=7, sub=0, lock=true)"}));
    // An empty log would let the loop below pass without checking anything.
    QVERIFY(!logLines.isEmpty());
    for (const QString& line : logLines) {
        QVERIFY2(!line.contains("s3cret") && !line.contains("4711"), qPrintable(line));
    }
}

// Drives the world directly, as other users or the server would, and checks that only changes to
// the local user's current room are announced.
void TestHostServices::eventsFromOutsideReachOnlyTheLocalUsersRoom()
{
    QVERIFY(world.rooms().enterAsLocalUser(kMyRoom));
    QVERIFY(world.rooms().memberJoins(kMyRoom, kCarol));
    QVERIFY(world.rooms().memberJoins(kOpenRoom, kBob));  // another room: the client hears nothing
    QVERIFY(world.rooms().setSpeaking(kCarol, HostContract::VoiceStatus::kSpeaking));
    // An id not in the room is refused and announces nothing.
    QVERIFY(!world.rooms().setSpeaking(kBob + 100, HostContract::VoiceStatus::kSpeaking));  // not in the room
    QVERIFY(world.rooms().memberLeaves(kMyRoom, kAlice));
    // Kicking the local user takes them out of the lobby, so the disconnect below has nothing to
    // do.
    QVERIFY(world.rooms().kickByOwner(kMyRoom, kMe, 60));
    QVERIFY(!world.rooms().disconnectLocalUser());  // already out
    QVERIFY(world.rooms().enterAsLocalUser(kOpenRoom));
    // After rejoining, a disconnect ends the membership and is announced with the room id.
    QVERIFY(world.rooms().disconnectLocalUser());

    QCOMPARE(recorder->flushed(),
             (QStringList{"MurmoRoomJoined(false,room=7/0 owner=1000 name=Lobby locked=false pw=)",
                          "TalkRoomMembersAdded([2003])", "TalkRoomSpeakingStatusUpdated(2003,2)",
                          "TalkRoomMembersRemoved([2001])", "KickedFromMurmoRoom(7,60)",
                          "MurmoRoomJoined(false,room=9/0 owner=2001 name=Open locked=false pw=)",
                          "TalkRoomDisconnected(9)"}));
    auto current = service<ZynIm::ICurrentTalkRoomManager>(ServiceKeys::CurrentTalkRoomManager);
    QCOMPARE(current->getCurrentRoomSignature(), kNoRoom);
    std::vector<uint64_t> members;
    // Outside any room the member query fails and leaves the vector empty.
    QVERIFY(!current->getMemberIds(members, true));
    QVERIFY(members.empty());
    // The lobby started with Alice and Bob; Carol joined and Alice left, leaving Bob and Carol.
    QCOMPARE(world.rooms().roomMembers(kMyRoom), (std::vector<uint64_t>{kBob, kCarol}));
    QVERIFY(world.journal().calls().empty());  // scripted events are not the plugin's calls
}

// Calls from a worker thread and the main thread, plus scripted events, must all be announced from
// the host thread in the order they were made.
void TestHostServices::signalsComeFromOneHostThreadInOrder()
{
    auto current = service<ZynIm::ICurrentTalkRoomManager>(ServiceKeys::CurrentTalkRoomManager);
    auto engine = service<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager);

    QVERIFY(world.rooms().enterAsLocalUser(kMyRoom));
    std::thread::id workerId;
    // Twenty volume changes from one worker thread.
    std::thread worker([&] {
        workerId = std::this_thread::get_id();
        for (int i = 0; i < 20; ++i)
            engine->setCaptureVolume(i, 77);
    });
    // Joined before the main thread's calls, so the worker's twenty come first in the expected
    // order.
    worker.join();
    QVERIFY(world.rooms().setSpeaking(kAlice, HostContract::VoiceStatus::kSpeaking));
    QVERIFY(current->kickRoomMember(room(kMyRoom), kAlice, 360));
    QVERIFY(current->leaveRoom(room(kMyRoom)));

    // The join from setup first, then the twenty volumes in call order, then the main thread's
    // events.
    QStringList expected{"MurmoRoomJoined(false,room=7/0 owner=1000 name=Lobby locked=false pw=)"};
    for (int i = 0; i < 20; ++i)
        expected << QString("CaptureVolumeUpdated(%1,77)").arg(i);
    expected << "TalkRoomSpeakingStatusUpdated(2001,2)" << "TalkRoomMembersRemoved([2001])" << "TalkRoomLeft(0,7,false)";
    QCOMPARE(recorder->flushed(), expected);

    // Neither the caller's thread nor the UI thread: the one host thread, for every signal.
    for (std::thread::id id : recorder->threads()) {
        // Every recorded signal came from the world's host thread.
        QVERIFY(id == world.hostThreadId());
        QVERIFY(id != std::this_thread::get_id());
        QVERIFY(id != workerId);
    }
}

// Stopping must drop a delayed task that has not come due.
void TestHostServices::stopsWithADelayedTaskPending()
{
    // Each round leaves the thread waiting for a task far in the future when it is told
    // to stop; the sanitizer build sees any touch of the dropped task's entry.
    for (int round = 0; round < 200; ++round) {
        HostEventThread thread;
        std::atomic<bool> delayedRan{false};
        std::promise<void> waiting;
        // Queued first, so the thread is left waiting on its deadline.
        thread.postDelayed(60000, [&] { delayedRan = true; });
        // Posted after the delayed task; once it has run, only the delayed task is left.
        thread.post([&] { waiting.set_value(); });
        // Ten seconds bounds the wait, so a stalled thread fails instead of hanging.
        QCOMPARE(waiting.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Stops while the thread waits on the far deadline.
        thread.stop();
        QVERIFY(!delayedRan);
    }
}

// Cached names are read at once; uncached ones must be requested, and only known ids are answered.
void TestHostServices::namesArriveLater()
{
    auto users = service<ZynCore::IUserInfoManager>(ServiceKeys::UserInfoManager);
    QVERIFY(users);
    // Starts non-null, so the test can see a failed lookup clear it.
    boost::shared_ptr<Data::UserInfo> info(new Data::UserInfo(1, "stale"));

    QVERIFY(users->getUserInfo(kAlice, info));
    QCOMPARE(info->getDisplayName(), std::string("Alice"));
    // Bob is not cached: the lookup fails and resets the pointer.
    QVERIFY(!users->getUserInfo(kBob, info));
    QVERIFY(!info);

    const uint64_t unknown = 424242;
    // One unknown id and one known but uncached.
    users->requestBasicInfo({unknown, kBob});
    // flushed waits for the delayed answer; the unknown id is left out.
    QCOMPARE(recorder->flushed(), QStringList{"UserBasicInfoListUpdated([2002])"});  // known ids only
    QVERIFY(users->getUserInfo(kBob, info));
    QCOMPARE(info->getDisplayName(), std::string("Bob"));
    QVERIFY(!users->getUserInfo(unknown, info));
    // The answer came from the host thread like every other signal.
    QCOMPARE(recorder->threads().back(), world.hostThreadId());

    // A cached user's new name is announced at once; an uncached one waits for a request.
    world.users().addUser(kCarol + 1, "Dave", false);
    // Alice is cached, so her rename is announced.
    QVERIFY(world.users().renameUser(kAlice, "Alicia"));
    QVERIFY(world.users().renameUser(kCarol + 1, "David"));
    // mid(1) skips Bob's announcement from earlier; Dave's rename adds nothing.
    QCOMPARE(recorder->flushed().mid(1), QStringList{"UserBasicInfoListUpdated([2001])"});
    QVERIFY(users->getUserInfo(kAlice, info));
    QCOMPARE(info->getDisplayName(), std::string("Alicia"));
    // Dave was renamed but never requested, so he is still not cached.
    QVERIFY(!users->getUserInfo(kCarol + 1, info));

    // The local user's id and name from the fixture.
    auto me = service<ZynCore::IMyInfoManager>(ServiceKeys::MyInfoManager);
    uint64_t myId = 0;
    std::string myName;
    QVERIFY(me->getMyUserId(myId) && me->getMyDisplayName(myName));
    QCOMPARE(myId, kMe);
    QCOMPARE(myName, std::string("Me"));
    // Only the plugin's request is journalled, with its ids in the order given; lookups and the
    // world's renames are not.
    QCOMPARE(journal(), QStringList{"requestBasicInfo(ids=424242,2002)"});
}

// A request for a user with no name yet, or for an unknown id, stays pending until a name exists.
void TestHostServices::aMissingNameIsAnsweredOnceItArrives()
{
    auto users = service<ZynCore::IUserInfoManager>(ServiceKeys::UserInfoManager);
    const uint64_t nameless = kCarol + 1;
    const uint64_t unknown = 424242;
    world.users().addUser(nameless, "", false);

    // Nothing to tell yet, however often asked: no answer at all.
    users->requestBasicInfo({nameless, unknown});
    // Asking again for the same user adds no second answer later.
    users->requestBasicInfo({nameless});
    QCOMPARE(recorder->flushed(), QStringList());
    boost::shared_ptr<Data::UserInfo> info;
    QVERIFY(!users->getUserInfo(nameless, info));

    // The names turn up later and answer the requests, each once.
    QVERIFY(world.users().renameUser(nameless, "Erin"));
    // Adding the unknown id with a name answers the earlier request.
    world.users().addUser(unknown, "Finn", false);
    // Two separate announcements in the order the names arrived, though the nameless user was
    // requested twice.
    QCOMPARE(recorder->flushed(),
             (QStringList{"UserBasicInfoListUpdated([2004])", "UserBasicInfoListUpdated([424242])"}));
    QVERIFY(users->getUserInfo(nameless, info));
    QCOMPARE(info->getDisplayName(), std::string("Erin"));
    QVERIFY(users->getUserInfo(unknown, info));
    QCOMPARE(info->getDisplayName(), std::string("Finn"));
    QVERIFY(world.users().renameUser(nameless, "Erin B."));  // cached now: announced as before
    world.users().addUser(kCarol + 2, "Gus", false);       // never asked for: not announced
    QCOMPARE(recorder->flushed().mid(2), QStringList{"UserBasicInfoListUpdated([2004])"});
}

// Each row gives a call on the engine, the echo it emits, its journal entry, a reader and the
// value read back; the source passed in is echoed and journalled unchanged, printed in decimal.
void TestHostServices::voiceEngineEchoesWithSource_data()
{
    QTest::addColumn<EngineCall>("call");
    QTest::addColumn<QString>("echo");
    QTest::addColumn<QString>("journal");
    QTest::addColumn<EngineRead>("read");
    QTest::addColumn<QString>("value");

    QTest::newRow("playback volume")
        << EngineCall([](auto& e) { e.setPlaybackVolume(33, 0xBEEF); }) << "PlaybackVolumeUpdated(33,48879)"
        << "setPlaybackVolume(33, src=48879)" << EngineRead([](auto& e) { return toText(e.getPlaybackVolume()); })
        << "33";
    QTest::newRow("playback mute")
        << EngineCall([](auto& e) { e.setPlaybackMute(true, 0xBEEF); }) << "PlaybackMuteStatusChanged(true,48879)"
        << "setPlaybackMute(true, src=48879)" << EngineRead([](auto& e) { return toText(e.isPlaybackMuted()); })
        << "true";
    QTest::newRow("capture volume")
        << EngineCall([](auto& e) { e.setCaptureVolume(140, 0xBEEF); }) << "CaptureVolumeUpdated(140,48879)"
        << "setCaptureVolume(140, src=48879)" << EngineRead([](auto& e) { return toText(e.getCaptureVolume()); })
        << "140";
    // A zero source is echoed and journalled as 0 as well.
    QTest::newRow("capture mute from a control that passes 0")
        << EngineCall([](auto& e) { e.setCaptureMute(true, 0); }) << "CaptureMuteStatusChanged(true,0)"
        << "setCaptureMute(true, src=0)" << EngineRead([](auto& e) { return toText(e.isCaptureMuted()); }) << "true";
    // The dampener volume is read from the world's voice-engine state rather than through the
    // engine interface.
    QTest::newRow("dampener volume")
        << EngineCall([](auto& e) { e.setDampenerVolume(5, 0xBEEF); }) << "DampenerUpdated(5,48879)"
        << "setDampenerVolume(5, src=48879)"
        << EngineRead([](auto&) { return toText(HostWorld::instance().voiceEngine().dampenerVolume()); }) << "5";
    QTest::newRow("dampener mute")
        << EngineCall([](auto& e) { e.setDampenerMute(true, 0xBEEF); }) << "DampenerMuteStatusChanged(true,48879)"
        << "setDampenerMute(true, src=48879)" << EngineRead([](auto& e) { return toText(e.isDampenerMuted()); })
        << "true";
}

void TestHostServices::voiceEngineEchoesWithSource()
{
    QFETCH(EngineCall, call);
    QFETCH(QString, echo);
    QFETCH(QString, journal);
    QFETCH(EngineRead, read);
    QFETCH(QString, value);

    auto engine = service<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager);
    QVERIFY(engine);
    // The call, its echo, its journal entry and the read-back are checked in turn.
    call(*engine);
    QCOMPARE(recorder->flushed(), QStringList{echo});
    // Qualified to reach the free function, since the local QString named journal hides it.
    QCOMPARE(::journal(), QStringList{journal});
    QCOMPARE(read(*engine), value);
}

// Changes made on the world's voice-engine state, outside the plugin, are announced in order and
// leave no journal entries.
void TestHostServices::voiceEngineOutsideChanges()
{
    auto engine = service<ZynCore::IVoiceEngineManager>(ServiceKeys::VoiceEngineManager);
    VoiceEngineState& state = world.voiceEngine();

    // kOutside shows as source 0 in the echo.
    state.setPlaybackVolume(40, VoiceEngineState::kOutside);
    state.changePlaybackDevice("Headset", 65);
    state.setCaptureMute(true, VoiceEngineState::kOutside);
    // Disabling and re-enabling speaking bracket the capture device changes, each announced in
    // turn.
    state.setSpeakingAllowed(false);
    state.changeCaptureDevice("USB mic", 90);
    state.setCaptureDeviceList({"Default", "USB mic"});
    state.setSpeakingAllowed(true);

    // A device change carries no volume: listeners re-read it.
    QCOMPARE(recorder->flushed(),
             (QStringList{"PlaybackVolumeUpdated(40,0)", "PlaybackDeviceChange()", "CaptureMuteStatusChanged(true,0)",
                          "EnableSpeaking(false,true)", "CaptureDeviceChange()", "CaptureDeviceListUpdated()",
                          "EnableSpeaking(true,true)"}));
    // The volume passed with the device change, readable although the signal carried none.
    QCOMPARE(engine->getPlaybackVolume(), 65);
    QCOMPARE(engine->getCaptureVolume(), 90);
    QVERIFY(!engine->isSpeakingDisabled());
    QCOMPARE(state.captureDevice(), std::string("USB mic"));
    // Outside changes are not the plugin's calls.
    QVERIFY(world.journal().calls().empty());
}

// Configuration values appear only once the world sets them, and each stat report is stored and
// journalled.
void TestHostServices::configurationAndStats()
{
    auto config = service<Config::IZynConfig>(ServiceKeys::ZynConfig);
    auto stats = service<ZynCore::IStatsManager>(ServiceKeys::StatsManager);
    QVERIFY(config && stats);

    int value = -1;
    // A key not yet set fails and leaves the out value untouched.
    QVERIFY(!config->getIntValue(1149, &value));
    QCOMPARE(value, -1);
    world.config().setIntValue(1149, 200);
    QVERIFY(config->getIntValue(1149, &value));
    QCOMPARE(value, 200);
    // A null out pointer is refused even for a key that is set.
    QVERIFY(!config->getIntValue(1149, nullptr));

    const int id = 55;
    stats->reportStat("Im", "Button", id);
    // Stored as category, name and id exactly as reported.
    QCOMPARE(world.stats().records(), (std::vector<StatRecord>{{"Im", "Button", 55}}));
    QCOMPARE(journal(), QStringList{"reportStat(Im, Button, 55)"});
}

QTEST_MAIN(TestHostServices)
#include "tst_hostservices.moc"
