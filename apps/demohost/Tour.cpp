// The tour's steps. Every position comes from the plugin's own geometry (the SDK's
// placement of the panel plus the control's place in its window), never from guesses.
#include "HostWorld.h"

#include "Tour.h"

#include "DemoWorld.h"
#include "LogWatch.h"
#include "OverlayProbe.h"
#include "PluginHost.h"

#include "host/HostContract.h"
#include "host/UiBase.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <string>

namespace DemoHost {

namespace {

// Used twice in the start step: once as the launch bound handed to session.start, then again as
// the step's wait for the start-up log lines. A slow start can therefore take up to about twice
// this long.
constexpr int kStartMs = 20000;    // a game on a software renderer, the first window search
// This is the timeout of every expectPanelShown checkpoint. That checkpoint keeps capturing until
// both the SDK's frame and the game's image show the current window.
constexpr int kFirstFrameMs = 12000;  // the game connects to the SDK after the window search
// This is the bound for most steps. It is also the wait for keyboard focus in clickToType, and the
// wait for typed text to land in a field.
constexpr int kEffectMs = 5000;    // a host event or a click reaching the panel
// Bounds both session.close in the exit step and the wait for the teardown log lines that follow
// it.
constexpr int kExitMs = 15000;
// Sets the number of pointer moves in the title drag. It also sets the drag check's tolerance
// (kDragSteps + 2), so raising it loosens that check too.
constexpr int kDragSteps = 12;

// These object names are compared with the composed window's objectName() to tell whether the SDK
// shows the collapsed or the expanded panel.
const char* const kCollapsed = OverlayProbe::kCollapsedWindow;
const char* const kNormal = OverlayProbe::kNormalWindow;

// AutoElideLabel is tested before QLabel, so for such a label the steps compare its
// elidableText(). A missing control, or any other widget type, yields an empty string, which none
// of the expected texts equal.
QString textOf(const char* windowName, const char* objectName)
{
    QWidget* widget = OverlayProbe::control(windowName, objectName);
    if (auto* elided = qobject_cast<AutoElideLabel*>(widget))
        return elided->elidableText();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    return {};
}

// Returns -1 when the collapsed window has no stacked widget. pageName reports that as "no page",
// and no step accepts it.
int collapsedPage()
{
    auto* pages = qobject_cast<QStackedWidget*>(OverlayProbe::control(kCollapsed, "stackedWidget"));
    return pages ? pages->currentIndex() : -1;
}

// Builds a per-row object name, e.g. rowName("memberKickButton", 3) gives "memberKickButton3".
QByteArray rowName(const char* prefix, int row)
{
    return QByteArray(prefix) + QByteArray::number(row);
}

// Always returns five entries, one per row 0 to 4. A missing label adds an empty string rather
// than shortening the list, which the scroll check relies on when it compares sizes.
QStringList memberRows()
{
    QStringList rows;
    for (int row = 0; row < 5; ++row)
        rows << textOf(kNormal, rowName("memberLabel", row).constData());
    return rows;
}

// A row counts as speaking only when its style sheet equals the "voice_overlay_label_speaking"
// style string exactly. A missing label or any other style reads as not speaking.
bool rowIsSpeaking(int row)
{
    QWidget* label = OverlayProbe::control(kNormal, rowName("memberLabel", row).constData());
    return label && label->styleSheet() == getStyleString(QStringLiteral("voice_overlay_label_speaking"));
}

// Formats a rectangle for progress details; for example, QRect(10, 20, 300, 80) gives "(10, 20)
// 300x80".
QString describe(const QRect& rect)
{
    return QStringLiteral("(%1, %2) %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// Turns the collapsed window's stacked index into words for details. The leave steps expect index
// 1, the search step index 2, and the password join index 0.
QString pageName(int page)
{
    switch (page) {
    case 0: return QStringLiteral("speaking page");
    case 1: return QStringLiteral("room search page");
    case 2: return QStringLiteral("password page");
    default: return QStringLiteral("no page");
    }
}

} // namespace

// Keeps references only: the runner, session, world, plugin host and log watch must all outlive
// the tour.
Tour::Tour(ScenarioRunner& runner, GameSession& session, DemoWorld& world, PluginHost& plugin, LogWatch& log)
    : runner(runner), session(session), world(world), plugin(plugin), log(log)
{
}

// True only while the SDK composes a panel whose window has this object name. Expand and collapse
// pass it as the condition their clicks are held until.
bool Tour::showsWindow(const char* windowName) const
{
    const PanelView view = session.panel();
    return view.shown && view.window && view.window->objectName() == QLatin1String(windowName);
}

// Steps read this before their action, so their checks look only at host calls made after that
// point.
size_t Tour::journalSize() const
{
    return ZynHost::HostWorld::instance().journal().calls().size();
}

// Matches a host call only by exact string equality; see journalMatchSince for how detail is
// filled.
bool Tour::journalHasSince(size_t from, const QString& entry, QString& detail) const
{
    return journalMatchSince(from, [&entry](const QString& call) { return call == entry; }, entry, detail);
}

// Scans the journal from index `from` and stops at the first call that matches. On a match, detail
// names that call; otherwise it lists every later call. Example: with five calls and from = 3,
// only calls 3 and 4 are examined. When from is at or past the end, the loop is empty and detail
// reads "none".
bool Tour::journalMatchSince(size_t from, const std::function<bool(const QString&)>& matches, const QString& wanted,
                             QString& detail) const
{
    // The list is copied afresh on every call, because the check is polled repeatedly while the
    // host keeps appending calls.
    const std::vector<std::string> calls = ZynHost::HostWorld::instance().journal().calls();
    QStringList seen;
    for (size_t i = from; i < calls.size(); ++i) {
        const QString call = QString::fromStdString(calls[i]);
        if (matches(call)) {
            detail = QStringLiteral("host got %1").arg(call);
            return true;
        }
        seen << call;
    }
    // `wanted` names the missing call for the progress line. The prefix match in changeVolume
    // passes a pattern ending in "...)" here.
    detail = QStringLiteral("no %1; host calls: %2")
                 .arg(wanted, seen.isEmpty() ? QStringLiteral("none") : seen.join(QStringLiteral(", ")));
    return false;
}

// The order matters because each step starts from the state the previous one left behind. For
// example, expand expects the highlights from membersSpeak, and the show-again check compares with
// the placement recorded by the checkpoint before the hide. The first two steps are essential: if
// either fails, the runner skips everything after it.
void Tour::play(const GameSession::Game& game)
{
    loadPlugin();
    startOutsideRoom(game);
    joinAndShow();
    membersSpeak();
    expand();
    scrollMembers();
    kickMember();
    dragPanel();
    changeVolume();
    collapse();
    leaveFromPanel();
    searchAndJoinWithPassword();
    hideAndShow();
    leaveAgain();
    gameExits();
    hostShutsDown();
}

// ---- checkpoints ----------------------------------------------------------------------------

void Tour::expectPanelShown(const QString& name, const char* windowName)
{
    // The window name chooses the words "expanded" or "collapsed". The image check passes only
    // when the SDK composes that window, its frame matches the window rendered now, and the game's
    // screenshot shows those pixels at the SDK's placement.
    runner.checkpoint(
        name,
        QStringLiteral("the %1 panel is visible in the game's image where the SDK places it")
            .arg(windowName == kNormal ? QStringLiteral("expanded") : QStringLiteral("collapsed")),
        [this] { return session.screenshot(); },
        [this, windowName](const QImage& shot, QString& detail) {
            // A single panel() snapshot is used for every comparison in one poll, so the placement
            // and pixels checked belong together.
            const PanelView view = session.panel();
            if (!view.shown) {
                detail = QStringLiteral("the SDK composes no panel");
                return false;
            }
            if (!view.window || view.window->objectName() != QLatin1String(windowName)) {
                detail = QStringLiteral("the SDK shows another window at %1").arg(describe(view.placement));
                return false;
            }
            // The SDK's frame must show the window as it is now, so that the screenshot
            // records the state this step produced, not the one before.
            const PixelMatch current =
                PanelPixelCheck::compareFrames(OverlayProbe::renderWindow(view.window), view.pixels);
            if (!PanelPixelCheck::isShown(current)) {
                detail = QStringLiteral("the SDK's frame is older than the window (%1)").arg(current.describe());
                return false;
            }
            // Compares the screenshot with the SDK's own frame at the placement's top-left.
            // Passing means the game's image really shows the panel, not just that the SDK intends
            // to.
            const PixelMatch match = GameSession::match(shot, view.pixels, view.placement.topLeft());
            detail = QStringLiteral("panel at %1: %2").arg(describe(view.placement), match.describe());
            if (!PanelPixelCheck::isShown(match))
                return false;
            // These are recorded only on a pass. expectPanelAbsent later looks where the panel
            // last was, and the show-again step compares the new placement with lastPlacement.
            lastPlacement = view.placement;
            lastPixels = view.pixels;
            return true;
        },
        kFirstFrameMs);
}

void Tour::expectPanelAbsent(const QString& name)
{
    // This is the reverse of expectPanelShown: it fails while the SDK still composes a panel.
    // After that, it requires the game's image not to show the last known panel pixels at their
    // last known place.
    runner.checkpoint(
        name, QStringLiteral("no panel in the game's image (where it was last, or would first appear)"),
        [this] { return session.screenshot(); },
        [this](const QImage& shot, QString& detail) {
            const PanelView view = session.panel();
            if (view.shown) {
                detail = QStringLiteral("the SDK still composes the panel at %1").arg(describe(view.placement));
                return false;
            }
            // lastPixels stays null until a shown checkpoint passes. So the "outside a room"
            // checkpoint uses the collapsed window's rendering at its default placement for the
            // current game size instead.
            QRect where = lastPlacement;
            QImage pixels = lastPixels;
            if (pixels.isNull()) {
                // Never shown yet: the collapsed window as it would appear at first.
                pixels = OverlayProbe::renderWindow(OverlayProbe::overlayWindow(kCollapsed));
                where = OverlayProbe::defaultPlacement(session.size(), pixels.size());
            }
            // The collapsed window may not exist or may fail to render. The check then fails,
            // because there is nothing to look for in the image.
            if (pixels.isNull()) {
                detail = QStringLiteral("no overlay window to compare with");
                return false;
            }
            const PixelMatch match = GameSession::match(shot, pixels, where.topLeft());
            detail = QStringLiteral("at %1: %2").arg(describe(where), match.describe());
            // Passes only when PanelPixelCheck judges the match as absent.
            return PanelPixelCheck::isAbsent(match);
        },
        kEffectMs);
}

// ---- steps ---------------------------------------------------------------------------------

void Tour::loadPlugin()
{
    // Marked essential, because without a loaded and initialised plugin none of the later steps
    // have anything to observe.
    runner.step(
        QStringLiteral("load the plugin by its registry key"),
        QStringLiteral("the registry creates the controller and init connects it to the game process signals"),
        [this](QString& detail) {
            // init() is called only after a successful load. If load fails, its detail is reported
            // and the step fails.
            if (!plugin.load(&detail))
                return false;
            plugin.init();
            return true;
        },
        [](QString& detail) {
            // Requires at least one connection to each process signal, so other connections to the
            // same signals do not fail the step.
            auto bus = SingletonT<Framework::SignalManager2>::getInstance();
            const size_t created = bus->connectionCount(HostSignals::OverlayProcessCreated.name);
            const size_t exited = bus->connectionCount(HostSignals::OverlayProcessExit.name);
            detail = QStringLiteral("%1 + %2 process signal connections").arg(created).arg(exited);
            return created >= 1 && exited >= 1;
        },
        kEffectMs, true);
}

void Tour::startOutsideRoom(const GameSession::Game& game)
{
    // The log mark is taken before the game starts, so only lines written from then on satisfy the
    // check.
    const size_t mark = log.mark();
    runner.step(
        QStringLiteral("start the game outside a room"),
        QStringLiteral("the plugin creates the SDK and both overlay windows, finds the game window, attaches its "
                       "input and lets the game connect (log: ovl_win_created, found_win_handle, set_ovl_dispatch_done, "
                       "duplicating_ovl_proc_handle)"),
        [this, game](QString& detail) {
            // The demo world is set up before the launch, so the host state is in place when the
            // game starts.
            world.setUp();
            QString error;
            if (!session.start(game, kStartMs, &error)) {
                detail = error;
                return false;
            }
            // The window id is printed in hexadecimal, e.g. 0x3a0000c, alongside the program's
            // file name, its pid and the game's size.
            detail = QStringLiteral("%1 pid %2, window 0x%3, %4x%5")
                         .arg(QFileInfo(game.program).fileName())
                         .arg(session.launcher().processId())
                         .arg(session.window(), 0, 16)
                         .arg(session.size().width())
                         .arg(session.size().height());
            return true;
        },
        [this, mark](QString& detail) {
            const bool created = log.containsSince(mark, "ovl_win_created");
            const bool found = log.containsSince(mark, "found_win_handle");
            const bool attached = log.containsSince(mark, "set_ovl_dispatch_done");
            // The SDK admits the game's connection only after the plugin hands out a handle
            // for the tracked process; the game's input reaches the SDK from then on.
            const std::string admitted =
                "duplicating_ovl_proc_handle|pid=" + std::to_string(session.launcher().processId());
            const bool connected = log.containsSince(mark, admitted);
            detail = QStringLiteral("windows %1, game window %2, input %3, game %4")
                         .arg(created ? "created" : "missing", found ? "found" : "not found",
                              attached ? "attached" : "not attached", connected ? "admitted" : "not admitted");
            return created && found && attached && connected;
        },
        kStartMs, true);
    // No shown checkpoint has passed yet, so this compares against the collapsed window at its
    // default placement.
    expectPanelAbsent(QStringLiteral("outside a room"));
}

void Tour::joinAndShow()
{
    // The number in parentheses is the member count the label shows; membersSpeak expects it to
    // rise by one when a member joins.
    const QString expected = DemoWorld::squadRoomName() + QStringLiteral("(7)");
    runner.step(
        QStringLiteral("join a room in the host"),
        QStringLiteral("the collapsed panel reads \"%1\" and stays hidden until the player shows it").arg(expected),
        [](QString&) { return ZynHost::HostWorld::instance().rooms().enterAsLocalUser(DemoWorld::kSquadRoom); },
        [this, expected](QString& detail) {
            const QString label = textOf(kCollapsed, "messageLabel");
            const bool hidden = !session.panel().shown;
            detail = QStringLiteral("label \"%1\", panel %2").arg(label, hidden ? "hidden" : "shown");
            // Joining alone must not reveal the panel: the step fails if the label is right but
            // the SDK already composes a panel.
            return label == expected && hidden;
        },
        kEffectMs);
    runner.step(
        QStringLiteral("show the panel with Left Ctrl + Tab"),
        QStringLiteral("the collapsed panel appears at the right edge of the game, centred vertically"),
        [this](QString& detail) {
            // The hot key toggles visibility, so sending it while the panel is shown would hide
            // it. The action refuses to run in that case.
            if (session.panel().shown) {
                detail = QStringLiteral("the panel was shown before");
                return false;
            }
            if (!session.input().hotKeyCtrlTab()) {
                detail = QStringLiteral("could not send the keys");
                return false;
            }
            return true;
        },
        [this](QString& detail) {
            const PanelView view = session.panel();
            if (!view.shown) {
                detail = QStringLiteral("no panel");
                return false;
            }
            detail = QStringLiteral("panel at %1").arg(describe(view.placement));
            const QSize game = session.size();
            // QRect::right() is x + width - 1, hence the + 1. For example, in a 1280-wide game, a
            // panel at x 1000 of width 280 has right() 1279. The vertical centre may be off by one
            // pixel to allow for rounding.
            return view.placement.right() + 1 == game.width() &&
                   qAbs(view.placement.center().y() - game.height() / 2) <= 1;
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("joined room"), kCollapsed);
}

void Tour::membersSpeak()
{
    // Taken before the join, so the requestBasicInfo call is looked for only among calls the join
    // caused.
    const size_t from = journalSize();
    const QString expected = DemoWorld::squadRoomName() + QStringLiteral("(8)");
    runner.step(
        QStringLiteral("a member the client does not know joins"),
        QStringLiteral("the plugin asks the host for the name (requestBasicInfo) and the count reads \"%1\"").arg(expected),
        [](QString&) {
            return ZynHost::HostWorld::instance().rooms().memberJoins(DemoWorld::kSquadRoom, DemoWorld::kLateNamedUser);
        },
        [this, from, expected](QString& detail) {
            QString asked;
            // Both the name request and the updated count must be seen; the journal detail and the
            // label text are combined in one line.
            const bool requested = journalHasSince(from, QStringLiteral("requestBasicInfo(ids=%1)").arg(DemoWorld::kLateNamedUser), asked);
            const QString label = textOf(kCollapsed, "messageLabel");
            detail = asked + QStringLiteral("; label \"%1\"").arg(label);
            return requested && label == expected;
        },
        kEffectMs);
    runner.step(
        QStringLiteral("members speak"),
        QStringLiteral("the collapsed panel's speaking line names Bjorn and Dara"),
        [](QString&) {
            ZynHost::HostWorld& host = ZynHost::HostWorld::instance();
            // After the late name has arrived: a row refresh clears highlights.
            host.flush();
            // Both setSpeaking calls must succeed; the check then looks for both names in the
            // collapsed panel's speaking line.
            const uint32_t speaking = HostContract::VoiceStatus::kSpeaking;
            return host.rooms().setSpeaking(2001, speaking) && host.rooms().setSpeaking(2003, speaking);
        },
        [](QString& detail) {
            const QString line = textOf(kCollapsed, "speakingMemberLabel");
            detail = QStringLiteral("speaking line \"%1\"").arg(line);
            return line.contains(QLatin1String("Bjorn")) && line.contains(QLatin1String("Dara"));
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("members speaking"), kCollapsed);
}

void Tour::expand()
{
    runner.step(
        QStringLiteral("expand to the full window"),
        QStringLiteral("a click on the expand button puts the expanded panel at the same corner, its rows list the "
                       "members with Bjorn and Dara highlighted"),
        [this](QString& detail) {
            // The placement before the click is stored so the check can require the expanded
            // window to open at the same top-left corner.
            dragStartPlacement = session.panel().placement;
            // Held until the panel switches, like a person's click: the release then goes
            // to the window that is composited by then.
            return session.clickControl("expandButton", &detail, [this] { return showsWindow(kNormal); });
        },
        [this](QString& detail) {
            const PanelView view = session.panel();
            // The check needs five rows in this exact order, with rows 0 and 2 highlighted and row
            // 1 not.
            const QStringList rows = memberRows();
            detail = QStringLiteral("panel at %1, rows: %2").arg(describe(view.placement), rows.join(QStringLiteral(", ")));
            const bool expanded = view.shown && view.window && view.window->objectName() == QLatin1String(kNormal) &&
                                  view.placement.topLeft() == dragStartPlacement.topLeft();
            const QStringList expected = {QStringLiteral("Bjorn"), QStringLiteral("Chen Wei"), QStringLiteral("Dara"),
                                          QStringLiteral("Emil"), QStringLiteral("Farah")};
            return expanded && rows == expected && rowIsSpeaking(0) && !rowIsSpeaking(1) && rowIsSpeaking(2);
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("expanded"), kNormal);
}

void Tour::scrollMembers()
{
    // `before` is captured by reference in both lambdas: the action fills it, and the check
    // compares against it. Both run inside this step call, while `before` is still alive.
    QStringList before;
    runner.step(
        QStringLiteral("scroll the member list"),
        QStringLiteral("one turn of the wheel over the list moves it by one row"),
        [this, &before](QString& detail) {
            before = memberRows();
            const QRect area = OverlayProbe::controlInGame(session.panel(), "memberScrollArea");
            if (area.isEmpty()) {
                detail = QStringLiteral("no member list on the panel");
                return false;
            }
            // The wheel is turned at the centre of the member list, mapped into game coordinates
            // from the plugin's own geometry.
            return session.input().wheel(area.center(), 1);
        },
        [&before](QString& detail) {
            const QStringList rows = memberRows();
            detail = QStringLiteral("rows: %1").arg(rows.join(QStringLiteral(", ")));
            // One row of movement means the old rows 1 to 4 become the new rows 0 to 3, and a
            // different name appears last. For example, [A, B, C, D, E] becomes [B, C, D, E, F].
            return before.size() == 5 && rows.size() == 5 && rows.mid(0, 4) == before.mid(1, 4) && rows[4] != before[4];
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("scrolled"), kNormal);
}

void Tour::kickMember()
{
    const size_t from = journalSize();
    const QString victim = QStringLiteral("Chen Wei");
    runner.step(
        QStringLiteral("kick a member as the room's owner"),
        QStringLiteral("the kick button in %1's row asks the host to kick 2002 for 360 and the row goes").arg(victim),
        [this, victim](QString& detail) {
            // The victim's row is looked up at click time because scrolling moved the rows. The
            // kick button with the same row index is then clicked.
            const int row = memberRows().indexOf(victim);
            if (row < 0) {
                detail = QStringLiteral("%1 is not in a visible row").arg(victim);
                return false;
            }
            return session.clickControl(rowName("memberKickButton", row).constData(), &detail);
        },
        [this, from, victim](QString& detail) {
            QString calls;
            // The exact call must appear; the victim must also be gone from every visible row.
            const bool kicked = journalHasSince(from, QStringLiteral("kickRoomMember(room=7, sub=0, uid=2002, ban=360)"), calls);
            const QStringList rows = memberRows();
            detail = calls + QStringLiteral("; rows: ") + rows.join(QStringLiteral(", "));
            return kicked && !rows.contains(victim);
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("kicked"), kNormal);
}

void Tour::dragPanel()
{
    // Moves the panel up and to the left. The panel starts at the right edge, so it stays inside
    // the game.
    const QPoint distance(-420, -160);
    runner.step(
        QStringLiteral("drag the panel by its title"),
        QStringLiteral("the panel follows the pointer by (%1, %2)").arg(distance.x()).arg(distance.y()),
        [this, distance](QString& detail) {
            const PanelView view = session.panel();
            // Recorded by the action itself, so the check measures movement from where the panel
            // was just before the drag.
            dragStartPlacement = view.placement;
            const QRect title = OverlayProbe::controlInGame(view, "messageLabel");
            if (title.isEmpty()) {
                detail = QStringLiteral("no title on the panel");
                return false;
            }
            return session.input().drag(title.center(), title.center() + distance, kDragSteps);
        },
        [this, distance](QString& detail) {
            const PanelView view = session.panel();
            const QPoint moved = view.placement.topLeft() - dragStartPlacement.topLeft();
            detail = QStringLiteral("panel at %1, moved by (%2, %3)").arg(describe(view.placement)).arg(moved.x()).arg(moved.y());
            // The plugin rounds the position down to even numbers at every move, so the
            // panel may fall behind the pointer by up to a pixel per move event.
            const int slack = kDragSteps + 2;
            return view.shown && qAbs(moved.x() - distance.x()) <= slack && qAbs(moved.y() - distance.y()) <= slack;
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("dragged"), kNormal);
}

void Tour::changeVolume()
{
    const size_t from = journalSize();
    // Computed by the action and read by the check through the reference; both run within this
    // step call.
    int expected = -1;
    runner.step(
        QStringLiteral("change the playback volume with the slider"),
        QStringLiteral("dragging the speaker slider to three quarters sets the host's playback volume to match"),
        [this, &expected](QString& detail) {
            const PanelView view = session.panel();
            const QRect groove = OverlayProbe::controlInGame(view, "speakerSlider");
            auto* slider = qobject_cast<QSlider*>(OverlayProbe::control(kNormal, "speakerSlider"));
            if (groove.isEmpty() || !slider) {
                detail = QStringLiteral("no speaker slider on the panel");
                return false;
            }
            // The target is three quarters along the groove. For example, a groove at x 100 with
            // width 200 gives target x 250. With a maximum of 100, the expected value is 100 * 150
            // / 200 = 75; integer division truncates any fraction.
            const QPoint target(groove.x() + groove.width() * 3 / 4, groove.center().y());
            expected = slider->maximum() * (target.x() - groove.x()) / groove.width();
            return session.input().drag(groove.center(), target, 6);
        },
        [this, from, &expected](QString& detail) {
            QString calls;
            // The source identity after the value is the window's own, not ours to know.
            const QString call = QStringLiteral("setPlaybackVolume(%1, ").arg(expected);
            // Matches by prefix, because only the volume is known; the detail names the wanted
            // call with "...)" in place of the rest.
            const bool set = journalMatchSince(
                from, [&call](const QString& made) { return made.startsWith(call); }, call + QStringLiteral("...)"),
                calls);
            const int volume = ZynHost::HostWorld::instance().voiceEngine().playbackVolume();
            detail = calls + QStringLiteral("; host volume %1, expected %2").arg(volume).arg(expected);
            // Requires both the call in the journal and the voice engine's stored volume to equal
            // the expected value.
            return set && volume == expected;
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("volume changed"), kNormal);
}

void Tour::collapse()
{
    runner.step(
        QStringLiteral("collapse the panel"),
        QStringLiteral("the collapse button brings back the small panel at the same corner"),
        [this](QString& detail) {
            // The placement is stored before the click so the check can require the collapsed
            // window at the same top-left corner after the drag.
            dragStartPlacement = session.panel().placement;
            return session.clickControl("collapseButton", &detail, [this] { return showsWindow(kCollapsed); });
        },
        [this](QString& detail) {
            const PanelView view = session.panel();
            detail = QStringLiteral("panel at %1").arg(describe(view.placement));
            return view.shown && view.window && view.window->objectName() == QLatin1String(kCollapsed) &&
                   view.placement.topLeft() == dragStartPlacement.topLeft();
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("collapsed"), kCollapsed);
}

void Tour::leaveFromPanel()
{
    // Taken before the click, so only a leaveRoom caused by this exit button counts.
    const size_t from = journalSize();
    runner.step(
        QStringLiteral("leave the room from the panel"),
        QStringLiteral("the exit button asks the host to leave room 7; the panel turns to the room search"),
        [this](QString& detail) { return session.clickControl("exitButton", &detail); },
        [this, from](QString& detail) {
            QString calls;
            const bool left = journalHasSince(from, QStringLiteral("leaveRoom(room=7, sub=0)"), calls);
            detail = calls + QStringLiteral("; ") + pageName(collapsedPage());
            // The page is read again for the result rather than taken from detail; index 1 is the
            // room search page.
            return left && collapsedPage() == 1;
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("room search"), kCollapsed);
}

void Tour::searchAndJoinWithPassword()
{
    // Reset later, before the password step, so each check sees only the host calls its own action
    // caused.
    size_t from = journalSize();
    const QString roomName = DemoWorld::raidRoomName();
    runner.step(
        QStringLiteral("search a room by name"),
        QStringLiteral("typing \"%1\" and pressing Join asks the host to find it; the locked room asks for a password")
            .arg(roomName),
        [this, roomName](QString& detail) {
            // The click gives the field the overlay's keyboard focus; typing starts once it has.
            if (!session.clickToType(kCollapsed, "roomNameEdit", kEffectMs, &detail))
                return false;
            // Join is clicked only once the field holds the whole name. Otherwise the click could
            // go out while typed characters are still arriving, and search for part of the name.
            return session.input().typeText(roomName) && ScenarioRunner::waitUntil([roomName] {
                       return textOf(kCollapsed, "roomNameEdit") == roomName;
                   }, kEffectMs) && session.clickControl("joinRoomButton", &detail);
        },
        [this, from, roomName](QString& detail) {
            QString calls;
            const bool searched = journalHasSince(from, QStringLiteral("findRoom(key=%1)").arg(roomName), calls);
            detail = calls + QStringLiteral("; ") + pageName(collapsedPage());
            // Index 2 is the password page that the locked room should bring up.
            return searched && collapsedPage() == 2;
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("password asked"), kCollapsed);

    from = journalSize();
    const QString expected = roomName + QStringLiteral("(3)");
    runner.step(
        QStringLiteral("join the locked room with its password"),
        QStringLiteral("the typed password joins room 12 from the overlay; the panel reads \"%1\"").arg(expected),
        [this](QString& detail) {
            // The same wait-until-typed step as the search: applyPasswordButton is clicked only
            // once the field holds the full password.
            const QString password = DemoWorld::raidPassword();
            if (!session.clickToType(kCollapsed, "passwordEdit", kEffectMs, &detail))
                return false;
            return session.input().typeText(password) && ScenarioRunner::waitUntil([password] {
                       return textOf(kCollapsed, "passwordEdit") == password;
                   }, kEffectMs) && session.clickControl("applyPasswordButton", &detail);
        },
        [this, from, expected](QString& detail) {
            QString calls;
            // The call must show a given password and the overlay flag; the panel must also return
            // to the speaking page with the new room's count.
            const bool joined = journalHasSince(from, QStringLiteral("joinRoom(room=12, sub=0, password=given, overlay=true)"), calls);
            const QString label = textOf(kCollapsed, "messageLabel");
            detail = calls + QStringLiteral("; label \"%1\", %2").arg(label, pageName(collapsedPage()));
            return joined && label == expected && collapsedPage() == 0;
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("joined with password"), kCollapsed);
}

void Tour::hideAndShow()
{
    runner.step(
        QStringLiteral("hide the panel with Left Ctrl + Tab"), QStringLiteral("the SDK stops composing the panel"),
        [this](QString& detail) {
            // This is the reverse precondition of the show step: the panel must be visible, or the
            // hot key would show it instead.
            if (!session.panel().shown) {
                detail = QStringLiteral("the panel was not shown before");
                return false;
            }
            // The hot key reaches the SDK whether the game or the panel has the keyboard.
            if (!session.input().hotKeyCtrlTab()) {
                detail = QStringLiteral("could not send the keys");
                return false;
            }
            return true;
        },
        [this](QString& detail) {
            const bool shown = session.panel().shown;
            detail = shown ? QStringLiteral("still shown") : QStringLiteral("hidden");
            return !shown;
        },
        kEffectMs);
    // Looks for the panel where the "joined with password" checkpoint last saw it, using that
    // checkpoint's pixels.
    expectPanelAbsent(QStringLiteral("hidden"));
    runner.step(
        QStringLiteral("show the panel again with Left Ctrl + Tab"),
        QStringLiteral("the panel comes back where it was"),
        [this](QString& detail) {
            if (session.panel().shown) {
                detail = QStringLiteral("the panel was not hidden before");
                return false;
            }
            if (!session.input().hotKeyCtrlTab()) {
                detail = QStringLiteral("could not send the keys");
                return false;
            }
            return true;
        },
        [this](QString& detail) {
            const PanelView view = session.panel();
            detail = view.shown ? QStringLiteral("panel at %1").arg(describe(view.placement)) : QStringLiteral("hidden");
            // Requires the exact rectangle recorded by the last passing shown checkpoint, so both
            // position and size must come back unchanged.
            return view.shown && view.placement == lastPlacement;
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("shown again"), kCollapsed);
}

void Tour::leaveAgain()
{
    const size_t from = journalSize();
    runner.step(
        QStringLiteral("leave the room"),
        QStringLiteral("the exit button asks the host to leave room 12; the panel turns to the room search"),
        [this](QString& detail) { return session.clickControl("exitButton", &detail); },
        [this, from](QString& detail) {
            QString calls;
            const bool left = journalHasSince(from, QStringLiteral("leaveRoom(room=12, sub=0)"), calls);
            detail = calls + QStringLiteral("; ") + pageName(collapsedPage());
            return left && collapsedPage() == 1;
        },
        kEffectMs);
    expectPanelShown(QStringLiteral("left room"), kCollapsed);
}

void Tour::gameExits()
{
    // The pid is captured before the game closes; the cleanup step later probes it with kill.
    const size_t mark = log.mark();
    const pid_t pid = session.launcher().processId();
    runner.step(
        QStringLiteral("the game exits"),
        QStringLiteral("the host reports the exit and the plugin tears the SDK and the windows down (log: "
                       "ovl_sdk_uninited, ovl_win_destroyed)"),
        [this](QString& detail) {
            // The step's result is whether the game closed within kExitMs; the exit description is
            // reported either way.
            const bool closed = session.close(kExitMs);
            detail = QStringLiteral("game ended with %1").arg(session.launcher().exitDescription());
            return closed;
        },
        [this, mark](QString& detail) {
            const bool sdkDown = log.containsSince(mark, "ovl_sdk_uninited");
            const bool windowsDown = log.containsSince(mark, "ovl_win_destroyed");
            detail = QStringLiteral("SDK %1, windows %2").arg(sdkDown ? "torn down" : "still up", windowsDown ? "destroyed" : "still up");
            return sdkDown && windowsDown;
        },
        kExitMs);
    // Has no action, so this step only checks the state the exit left behind.
    runner.step(
        QStringLiteral("nothing left behind"),
        QStringLiteral("no socket file, no child process, no live SDK object, no overlay window"),
        nullptr,
        [this, pid](QString& detail) {
            const bool socketGone = !QFileInfo::exists(session.socketPath());
            // Reaped by us, and no such process any more (no zombie, nothing left running).
            const bool processGone = session.launcher().hasExited() && ::kill(pid, 0) != 0 && errno == ESRCH;
            const bool sdkGone = !OverlayProbe::sdkObjectAlive();
            const bool windowsGone = !OverlayProbe::overlayWindow(kCollapsed) && !OverlayProbe::overlayWindow(kNormal);
            QStringList left;
            if (!socketGone)
                left << QStringLiteral("socket ") + session.socketPath();
            if (!processGone)
                left << QStringLiteral("child process");
            if (!sdkGone)
                left << QStringLiteral("SDK object");
            if (!windowsGone)
                left << QStringLiteral("overlay window");
            // Lists everything still present; the step passes only when that list is empty.
            detail = left.isEmpty() ? QStringLiteral("clean") : QStringLiteral("left: ") + left.join(QStringLiteral(", "));
            return left.isEmpty();
        },
        kEffectMs);
}

// Runs after the game has exited, so only the plugin's own shutdown remains to be observed.
void Tour::hostShutsDown()
{
    const size_t mark = log.mark();
    runner.step(
        QStringLiteral("the host shuts down"),
        QStringLiteral("the shutdown run mode ends the plugin's work; its window controller is destroyed"),
        [this](QString&) {
            // The action cannot fail. Whether shutdown worked is judged only from the controller's
            // log line.
            plugin.shutdown();
            return true;
        },
        [this, mark](QString& detail) {
            const bool destroyed = log.containsSince(mark, "display_win_controller_destroyed");
            detail = destroyed ? QStringLiteral("controller destroyed") : QStringLiteral("controller still alive");
            return destroyed;
        },
        kEffectMs);
}

} // namespace DemoHost
