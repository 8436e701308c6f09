// The object registry: one shared instance per key, class records and their tokens,
// modules loaded on demand, and the message box when a module cannot be loaded.
#include "HostServices.h"
#include "ModuleLoadErrorText.h"

#include "host/ObjBase.h"
#include "platform/WinApi.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Atomic because the creator and the deleter may run on several threads at once, as in
// concurrentDemandsCreateOnce.
struct Counters {
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
};

struct Widget {
    int value = 7;
};

// Registers a class whose creator and deleter count into counters, which they capture by
// reference. counters must therefore outlive every instance. Resetting the returned token removes
// the class, except while the program is about to terminate.
std::shared_ptr<void> registerCounted(const std::wstring& key, Counters& counters)
{
    return Framework::GetObjBase()->registerClass(
        key,
        [&counters]() -> void* {
            ++counters.created;
            return new Widget;
        },
        [&counters](void* object) {
            ++counters.destroyed;
            delete static_cast<Widget*>(object);
        });
}

// Routes message boxes to these lists for as long as the recorder lives. Its destructor removes
// the observer so that no later box reaches a destroyed recorder. The box type is ignored.
struct MessageBoxRecorder {
    MessageBoxRecorder()
    {
        setMessageBoxObserver([this](const std::wstring& text, const std::wstring& caption, UINT type) {
            texts.push_back(QString::fromStdWString(text));
            captions.push_back(QString::fromStdWString(caption));
        });
    }
    ~MessageBoxRecorder() { setMessageBoxObserver(nullptr); }
    QStringList texts;
    QStringList captions;
};

// Keeps the raw address of every object handed to trackObject, in order, for the service-tracking
// test.
class FakePlugin : public Framework::ZynBasePlugin {
public:
    void trackObject(std::shared_ptr<void> object) override { tracked.push_back(object.get()); }
    std::vector<void*> tracked;
};

class FakeSettings : public ZynCore::ISettingsManager {
public:
    boost::shared_ptr<ZynCore::SettingsRecord> getSettings() override { return {}; }
};

class FakeMyInfo : public ZynCore::IMyInfoManager {
public:
    bool getMyUserId(uint64_t&) override { return false; }
    bool getMyDisplayName(std::string&) override { return false; }
};

// The creator hands out the same existing instance each time, cast to Interface*. The tests
// therefore compare interface-typed addresses, which can differ from Concrete* under multiple
// inheritance.
template <class Interface, class Concrete>
std::shared_ptr<void> registerFake(const wchar_t* key, Concrete* instance)
{
    // The fake outlives the registry's instance; the deleter leaves it alone.
    return Framework::GetObjBase()->registerClass(
        key, [instance]() -> void* { return static_cast<Interface*>(instance); }, [](void*) {});
}

// The ending every module-load error text must have.
const QString kTail = QStringLiteral("\nPlease try again later or reinstall the product");

} // namespace

class TestObjectRegistry : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function, so a failing tokenRelease row cannot leave the terminating
    // flag set for later tests.
    void cleanup() { Framework::SetAboutToTerminate(false); }

    // Two demands share one instance, which is deleted only when the last holder lets go. The
    // object returned by the later get is a temporary, so it is dropped at the end of its
    // statement; that brings both counts to 2.
    void sharesOneInstanceUntilTheLastHolderLetsGo()
    {
        Counters counters;
        auto token = registerCounted(L"Test.Shared", counters);
        auto first = Framework::GetObjBase()->get<Widget>(L"Test.Shared");
        auto second = Framework::GetObjBase()->get<Widget>(L"Test.Shared");
        QVERIFY(first);
        QCOMPARE(first.get(), second.get());
        QCOMPARE(counters.created.load(), 1);
        first.reset();
        QCOMPARE(counters.destroyed.load(), 0);
        second.reset();
        QCOMPARE(counters.destroyed.load(), 1);
        // A later demand creates afresh.
        QVERIFY(Framework::GetObjBase()->get<Widget>(L"Test.Shared"));
        QCOMPARE(counters.created.load(), 2);
        QCOMPARE(counters.destroyed.load(), 2);
    }

    // Eight threads ask at the same time. Exactly one creation must happen, and every thread must
    // get the same address.
    void concurrentDemandsCreateOnce()
    {
        Counters counters;
        auto token = registerCounted(L"Test.Concurrent", counters);
        std::vector<std::shared_ptr<Widget>> held(8);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < held.size(); ++i)
            threads.emplace_back([&held, i] { held[i] = Framework::GetObjBase()->get<Widget>(L"Test.Concurrent"); });
        for (auto& thread : threads)
            thread.join();
        QCOMPARE(counters.created.load(), 1);
        for (const auto& object : held)
            QCOMPARE(object.get(), held.front().get());
    }

    void tokenRelease_data()
    {
        QTest::addColumn<bool>("terminating");
        QTest::addColumn<bool>("classRemains");
        QTest::newRow("normal unload removes the class") << false << false;
        QTest::newRow("unload while terminating leaves it") << true << true;
    }

    // The terminating flag is set only around the token's release. With it set, the class survives
    // the release and a later get still finds it.
    void tokenRelease()
    {
        QFETCH(bool, terminating);
        QFETCH(bool, classRemains);
        Counters counters;
        auto token = registerCounted(L"Test.Token", counters);
        Framework::SetAboutToTerminate(terminating);
        token.reset();
        Framework::SetAboutToTerminate(false);
        QCOMPARE(bool(Framework::GetObjBase()->get<Widget>(L"Test.Token")), classRemains);
    }

    // Releasing the first token must not remove the second registration for the same key.
    // first.created staying 0 shows that the newer creator was used.
    void olderTokenKeepsANewerRegistration()
    {
        Counters first, second;
        auto oldToken = registerCounted(L"Test.Replaced", first);
        auto newToken = registerCounted(L"Test.Replaced", second);
        oldToken.reset();
        QVERIFY(Framework::GetObjBase()->get<Widget>(L"Test.Replaced"));
        QCOMPARE(first.created.load(), 0);
        QCOMPARE(second.created.load(), 1);
    }

    void unknownKeyWithoutModuleIsEmptyAndSilent()
    {
        MessageBoxRecorder boxes;
        QVERIFY(!Framework::GetObjBase()->getObject(L"Nothing.Here"));
        QVERIFY(boxes.texts.isEmpty());
    }

    // Asking for a key with a module part loads that module, whose static initialiser registers
    // the class. The greeting is then read through the module's exported function, without sharing
    // a header with it.
    void loadsTheKeysModuleOnDemand()
    {
        MessageBoxRecorder boxes;
        std::shared_ptr<void> greeter = Framework::GetObjBase()->getObject(L"zyntestmodule.dll@Test.Greeter");
        QVERIFY(greeter);
        HMODULE module = LoadLibraryW(L"zyntestmodule.dll");
        auto greeting = reinterpret_cast<const char* (*)(void*)>(GetProcAddress(module, "zynTestGreeting"));
        QVERIFY(greeting);
        QCOMPARE(QString(greeting(greeter.get())), QString("hello from the module"));
        // The module is there, but without this class: empty, and no box.
        QVERIFY(!Framework::GetObjBase()->getObject(L"zyntestmodule.dll@Test.Missing"));
        QVERIFY(boxes.texts.isEmpty());
    }

    void failedModuleLoadShowsTheErrorBox_data()
    {
        QTest::addColumn<QString>("moduleName");
        QTest::newRow("plain") << "nosuchmodule.dll";
        QTest::newRow("looks like a format") << "%s%n%x%ls%d.dll";
        // The names cover format specifiers, which must not be expanded, and a 600-character name,
        // which must be cut.
        QTest::newRow("very long") << QString(600, QLatin1Char('m')) + ".dll";
    }

    // Exactly one box appears, with the caption "ERROR". Its text is at most 255 characters and
    // ends with kTail. The name is shown whole when it has fewer than 100 characters; otherwise it
    // is cut and ends in "...", with the kept part matching the start of the name.
    void failedModuleLoadShowsTheErrorBox()
    {
        QFETCH(QString, moduleName);
        MessageBoxRecorder boxes;
        const std::wstring key = moduleName.toStdWString() + L"@Ns.Cls";
        QVERIFY(!Framework::GetObjBase()->getObject(key));
        QCOMPARE(boxes.captions, QStringList{"ERROR"});
        const QString text = boxes.texts.value(0);
        QVERIFY2(text.size() <= 255, qPrintable(QString::number(text.size())));
        QVERIFY2(text.endsWith(kTail), qPrintable(text));
        QVERIFY2(text.contains("\nError: The specified module could not be found."), qPrintable(text));
        // The name is shown as it is (cut when too long), never expanded as a format.
        const QString prefix = QStringLiteral("Ostrel could not load ");
        QVERIFY(text.startsWith(prefix));
        // The shown name is taken from the end of the prefix up to ".\nError: ".
        const QString shownName = text.mid(prefix.size(), text.indexOf(".\nError: ") - prefix.size());
        if (moduleName.size() < 100)
            QCOMPARE(shownName, moduleName);
        else
            QVERIFY(shownName.endsWith("...") && moduleName.startsWith(shownName.chopped(3)));
    }

    // When no system text is given, the message shows the numeric code in place of an error line.
    void errorTextWithoutSystemTextNamesTheCode_data()
    {
        QTest::addColumn<QString>("moduleName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "x.dll"
                               << "Ostrel could not load x.dll (Error code: 1234).\nPlease try again later or "
                                  "reinstall the product";
        QTest::newRow("format-like") << "%d%s" << "Ostrel could not load %d%s (Error code: 1234)." + kTail;
    }

    void errorTextWithoutSystemTextNamesTheCode()
    {
        QFETCH(QString, moduleName);
        QFETCH(QString, expected);
        QCOMPARE(QString::fromStdWString(ZynHost::moduleLoadErrorText(moduleName.toStdWString(), 1234, L"")), expected);
        // A 1000-character name is cut so that the whole text stays within 255 characters, still
        // ending with the code and the tail.
        const QString longText =
            QString::fromStdWString(ZynHost::moduleLoadErrorText(std::wstring(1000, L'n'), 1234, L""));
        QVERIFY(longText.size() <= 255);
        QVERIFY(longText.endsWith("... (Error code: 1234)." + kTail));
    }

    // Registers the three fakes, then checks that each lookup returns the exact fake. Only the
    // settings service is handed to the plugin's trackObject.
    void pluginInstanceAndServiceTracking()
    {
        FakePlugin plugin;
        FakeSettings settings;
        FakeMyInfo myInfo;
        auto pluginToken = registerFake<Framework::ZynBasePlugin>(ServiceKeys::HostPlugin, &plugin);
        auto settingsToken = registerFake<ZynCore::ISettingsManager>(ServiceKeys::SettingsManager, &settings);
        auto myInfoToken = registerFake<ZynCore::IMyInfoManager>(ServiceKeys::MyInfoManager, &myInfo);

        QCOMPARE(Framework::ZynBasePlugin::getInstance(ServiceKeys::HostPlugin).get(),
                 static_cast<Framework::ZynBasePlugin*>(&plugin));
        auto obtainedSettings = ZynOverlay::getHostService<ZynCore::ISettingsManager>(ServiceKeys::SettingsManager);
        auto obtainedMyInfo = ZynOverlay::getHostService<ZynCore::IMyInfoManager>(ServiceKeys::MyInfoManager);
        QCOMPARE(obtainedSettings.get(), static_cast<ZynCore::ISettingsManager*>(&settings));
        QCOMPARE(obtainedMyInfo.get(), static_cast<ZynCore::IMyInfoManager*>(&myInfo));
        // Only the settings service is handed to its plugin; own info never is.
        QCOMPARE(plugin.tracked, std::vector<void*>{static_cast<ZynCore::ISettingsManager*>(&settings)});
    }
};

// QTEST_GUILESS_MAIN runs these tests with a QCoreApplication only, since no widgets are used.
QTEST_GUILESS_MAIN(TestObjectRegistry)
#include "tst_objectregistry.moc"
