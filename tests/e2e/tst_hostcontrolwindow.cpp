// The host's window beside the game: each of its controls, clicked as a person would,
// changes the in-memory host world (or makes the host emit what the control names).
#include "HostWorld.h"

#include "DemoWorld.h"
#include "HostControlWindow.h"

#include "host/HostContract.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <mutex>

using DemoHost::DemoWorld;
using DemoHost::HostControlWindow;

namespace {

ZynHost::HostWorld& hostWorld()
{
    return ZynHost::HostWorld::instance();
}

// What the host emits that leaves no state behind: speaking and join errors.
class EmittedSignals {
public:
    EmittedSignals()
    {
        Framework::SignalManager2& bus = *SingletonT<Framework::SignalManager2>::getInstance();
        connections.add(Framework::connectSignal(
            bus, HostSignals::TalkRoomSpeakingStatusUpdated,
            [this](uint64_t user, uint32_t status) { record(QStringLiteral("speaking %1 %2").arg(user).arg(status)); },
            "tst_hostcontrolwindow::speaking"));
        connections.add(Framework::connectSignal(
            bus, HostSignals::MurmoRoomJoinError,
            [this](bool inOverlay, uint64_t code) {
                record(QStringLiteral("join error %1%2").arg(code).arg(inOverlay ? " in overlay" : ""));
            },
            "tst_hostcontrolwindow::joinError"));
    }
    QStringList texts()
    {
        std::lock_guard<std::mutex> guard(lock);
        return recorded;
    }

private:
    void record(const QString& text)
    {
        std::lock_guard<std::mutex> guard(lock);
        recorded << text;
    }
    std::mutex lock;
    QStringList recorded;
    // Last: ended first, before the records its handlers write to.
    nsNamedSigslot::ObjectContainer<nsNamedSigslot::ObjectBase> connections;
};

// The host world as facts: where the player is, who is in which room, names the client
// has, whether the room lives by itself, and what was emitted.
QStringList observe(const DemoWorld& world, EmittedSignals& emitted)
{
    hostWorld().flush();
    QStringList facts{QStringLiteral("in room %1").arg(hostWorld().rooms().currentRoom().first)};
    for (const uint32_t room : DemoWorld::roomIds())
        for (const uint64_t member : hostWorld().rooms().roomMembers(room))
            facts << QStringLiteral("member %1 of room %2").arg(member).arg(room);
    std::string name;
    if (hostWorld().users().cachedName(3001, name))
        facts << QStringLiteral("named 3001 %1").arg(QString::fromStdString(name));
    if (world.isLive())
        facts << QStringLiteral("live");
    return facts + emitted.texts();
}

QTreeWidgetItem* itemFor(QTreeWidget* tree, const QString& what)
{
    // "room N" or "member N"
    const bool room = what.startsWith(QLatin1String("room"));
    const qulonglong id = what.section(QLatin1Char(' '), 1).toULongLong();
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const QVariant member = (*it)->data(0, Qt::UserRole + 1);
        if (room ? (!member.isValid() && (*it)->data(0, Qt::UserRole).toULongLong() == id) : member.toULongLong() == id)
            return *it;
    }
    return nullptr;
}

// A click on the row, as a person selects it.
bool selectInTree(QTreeWidget* tree, const QString& what)
{
    QTreeWidgetItem* item = itemFor(tree, what);
    if (!item)
        return false;
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    return item->isSelected();
}

void click(QWidget* control)
{
    if (auto* check = qobject_cast<QCheckBox*>(control))
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    else
        QTest::mouseClick(control, Qt::LeftButton);
}

} // namespace

class tst_hostcontrolwindow : public QObject {
    Q_OBJECT

private slots:
    void controlReachesTheHost_data();
    void controlReachesTheHost();
};

void tst_hostcontrolwindow::controlReachesTheHost_data()
{
    QTest::addColumn<QStringList>("before");  // controls clicked first
    QTest::addColumn<QString>("select");      // in the room tree: "room N", "member N"
    QTest::addColumn<QString>("newMember");   // chosen to join the player's room
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("fact");
    QTest::addColumn<bool>("appears");        // else the fact goes

    // The player starts in room 7 ("Squad Alpha", members 2001 to 2006).
    QTest::newRow("join the selected room") << QStringList() << "room 12" << "" << "joinButton" << "in room 12" << true;
    QTest::newRow("join a member's room") << QStringList() << "member 2008" << "" << "joinButton" << "in room 12"
                                          << true;
    QTest::newRow("leave") << QStringList() << "" << "" << "leaveButton" << "member 1000 of room 7" << false;
    QTest::newRow("a join fails") << QStringList() << "" << "" << "joinErrorButton" << "join error 2" << true;
    QTest::newRow("a member joins") << QStringList() << "" << "2009" << "memberJoinsButton" << "member 2009 of room 7"
                                    << true;
    QTest::newRow("a member leaves") << QStringList() << "member 2003" << "" << "memberLeavesButton"
                                     << "member 2003 of room 7" << false;
    QTest::newRow("a member speaks") << QStringList() << "member 2002" << "" << "speakButton" << "speaking 2002 2"
                                     << true;
    QTest::newRow("a member falls silent") << QStringList{"speakButton"} << "member 2002" << "" << "speakButton"
                                           << "speaking 2002 0" << true;
    QTest::newRow("a member without a name joins") << QStringList() << "" << "" << "unnamedJoinsButton"
                                                   << "member 3001 of room 7" << true;
    QTest::newRow("the name arrives") << QStringList{"unnamedJoinsButton"} << "" << "" << "nameArrivesButton"
                                      << "named 3001 Lina" << true;
    QTest::newRow("the room lives by itself") << QStringList() << "" << "" << "liveCheck" << "live" << true;
}

void tst_hostcontrolwindow::controlReachesTheHost()
{
    QFETCH(QStringList, before);
    QFETCH(QString, select);
    QFETCH(QString, newMember);
    QFETCH(QString, control);
    QFETCH(QString, fact);
    QFETCH(bool, appears);

    DemoWorld world;
    world.setUp();
    QVERIFY(hostWorld().rooms().enterAsLocalUser(DemoWorld::kSquadRoom));
    hostWorld().flush();
    EmittedSignals emitted;
    // Inside a plain top-level widget: the offscreen platform cannot pass a layout's size
    // limits on to a window manager, and would say so whenever they change.
    QWidget screen;
    auto* hostWindow = new HostControlWindow(world, &screen);
    HostControlWindow& window = *hostWindow;
    screen.resize(window.sizeHint().expandedTo(QSize(400, 500)));
    window.resize(screen.size());
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    auto* tree = window.findChild<QTreeWidget*>(QStringLiteral("roomTree"));
    QVERIFY(tree);

    auto press = [&window](const QString& name) {
        auto* widget = window.findChild<QWidget*>(name);
        QVERIFY2(widget, qPrintable(name));
        QVERIFY2(widget->isEnabled(), qPrintable(name + QStringLiteral(" is disabled")));
        click(widget);
    };
    for (const QString& name : before) {
        if (!select.isEmpty())
            QVERIFY2(selectInTree(tree, select), qPrintable(select));
        press(name);
        // As the plugin does for a member it has no name for: it asks, and waits.
        if (name == QLatin1String("unnamedJoinsButton"))
            hostWorld().users().requestBasicInfo({3001});
    }
    if (!select.isEmpty())
        QVERIFY2(selectInTree(tree, select), qPrintable(select));
    if (!newMember.isEmpty()) {
        auto* box = window.findChild<QComboBox*>(QStringLiteral("newMemberBox"));
        QVERIFY(box);
        const int index = box->findData(QVariant::fromValue<qulonglong>(newMember.toULongLong()));
        QVERIFY(index >= 0);
        box->setCurrentIndex(index);
    }

    const QStringList was = observe(world, emitted);
    QCOMPARE(was.contains(fact), !appears);
    press(control);
    QTRY_COMPARE(observe(world, emitted).contains(fact), appears);
    world.stopLiveRoom();
}

QTEST_MAIN(tst_hostcontrolwindow)

#include "tst_hostcontrolwindow.moc"
