// The whole path of a click: the demo game with the game-side overlay injected draws the
// panel where the plugin's SDK wrapper placed it, a real X click on the panel's exit button
// travels game -> SDK -> plugin and reaches the host's talk-room service as leaveRoom.
#include "E2eSupport.h"

#include "DemoWorld.h"
#include "PluginHost.h"

#include <QApplication>
#include <QFileInfo>
#include <QtTest>

using namespace DemoHost;
using E2e::journalHas;

class tst_x11_e2e : public QObject {
    Q_OBJECT

public:
    explicit tst_x11_e2e(QString socketPath) : socketPath(std::move(socketPath)) {}

private slots:
    void initTestCase();
    void clickOnExitButtonLeavesRoom();
    void cleanupTestCase();

private:
    QString socketPath;
    PluginHost plugin;
    DemoWorld world;
};

void tst_x11_e2e::initTestCase()
{
    QVERIFY2(!socketPath.isEmpty(), "no private folder for the game link's socket");
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs an X display (run under tests/with-xvfb.sh)");
    QString error;
    QVERIFY2(plugin.load(&error), qPrintable(error));
    plugin.init();
}

void tst_x11_e2e::clickOnExitButtonLeavesRoom()
{
    world.setUp();
    // In the room before the game starts: the overlay shows as soon as the game is up.
    QVERIFY(ZynHost::HostWorld::instance().rooms().enterAsLocalUser(DemoWorld::kSquadRoom));
    QVERIFY(ZynHost::HostWorld::instance().flush());

    GameSession session(plugin, socketPath);
    GameWindowCapture screen;
    // The screen's size: the plugin places the panel on the desktop's size until the
    // game has told the SDK its own.
    const GameSession::Game game{QStringLiteral(ZYN_BIN_DIR "/demogame"), {}, screen.screenSize()};
    QString error;
    QVERIFY2(session.start(game, 10000, &error), qPrintable(error));

    // The game window search runs every 2 s; the game then connects and draws.
    auto wrapper = SingletonT<ZynOverlay::OverlaySdkWrapper>::getInstance();
    PanelView view;
    QVERIFY2(E2e::waitForPanelInGame(session, 15000, &view, &error), qPrintable(error));
    // What the SDK composes sits exactly where the wrapper put its scene item.
    QCOMPARE(view.placement.topLeft(), wrapper->itemPosition());
    QCOMPARE(view.placement.size(), wrapper->registeredItemSize());
    QVERIFY(view.window && view.window->objectName() == QLatin1String(OverlayProbe::kCollapsedWindow));

    QVERIFY(!journalHas("leaveRoom(room=7, sub=0)"));
    QVERIFY2(session.clickControl("exitButton", &error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(journalHas("leaveRoom(room=7, sub=0)"), 5000);

    // The game goes; the plugin lets go of the SDK and the SDK of its socket.
    QVERIFY(session.close(10000));
    QTRY_VERIFY_WITH_TIMEOUT(!wrapper->isSdkInitialised(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(socketPath), 5000);
}

void tst_x11_e2e::cleanupTestCase()
{
    plugin.shutdown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    GameSession::removeSocketFolder(socketPath);
}

int main(int argc, char** argv)
{
    // Before any thread reads the environment: the SDK and the game share the socket path.
    const QString socketPath = GameSession::prepareSocketPath();
    // The plugin's windows never reach the screen, and X input and screenshots go through
    // Xlib: Qt needs no display here, and offscreen keeps its GL integration out.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tst_x11_e2e test(socketPath);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_x11_e2e.moc"
