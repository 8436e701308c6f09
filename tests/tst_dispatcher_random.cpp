// Long seeded random message streams into a window full of companions, with pages
// changing under the dispatcher's feet; the routing invariants are checked after every
// message. Reproduce a failure with ZYN_RANDOM_SEED=<seed> and the step in the message.
#include "Dispatcher.h"
#include "InteractiveButton.h"
#include "InteractiveDragWidget.h"
#include "InteractiveLineEdit.h"
#include "InteractiveScrollableWidget.h"
#include "InteractiveSlider.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QSlider>
#include <QtTest>

#include <memory>
#include <set>
#include <vector>

using namespace ZynOverlay;

namespace {

class Harness;

// Reports every call the dispatcher makes on a companion to the harness first.
template <class Companion>
class Checked : public Companion {
public:
    // Forwards the remaining arguments to the wrapped companion's constructor and keeps the
    // harness, so each override can report to it before the companion acts.
    template <class... Args>
    Checked(Harness* harness, Args... args) : Companion(args...), harness(harness)
    {
    }
    // Counts the record and checks that the widget is registered before the companion sees it,
    // then may reshape the page afterwards.
    bool handleMouseEvent(const InteractiveMouseEvent& event) override;
    bool handleKeyEvent(const InteractiveKeyEvent& event) override;
    // Reports the change first, so the harness's record of which widgets believe they hold focus
    // matches what each companion was told.
    void handleFocusChange(bool focused) override;

private:
    // Not owned by the wrapper.
    Harness* harness;
};

// Owns the seeded random stream, the window with its companions and the dispatcher, and acts both
// as the input source and as a page that rearranges itself; Checked companions call back into it
// so every delivery and focus change is checked against the dispatcher's registry.
class Harness {
public:
    // The same seed gives the same sequence of messages and page changes, which is what makes a
    // failing run reproducible.
    explicit Harness(quint32 seed) : random(seed), window(new QWidget)
    {
        window->resize(400, 300);
        dispatcher = new Dispatcher(window.get());
        // SDK coordinates are shifted by (100, 50) into window coordinates, so an SDK point of
        // (150, 80) lands at (50, 30); randomSdkPoint adds the same offset to aim inside the
        // window.
        dispatcher->pointMapper = [](const QPoint& p) { return p - QPoint(100, 50); };
        // Forty companions are registered before the first message.
        for (int i = 0; i < 40; ++i)
            addCompanion();
    }

    // A widget counts as registered if it sits in either layer.
    bool registered(BaseInteractiveWidget* widget) const
    {
        return dispatcher->isRegistered(widget, TopLayer) || dispatcher->isRegistered(widget, BottomLayer);
    }

    // Called by every Checked handler before it forwards a record; a record reaching a widget the
    // dispatcher does not hold registered is a failure.
    void delivered(BaseInteractiveWidget* widget, const char* what)
    {
        if (!registered(widget))
            fail(QString("%1 delivered to an unregistered widget").arg(what));
    }

    // Mirrors the notifications each companion receives: a gain must go to a registered widget not
    // already told it has focus, and a loss only to a widget that was told of a gain.
    void focusChange(BaseInteractiveWidget* widget, bool focused)
    {
        if (focused) {
            if (!registered(widget))
                fail("focus given to an unregistered widget");
            if (!believesFocused.insert(widget).second)
                fail("focus given twice without a loss between");
        } else if (believesFocused.erase(widget) == 0) {
            fail("focus loss told to a widget without focus");
        }
    }

    // Draws one action per step from a roll of 0 to 99: 35 mouse moves, 10 button presses, 10
    // releases, 4 wheel turns with a random high word, 3 mouse leaves, 2 rarer mouse messages, 14
    // key messages, 2 other message numbers with random parameters and 20 structure changes.
    void step(int index)
    {
        // Kept so that failures name the step at which they arose.
        currentStep = index;
        const int choice = static_cast<int>(random.bounded(100));
        if (choice < 35)
            sendMouse(WM_MOUSEMOVE);
        else if (choice < 45)
            sendMouse(pick({WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN}));
        else if (choice < 55)
            sendMouse(pick({WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP}));
        else if (choice < 59)
            sendMouse(WM_MOUSEWHEEL, static_cast<DWORD>(random.bounded(0x10000)) << 16);
        else if (choice < 62)
            sendMouse(WM_MOUSELEAVE);
        else if (choice < 64)
            sendMouse(pick({WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK, WM_XBUTTONDOWN, WM_XBUTTONUP,
                            WM_XBUTTONDBLCLK}));
        else if (choice < 78)
            sendKey();
        else if (choice < 80)
            dispatcher->OnEvent(nullptr, pick({0x0000u, 0x000Fu, 0x0113u, 0x02A1u, 0x020Eu, 0x00FFu, 0x010Au}),
                                random.generate(), static_cast<LPARAM>(random.generate()));
        else
            changeStructure();
    }

    // Run after each step: the focus and the capture the dispatcher reports must still be
    // registered, and exactly the dispatcher's focus widget, or none, may believe it is focused.
    void checkInvariants()
    {
        BaseInteractiveWidget* focus = dispatcher->interactiveFocus();
        BaseInteractiveWidget* capture = dispatcher->mouseCapture();
        if (focus && !registered(focus))
            fail("focused widget not registered");
        if (capture && !registered(capture))
            fail("captured widget not registered");
        const std::set<BaseInteractiveWidget*> expected =
            focus ? std::set<BaseInteractiveWidget*>{focus} : std::set<BaseInteractiveWidget*>{};
        if (believesFocused != expected)
            fail(QString("%1 widgets believe they are focused, dispatcher says %2")
                     .arg(believesFocused.size())
                     .arg(focus ? "one" : "none"));
    }

    // One call in eight rearranges the page around the sender.
    void maybeChangePage(BaseInteractiveWidget* sender)
    {
        if (random.bounded(8) == 0)
            changePage(sender);
    }

    // Filled by fail; the test loop stops after the first step that adds one.
    QStringList failures;
    // Counts mouse records reaching companions; the test requires more than a tenth of the steps.
    int deliveries = 0;

private:
    template <class T>
    T pick(std::initializer_list<T> values)
    {
        // bounded(n) yields 0 to n-1, so each occurrence in the list is equally likely and a
        // repeated value is drawn more often.
        return *(values.begin() + random.bounded(static_cast<int>(values.size())));
    }

    // Keeps at most five messages, since one bad step can trip several checks.
    void fail(const QString& what)
    {
        if (failures.size() < 5)
            failures << QString("step %1: %2").arg(currentStep).arg(what);
    }

    // One point in fifty uses extreme 16-bit coordinates; of the rest, one in five is drawn from x
    // in [-60, 560) and y in [-60, 410), reaching outside the window, and the others map inside
    // the 400 by 300 window.
    QPoint randomSdkPoint()
    {
        if (random.bounded(50) == 0)
            return QPoint(pick({-32768, 0, 32767}), pick({-32768, 0, 32767}));
        if (random.bounded(5) == 0)
            return QPoint(random.bounded(-60, 560), random.bounded(-60, 410));
        return QPoint(100, 50) + QPoint(random.bounded(0, 400), random.bounded(0, 300));  // in the window
    }

    // Packs the point into lParam as a window message carries it; wParam stays 0 except for wheel
    // turns.
    void sendMouse(UINT message, DWORD wParam = 0)
    {
        const QPoint p = randomSdkPoint();
        dispatcher->OnEvent(nullptr, message, wParam, MAKELPARAM_XY(p.x(), p.y()));
    }

    void sendKey()
    {
        // WM_CHAR and WM_KEYDOWN appear twice, so each is drawn twice as often as the other
        // messages.
        const UINT message = pick({WM_CHAR, WM_CHAR, WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_UNICHAR});
        DWORD wParam;
        // For characters, one in eight is 13, one in six of the rest is any 16-bit value, and the
        // others are the lowercase letters 'a' to 'z'.
        if (message == WM_CHAR)
            wParam = random.bounded(8) == 0 ? 13u : (random.bounded(6) == 0 ? random.bounded(0x10000u) : 'a' + random.bounded(26u));
        else
            wParam = pick({VK_BACK, VK_DELETE, VK_HOME, VK_END, VK_LEFT, VK_RIGHT, VK_RETURN, VK_TAB, 0x41u});
        // Key messages carry no position, so lParam is 0.
        dispatcher->OnEvent(nullptr, message, wParam, 0);
    }

    QRect randomGeometry()
    {
        // Width and height start at 1, so every rectangle is non-empty, and it may stick out of
        // the 400 by 300 window on any side.
        return QRect(random.bounded(-20, 380), random.bounded(-20, 280), random.bounded(1, 200),
                     random.bounded(1, 120));
    }

    BaseInteractiveWidget* randomCompanion()
    {
        // Null only when the list holds no companion.
        if (companions.empty())
            return nullptr;
        return companions[random.bounded(static_cast<int>(companions.size()))];
    }

    InteractiveLayer randomLayer()
    {
        // One draw in ten yields the value 2, the others 0 or 1.
        return static_cast<InteractiveLayer>(random.bounded(10) == 0 ? 2 : random.bounded(2));
    }

    // Targets sit in a nested group now and then, so rectangles are mapped through parents.
    QWidget* targetParent()
    {
        if (random.bounded(3) != 0)
            return window.get();
        // A new group on the window with its own random geometry, so the target's rectangle is
        // offset by the group's position.
        auto* group = new QWidget(window.get());
        group->setGeometry(randomGeometry());
        return group;
    }

    // Picks one of six companion kinds on a fresh target, gives the target random geometry, stores
    // the companion and registers it on a random layer; the button and line edit kinds also tie
    // their signals to page changes.
    void addCompanion()
    {
        BaseInteractiveWidget* companion = nullptr;
        QWidget* parent = targetParent();
        switch (random.bounded(6)) {
        case 0: {
            auto* target = new QPushButton(parent);
            // Half the buttons are checkable and one in four is disabled.
            target->setCheckable(random.bounded(2) == 0);
            target->setEnabled(random.bounded(4) != 0);
            auto* button = new Checked<InteractiveButton>(this, target, window.get());
            // A click may switch the page: companions come and go mid-routing.
            QObject::connect(button, &InteractiveButton::buttonClicked, [this, button] { changePage(button); });
            companion = button;
            break;
        }
        case 1: {
            auto* edit = new Checked<InteractiveLineEdit>(this, new QLineEdit(parent), window.get());
            // Pressing Enter makes the edit unregister itself.
            QObject::connect(edit, &InteractiveLineEdit::enterKeyPressed,
                             [this, edit] { dispatcher->unregisterWidget(edit); });
            // One focus loss in four rearranges the page around the edit.
            QObject::connect(edit, &InteractiveLineEdit::focusChanged, [this, edit](bool focused) {
                if (!focused && random.bounded(4) == 0)
                    changePage(edit);
            });
            companion = edit;
            break;
        }
        case 2: {
            auto* slider = new QSlider(Qt::Horizontal, parent);
            // The upper bound lies between 1 and 199.
            slider->setRange(0, random.bounded(1, 200));
            companion = new Checked<InteractiveSlider>(this, slider, window.get());
            break;
        }
        case 3:
            companion = new Checked<InteractiveScrollableWidget>(this, new QScrollArea(parent), window.get());
            break;
        case 4:
            // The final flag is true for one drag companion in five.
            companion = new Checked<InteractiveDragWidget>(this, new QWidget(parent), window.get(),
                                                           random.bounded(5) == 0);
            break;
        default:
            companion = new Checked<BaseInteractiveWidget>(this, new QWidget(parent), window.get());
            break;
        }
        companion->getTargetWidget()->setGeometry(randomGeometry());
        companions.push_back(companion);
        dispatcher->registerWidget(companion, randomLayer());
    }

    // The companion must be in the list.
    void destroyCompanion(BaseInteractiveWidget* companion)
    {
        companions.erase(std::find(companions.begin(), companions.end(), companion));
        believesFocused.erase(companion);  // a dying widget is not told anything
        delete companion;
    }

    // Runs up to five rounds, each picking a random companion and unregistering it, re-registering
    // it on a random layer or replacing it; these calls come from inside companion handlers, so
    // the dispatcher's set changes while it is routing.
    void changePage(BaseInteractiveWidget* sender)
    {
        for (int i = static_cast<int>(random.bounded(6)); i > 0; --i) {
            BaseInteractiveWidget* other = randomCompanion();
            // The sender is skipped so the companion whose handler is running is never destroyed
            // beneath it.
            if (!other || other == sender)
                continue;
            switch (random.bounded(3)) {
            case 0: dispatcher->unregisterWidget(other); break;
            case 1: dispatcher->registerWidget(other, randomLayer()); break;
            // Replacing keeps the number of companions unchanged.
            default: destroyCompanion(other); addCompanion(); break;
            }
        }
    }

    void changeStructure()
    {
        // Null only if the list is empty; the move and destroy cases check for it.
        BaseInteractiveWidget* companion = randomCompanion();
        switch (random.bounded(7)) {
        case 0: dispatcher->registerWidget(companion, randomLayer()); break;
        case 1: dispatcher->unregisterWidget(companion); break;
        // One focus request in five clears focus.
        case 2: dispatcher->setFocus(random.bounded(5) == 0 ? nullptr : companion); break;
        case 3: dispatcher->refreshWidgetPosition(); break;
        // Moves a target without telling the dispatcher; case 3 asks it to recompute positions.
        case 4:
            if (companion)
                companion->getTargetWidget()->move(random.bounded(-20, 380), random.bounded(-20, 280));
            break;
        case 5:
            if (companion)
                destroyCompanion(companion);
            addCompanion();
            break;
        default: {
            // A widget that was never registered is handed to the dispatcher's slots.
            Checked<BaseInteractiveWidget> stranger(this, window.get(), window.get());
            // If the dispatcher gave this stranger focus, its Checked handler would report focus
            // to an unregistered widget; the unregister comes before the stack object dies at the
            // end of the case.
            dispatcher->setFocus(&stranger);
            dispatcher->unregisterWidget(&stranger);
            break;
        }
        }
    }

    QRandomGenerator random;
    // Owns the window; the companions' targets are its descendants.
    std::unique_ptr<QWidget> window;
    Dispatcher* dispatcher;
    std::vector<BaseInteractiveWidget*> companions;
    // Widgets told they gained focus and not yet told they lost it.
    std::set<BaseInteractiveWidget*> believesFocused;
    // Stays -1 until the first step.
    int currentStep = -1;
};

template <class Companion>
bool Checked<Companion>::handleMouseEvent(const InteractiveMouseEvent& event)
{
    // Counted before the checks, so the total covers every record handed over.
    ++harness->deliveries;
    harness->delivered(this, "mouse record");
    const bool consumed = Companion::handleMouseEvent(event);
    // Now and then the window reacts to any record by changing its page, declined ones
    // included, so later candidates of the same message come and go.
    harness->maybeChangePage(this);
    return consumed;
}

template <class Companion>
bool Checked<Companion>::handleKeyEvent(const InteractiveKeyEvent& event)
{
    // Key records are checked but not counted and cause no page change.
    harness->delivered(this, "key record");
    return Companion::handleKeyEvent(event);
}

template <class Companion>
void Checked<Companion>::handleFocusChange(bool focused)
{
    harness->focusChange(this, focused);
    Companion::handleFocusChange(focused);
}

} // namespace

// Drives the harness through seeded random runs.
class DispatcherRandomTest : public QObject {
    Q_OBJECT

private slots:
    void invariantsHoldUnderRandomInput_data();
    void invariantsHoldUnderRandomInput();
};

void DispatcherRandomTest::invariantsHoldUnderRandomInput_data()
{
    QTest::addColumn<quint32>("seed");
    // A set ZYN_RANDOM_SEED replaces the built-in seeds with that single one.
    const QByteArray fixed = qgetenv("ZYN_RANDOM_SEED");
    if (!fixed.isEmpty()) {
        QTest::newRow(("seed " + fixed).constData()) << fixed.toUInt();
        return;
    }
    // Three fixed seeds otherwise.
    for (quint32 seed : {1u, 20240611u, 777u})
        QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
}

void DispatcherRandomTest::invariantsHoldUnderRandomInput()
{
    QFETCH(quint32, seed);
    Harness harness(seed);
    // The loop ends early at the first step with a failure, so the step reported is the first bad
    // one.
    const int steps = 20000;
    for (int i = 0; i < steps && harness.failures.isEmpty(); ++i) {
        harness.step(i);
        harness.checkInvariants();
    }
    // The message names the seed so the run can be repeated.
    if (!harness.failures.isEmpty())
        QFAIL(qPrintable(QString("seed %1: %2").arg(seed).arg(harness.failures.join("; "))));
    // The stream must have reached the companions, or it checked nothing.
    QVERIFY2(harness.deliveries > steps / 10, qPrintable(QString::number(harness.deliveries)));
}

QTEST_MAIN(DispatcherRandomTest)
#include "tst_dispatcher_random.moc"
