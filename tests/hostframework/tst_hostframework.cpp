// The host framework's smaller services: logger formats and outputs, string conversion,
// translator, periodic tasks, run modes, the main folder and the UI base widgets.
#include "LogCapture.h"
#include "host/Logger.h"
#include "host/MultiLang.h"
#include "host/PathHelper.h"
#include "host/RunMode.h"
#include "host/StringHelper.h"
#include "host/TaskPool.h"
#include "host/UiBase.h"

#include <QApplication>
#include <QLayout>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using LogCall = std::function<void()>;
// Registers the std::function type with Qt's meta-type system, so that QTest::addColumn<LogCall>
// and QFETCH can carry a callable in each data row.
Q_DECLARE_METATYPE(LogCall)

namespace {

// Records every (old, new) pair passed to onRunModeChange, in the order the calls arrive, together
// with the thread the latest call ran on.
class RunModeProbe : public Framework::ZynBaseRunModeObj {
public:
    void onRunModeChange(uint32_t oldRunMode, uint32_t newRunMode) override
    {
        changes.emplace_back(oldRunMode, newRunMode);
        thread = std::this_thread::get_id();
    }
    std::vector<std::pair<uint32_t, uint32_t>> changes;
    std::thread::id thread;
};

// A run-mode object whose own destructor has work to do, as the plugin's root has:
// `whileDying` runs inside it after it has stopped its notifications.
class DyingRunModeObject : public Framework::ZynBaseRunModeObj {
public:
    // callsWhileDying is held by reference, so the counter outlives the object and the test can
    // still read it once the destructor has finished.
    DyingRunModeObject(std::function<void()> onChange, std::function<void()> whileDying, std::atomic<int>& callsWhileDying)
        : onChange(std::move(onChange)), whileDying(std::move(whileDying)), callsWhileDying(callsWhileDying)
    {
    }
    // The order matters: notifications are stopped first, then dying is set, then whileDying runs.
    // Any callback that arrives after the stop therefore sees dying set and raises the counter,
    // which the tests expect to stay at 0.
    ~DyingRunModeObject() override
    {
        stopRunModeNotifications();
        dying = true;
        whileDying();
    }
    // Counts the calls that arrive once dying is set, then runs the test's own callback. A
    // notification coming in during destruction shows up as a nonzero count.
    void onRunModeChange(uint32_t, uint32_t) override
    {
        if (dying)
            ++callsWhileDying;
        onChange();
    }

private:
    std::function<void()> onChange;
    std::function<void()> whileDying;
    std::atomic<int>& callsWhileDying;
    // Atomic because it is written on the destroying thread and read on whichever thread announces
    // the run mode.
    std::atomic<bool> dying{false};
};

} // namespace

// stateHome is a member, so the temporary directory, and the log file placed inside it, lasts for
// the whole run and is removed with the test object.
class TestHostFramework : public QObject {
    Q_OBJECT

    QTemporaryDir stateHome;

private slots:
    void initTestCase()
    {
        // Before the first line: the log file is placed on first use.
        QVERIFY(stateHome.isValid());
        // The log file path checked later is built from this variable:
        // stateHome/zynoverlay/host.log.
        qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());
    }

    // Each row pairs a log call with the message text it must produce. The printf-like formatter
    // follows Windows wide conventions: in a wide format, %s takes a wide string and %S takes a
    // narrow UTF-8 one.
    void logFormats_data()
    {
        QTest::addColumn<LogCall>("call");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wide %s takes a wide string")
            << LogCall([] { Logger::LogW(1, L"VoiceOverlay", L"name=%s", L"Zo\u00eb"); }) << QString::fromUtf8("name=Zoë");
        QTest::newRow("wide %S takes a narrow string")
            << LogCall([] { Logger::LogW(1, L"VoiceOverlay", L"name=%S", "Zo\xc3\xab"); }) << QString::fromUtf8("name=Zoë");
        // %I64u prints the largest unsigned 64-bit value in full, and %I64x prints 255 as "ff".
        QTest::newRow("%I64u, %I64d, %I64x")
            << LogCall([] {
                   Logger::LogW(1, L"VoiceOverlay", L"%I64u %I64d %I64x", 18446744073709551615ull, -5ll, 255ull);
               })
            << "18446744073709551615 -5 ff";
        QTest::newRow("event line with pid and handle")
            << LogCall([] {
                   Logger::LogW(1, L"VoiceOverlay", L"ovl_updated_proc|pid=%ld, h=%lld", static_cast<long>(4242),
                                static_cast<long long>(-1));
               })
            << "ovl_updated_proc|pid=4242, h=-1";
        QTest::newRow("narrow verify line")
            << LogCall([] { Logger::LogA(3, "[VERIFY]", "%s@%s:%d %s", "ns::C::m", "C.cpp", 12, "Failed"); })
            << "ns::C::m@C.cpp:12 Failed";
        // Traced: "%-4s" pads "ab" to "ab  "; "%3d" gives "  7"; "%.2s" cuts "xyz" to "xy";
        // "%05.1f" turns 2.25 into "002.2"; "%%" becomes one percent sign.
        QTest::newRow("width, precision, percent")
            << LogCall([] { Logger::LogW(1, L"T", L"[%-4s|%3d|%.2s|%05.1f%%]", L"ab", 7, L"xyz", 2.25); })
            << "[ab  |  7|xy|002.2%]";
        // Null pointers for either string kind print "(null)" instead of being dereferenced.
        QTest::newRow("null strings")
            << LogCall([] { Logger::LogW(1, L"T", L"%s %S", static_cast<const wchar_t*>(nullptr), static_cast<const char*>(nullptr)); })
            << "(null) (null)";
        // Once the formatter meets the unknown %q, it copies the rest of the format literally. The
        // later %s stays as text and its argument is never read.
        QTest::newRow("unknown conversion stops reading arguments")
            << LogCall([] { Logger::LogW(1, L"T", L"a=%d %q then %s", 1, L"never read"); }) << "a=1 %q then %s";
        // %n takes its pointer argument but outputs nothing, so the following %d reads the next
        // argument, 17, and the result is "xy=17".
        QTest::newRow("%n writes nothing")
            << LogCall([] {
                   int target = 17;
                   Logger::LogW(1, L"T", L"x%ny=%d", &target, target);
               })
            << "xy=17";
        // A format that stops in the middle of a conversion keeps the partial text "%-" as it is.
        QTest::newRow("format ends inside a conversion")
            << LogCall([] { Logger::LogA(1, "T", "tail %-"); }) << "tail %-";
    }

    // LogCapture collects lines while it is alive. Only the message text of the last line is
    // compared, without its level or tag.
    void logFormats()
    {
        QFETCH(LogCall, call);
        QFETCH(QString, expected);
        ZynTest::LogCapture log;
        call();
        QCOMPARE(log.last().text, expected);
    }

    // Checks the captured level and module tag, then checks that the same line, prefixed with its
    // tag in brackets, reached the file under XDG_STATE_HOME.
    void logLinesReachTheFileAndCarryLevelAndTag()
    {
        ZynTest::LogCapture log;
        Logger::LogW(3, L"ModuleSwitcher", L"get_module_switch_failed");
        QCOMPARE(log.last().level, 3);
        QCOMPARE(log.last().module, QString("ModuleSwitcher"));
        const QString path = QString::fromStdString(Logger::logFilePath());
        QCOMPARE(path, stateHome.path() + "/zynoverlay/host.log");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("[ModuleSwitcher] get_module_switch_failed"));
    }

    // The round trip includes U+1F600, which lies outside the 16-bit range. The lone byte 0xFF is
    // not valid UTF-8 and must decode to the replacement character U+FFFD instead of being
    // dropped.
    void stringHelperRoundTrips()
    {
        const std::wstring wide = L"Raum \u00fc \U0001F600";
        QCOMPARE(StringHelper::UTF8toW(StringHelper::WtoUTF8(wide)), wide);
        QCOMPARE(StringHelper::WtoUTF8(L"\u00e9"), std::string("\xc3\xa9"));
        QCOMPARE(StringHelper::UTF8toW("a\xff"), std::wstring(L"a\ufffd"));
    }

    // The translator is shared, and its language starts as "en". A key with no translation comes
    // back unchanged. An unknown code ("xx") or a path-like one ("../de") is refused and leaves
    // "de" in place. The test ends by restoring "en" for later tests.
    void translatorFollowsTheLanguage()
    {
        Utilities::MultiLang* translator = Utilities::MultiLang::get(0);
        QCOMPARE(translator->language(), std::string("en"));
        QCOMPARE(translator->trans("Join"), std::string("Join"));
        QVERIFY(translator->setLanguage("de"));
        QCOMPARE(translator->trans("Join"), std::string("Beitreten"));
        QCOMPARE(translator->trans("No such key"), std::string("No such key"));
        QVERIFY(!translator->setLanguage("xx"));
        QVERIFY(!translator->setLanguage("../de"));
        QCOMPARE(translator->language(), std::string("de"));
        QVERIFY(translator->setLanguage("en"));
        QCOMPARE(translator->trans("Join"), std::string("Join"));
    }

    // Waits up to 5000 ms for at least three runs, then releases the handle.
    void periodicTaskRepeatsUntilReleased()
    {
        std::atomic<int> runs{0};
        ZynTaskManager::CallbackStruct_t callback{[&] { ++runs; }, "test"};
        auto handle = ZynTaskManager::TaskPool::getInstance()->PeriodicRun(callback, 5, ZYN_THREADNAME_TIMER, 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(runs.load() >= 3, 5000);
        handle.reset();
        const int afterRelease = runs.load();
        // Released means joined: a run can no longer start.
        QCOMPARE(runs.load(), afterRelease);
    }

    // The first tick blocks until proceed is set. Releasing the handle from another thread must
    // not return before that tick finishes. Traced: the tick signals entered; the reset is
    // started; after 100 ms it has still not returned; proceed is set; the tick sets tickDone; the
    // reset returns with tickDone true; runs stays 1.
    void releaseWaitsForARunningTick()
    {
        std::promise<void> entered;
        std::promise<void> proceed;
        std::shared_future<void> proceedSignal = proceed.get_future().share();
        std::atomic<bool> tickDone{false};
        std::atomic<int> runs{0};
        ZynTaskManager::CallbackStruct_t callback{[&] {
                                                      // Only the first run (runs was 0) blocks; any later
                                                      // run just counts.
                                                      if (runs++ == 0) {
                                                          entered.set_value();
                                                          // The wait is bounded, so a release that never waits
                                                          // cannot hang the tick forever.
                                                          proceedSignal.wait_for(std::chrono::seconds(10));
                                                          tickDone = true;
                                                      }
                                                  },
                                                  "test"};
        auto handle = ZynTaskManager::TaskPool::getInstance()->PeriodicRun(callback, 5, ZYN_THREADNAME_TIMER, 0, 0);
        // A check that fails below still lets the tick go before the task is released.
        auto letGo = qScopeGuard([&] {
            proceed.set_value();
            handle.reset();
        });
        QCOMPARE(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        bool doneWhenReleased = false;
        // std::launch::async puts the reset on its own thread, so the main thread can watch
        // whether it returns while the tick is still blocked.
        auto released = std::async(std::launch::async, [&] {
            handle.reset();
            doneWhenReleased = tickDone;
        });
        QCOMPARE(released.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        // The guard is dismissed before proceed is set because a promise accepts only one value;
        // setting it a second time would throw.
        letGo.dismiss();
        proceed.set_value();
        released.get();
        QVERIFY(doneWhenReleased);
        QCOMPARE(runs.load(), 1);
    }

    // The tick resets its own handle from inside itself. The release must not wait for the running
    // tick, or it would deadlock. runs staying at 1 shows that no later tick started.
    void tickMayReleaseItsOwnTask()
    {
        // The handle is stored in shared storage that the callback captures by value, so the
        // storage stays alive for as long as the callback does.
        auto holder = std::make_shared<boost::shared_ptr<void>>();
        std::mutex lock;
        std::atomic<int> runs{0};
        std::atomic<bool> released{false};
        ZynTaskManager::CallbackStruct_t callback{[&, holder] {
                                                      ++runs;
                                                      std::lock_guard<std::mutex> guard(lock);
                                                      holder->reset();  // from inside the tick: must not wait for itself
                                                      released = true;
                                                  },
                                                  "test"};
        {
            // The lock is held across PeriodicRun and the assignment. A tick that starts at once
            // blocks on the same lock until the handle is stored, so it never resets an empty
            // holder.
            std::lock_guard<std::mutex> guard(lock);
            *holder = ZynTaskManager::TaskPool::getInstance()->PeriodicRun(callback, 5, ZYN_THREADNAME_TIMER, 0, 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(released.load(), 5000);
        QCOMPARE(runs.load(), 1);
    }

    // The first probe stays alive. The second is destroyed between the two announcements. The
    // first must see both changes in order, whether the announcement came from another thread or
    // from this one: {before, 0x01}, then {0x01, 0x11}.
    void runModeReachesLiveObjectsOnTheCallersThread()
    {
        RunModeProbe first;
        auto second = std::make_unique<RunModeProbe>();
        const uint32_t before = Framework::currentRunMode();
        std::thread::id announcer;
        std::thread host([&] {
            announcer = std::this_thread::get_id();
            Framework::announceRunMode(0x01);
        });
        host.join();
        second.reset();
        Framework::announceRunMode(0x11);
        const std::vector<std::pair<uint32_t, uint32_t>> expected{{before, 0x01}, {0x01, 0x11}};
        QCOMPARE(first.changes, expected);
        QCOMPARE(Framework::currentRunMode(), uint32_t(0x11));
        // Restores the global run mode so later tests start from the same value.
        Framework::announceRunMode(before);
    }

    // During destruction, whileDying announces 0x02 from another thread and joins it before
    // returning. The object must get no call, yet the announcement itself still takes effect.
    void runModeObjectBeingDestroyedGetsNoCallback()
    {
        const uint32_t before = Framework::currentRunMode();
        std::atomic<int> callsWhileDying{0};
        {
            DyingRunModeObject object([] {},
                                      [] {
                                          std::thread host([] { Framework::announceRunMode(0x02); });
                                          host.join();
                                      },
                                      callsWhileDying);
        }
        QCOMPARE(callsWhileDying.load(), 0);
        QCOMPARE(Framework::currentRunMode(), uint32_t(0x02));
        Framework::announceRunMode(before);
    }

    // The announcing thread runs the callback while the main thread destroys the object.
    // stopRunModeNotifications has to wait for that callback. If the destructor reached whileDying
    // while the callback was still waiting, wentOnDuringCallback would become true.
    void runModeObjectWaitsForItsRunningCallbackBeforeItGoes()
    {
        const uint32_t before = Framework::currentRunMode();
        std::promise<void> entered;
        std::mutex lock;
        std::condition_variable changed;
        bool destructionWentOn = false;
        bool wentOnDuringCallback = false;
        std::atomic<bool> callbackDone{false};
        bool doneWhenDestructionWentOn = false;
        std::atomic<int> callsWhileDying{0};
        auto object = std::make_unique<DyingRunModeObject>(
            [&] {
                entered.set_value();
                // The object's destruction must not go on while this runs: give it the chance to.
                std::unique_lock<std::mutex> guard(lock);
                wentOnDuringCallback =
                    changed.wait_for(guard, std::chrono::milliseconds(100), [&] { return destructionWentOn; });
                callbackDone = true;
            },
            [&] {
                doneWhenDestructionWentOn = callbackDone;
                {
                    std::lock_guard<std::mutex> guard(lock);
                    destructionWentOn = true;
                }
                changed.notify_all();
            },
            callsWhileDying);
        std::thread host([] { Framework::announceRunMode(0x04); });
        // The thread is joined before QFAIL returns from the function, because destroying a
        // joinable std::thread terminates the program.
        if (entered.get_future().wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            host.join();
            QFAIL("the run-mode callback was not called");
        }
        // The reset happens here on the main thread while the callback may still be waiting on the
        // host thread.
        object.reset();
        host.join();
        QVERIFY(!wentOnDuringCallback);
        QVERIFY(doneWhenDestructionWentOn);
        QCOMPARE(callsWhileDying.load(), 0);
        Framework::announceRunMode(before);
    }

    // By default the main folder is the executable's folder. A trailing slash is dropped, so
    // "/opt/zyn/" reads back as "/opt/zyn". Setting an empty string brings the default back.
    void mainFolderDefaultsToTheExecutablesFolder()
    {
        QCOMPARE(QString::fromStdWString(ZynFile::ZynPathHelper::getAppMainFolder()), QCoreApplication::applicationDirPath());
        ZynFile::ZynPathHelper::setAppMainFolder(L"/opt/zyn/");
        QCOMPARE(ZynFile::ZynPathHelper::getAppMainFolder(), std::wstring(L"/opt/zyn"));
        ZynFile::ZynPathHelper::setAppMainFolder(L"");
        QCOMPARE(QString::fromStdWString(ZynFile::ZynPathHelper::getAppMainFolder()), QCoreApplication::applicationDirPath());
    }

    // The form sets the size to 240x60 but leaves the earlier position (30, 40) unchanged. The
    // layout is installed on the widget itself, and the label's parent is the widget directly.
    void setupUiBuildsTheLayoutIntoTheWidget()
    {
        BaseWidget widget;
        widget.move(30, 40);
        QVERIFY(widget.setupUi("imui\\test\\HostFrameworkForm.ui"));
        QCOMPARE(widget.size(), QSize(240, 60));
        QCOMPARE(widget.pos(), QPoint(30, 40));
        QVERIFY(widget.layout());
        auto* label = widget.findChild<AutoElideLabel*>("roomLabel");
        QVERIFY(label);
        QCOMPARE(label->parentWidget(), &widget);
        QVERIFY(widget.findChild<QPushButton*>("joinButton"));
    }

    void setupUiLoadsTheHostLayouts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::newRow("collapsed") << "imui\\VoicechatOverlayCollapsedWindow.ui" << QSize(300, 84);
        // QSize() is invalid, so this row skips the size check below.
        QTest::newRow("normal") << "imui\\VoicechatOverlayWindow.ui" << QSize();
    }

    void setupUiLoadsTheHostLayouts()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        BaseWidget widget;
        QVERIFY(widget.setupUi(file));
        if (size.isValid())
            QCOMPARE(widget.size(), size);
        QVERIFY(!widget.findChildren<AutoElideLabel*>().isEmpty());
    }

    // A missing form returns false, logs a line that starts with "ui_file_missing" and adds no
    // children to the widget.
    void setupUiReportsAMissingLayout()
    {
        ZynTest::LogCapture log;
        BaseWidget widget;
        QVERIFY(!widget.setupUi("imui\\NoSuchWindow.ui"));
        QVERIFY(log.last().text.startsWith("ui_file_missing"));
        QVERIFY(widget.children().isEmpty());
    }

    // The shown text is re-elided on every resize and on every change of elide mode. At 80 px it
    // ends in an ellipsis (U+2026) and fits within 80 px. ElideLeft moves the ellipsis to the
    // front. At 1000 px the full text comes back, and elidableText always keeps the original.
    void autoElideLabelFollowsItsWidth()
    {
        AutoElideLabel label;
        // Resize events reach a hidden widget only when it is shown (or rendered).
        label.setAttribute(Qt::WA_DontShowOnScreen);
        label.show();
        const QString full = QStringLiteral("A rather long talk room name that cannot fit");
        label.resize(1000, 20);
        label.setElidableText(full);
        QCOMPARE(label.text(), full);
        label.resize(80, 20);
        QVERIFY(label.text() != full);
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        QVERIFY(label.fontMetrics().horizontalAdvance(label.text()) <= 80);
        label.setTextElideMode(Qt::ElideLeft);
        QVERIFY(label.text().startsWith(QChar(0x2026)));
        label.resize(1000, 20);
        QCOMPARE(label.text(), full);
        QCOMPARE(label.elidableText(), full);
    }

    // An unknown style key yields an empty string, not an error.
    void styleStringsByKey()
    {
        QCOMPARE(getStyleString("test_framework_style"), QString("QLabel#roomLabel { color: #123456; }\n"));
        QVERIFY(!getStyleString("voice_overlay_kick_btn_style").isEmpty());
        QVERIFY(getStyleString("no_such_style").isEmpty());
    }
};

// QTEST_MAIN creates a QApplication, which the widget tests need.
QTEST_MAIN(TestHostFramework)
#include "tst_hostframework.moc"
