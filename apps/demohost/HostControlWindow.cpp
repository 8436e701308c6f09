// The host's window: plain widgets over the in-memory host world.
#include "HostWorld.h"

#include "HostControlWindow.h"

#include "DemoWorld.h"

#include "host/HostContract.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace DemoHost {

namespace {

// Item data roles, kept in column 0 of the tree. kRoomRole is set on both room and member rows.
// kMemberRole is set only on member rows, so selecting a room row makes selectedMember read back
// 0.
constexpr int kRoomRole = Qt::UserRole;
constexpr int kMemberRole = Qt::UserRole + 1;
// The room a failing join asks for: the server knows no such room.
constexpr uint32_t kGoneRoom = 99;
// Members who join without a name get ids from here on.
constexpr uint64_t kFirstUnnamed = 3001;
// The refresh timer's period: changes made in the game or by a live room show here within about a
// second.
constexpr int kRefreshMs = 1000;

// Every action and every refresh reads and changes the rooms through the host world's single
// instance, the same room service the rest of the host uses.
ZynHost::TalkRoomWorld& roomWorld()
{
    return ZynHost::HostWorld::instance().rooms();
}

// Each button gets an object name so it can be found by name. Auto-default is off so keyboard
// focus never turns it into a default button.
QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* made = new QPushButton(text, parent);
    made->setObjectName(QLatin1String(name));
    made->setAutoDefault(false);
    return made;
}

} // namespace

// nextUnnamed starts at kFirstUnnamed. The first member who joins without a name gets 3001 and the
// next gets 3002, and nameOf shows ids from there on as nameless until their name arrives.
HostControlWindow::HostControlWindow(DemoWorld& world, QWidget* parent)
    : QWidget(parent), world(world), nextUnnamed(kFirstUnnamed)
{
    setObjectName(QStringLiteral("hostControlWindow"));
    setWindowTitle(QStringLiteral("Voice host"));
    // The game keeps the keyboard when this window appears.
    setAttribute(Qt::WA_ShowWithoutActivating);

    roomLabel = new QLabel(this);
    roomLabel->setObjectName(QStringLiteral("roomLabel"));
    rooms = new QTreeWidget(this);
    rooms->setObjectName(QStringLiteral("roomTree"));
    rooms->setColumnCount(2);
    rooms->setHeaderLabels({QStringLiteral("Room / member"), QString()});
    rooms->header()->setStretchLastSection(false);
    rooms->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    rooms->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    rooms->setMinimumHeight(180);

    joinButton = button(QStringLiteral("Join"), "joinButton", this);
    joinButton->setToolTip(QStringLiteral("You join the selected room in the host (no password asked)"));
    leaveButton = button(QStringLiteral("Leave"), "leaveButton", this);
    auto* failButton = button(QStringLiteral("Join fails"), "joinErrorButton", this);
    failButton->setToolTip(QStringLiteral("A join in the host fails: the room is gone"));

    newMember = new QComboBox(this);
    newMember->setObjectName(QStringLiteral("newMemberBox"));
    memberJoinsButton = button(QStringLiteral("Joins"), "memberJoinsButton", this);
    memberLeavesButton = button(QStringLiteral("Leaves"), "memberLeavesButton", this);
    memberLeavesButton->setToolTip(QStringLiteral("The selected member leaves"));
    speakButton = button(QStringLiteral("Speaks / silent"), "speakButton", this);
    speakButton->setToolTip(QStringLiteral("The selected member starts or stops speaking"));
    unnamedJoinsButton = button(QStringLiteral("Joins, no name yet"), "unnamedJoinsButton", this);
    lateName = new QLineEdit(QStringLiteral("Lina"), this);
    lateName->setObjectName(QStringLiteral("lateNameEdit"));
    nameArrivesButton = button(QStringLiteral("Name arrives"), "nameArrivesButton", this);
    live = new QCheckBox(QStringLiteral("Members talk, come and go by themselves"), this);
    live->setObjectName(QStringLiteral("liveCheck"));
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("statusLabel"));
    status->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(roomLabel);
    layout->addWidget(rooms);
    auto* roomRow = new QHBoxLayout;
    roomRow->addWidget(joinButton);
    roomRow->addWidget(leaveButton);
    roomRow->addWidget(failButton);
    layout->addLayout(roomRow);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Into your room:"), this), 0, 0);
    grid->addWidget(newMember, 0, 1);
    grid->addWidget(memberJoinsButton, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Selected member:"), this), 1, 0);
    grid->addWidget(speakButton, 1, 1);
    grid->addWidget(memberLeavesButton, 1, 2);
    grid->addWidget(unnamedJoinsButton, 2, 0);
    grid->addWidget(lateName, 2, 1);
    grid->addWidget(nameArrivesButton, 2, 2);
    layout->addLayout(grid);
    layout->addWidget(live);
    layout->addWidget(status);

    connect(joinButton, &QPushButton::clicked, this, &HostControlWindow::joinSelectedRoom);
    connect(leaveButton, &QPushButton::clicked, this, &HostControlWindow::leaveRoom);
    connect(failButton, &QPushButton::clicked, this, &HostControlWindow::failJoin);
    connect(memberJoinsButton, &QPushButton::clicked, this, &HostControlWindow::memberJoins);
    connect(memberLeavesButton, &QPushButton::clicked, this, &HostControlWindow::memberLeaves);
    connect(speakButton, &QPushButton::clicked, this, &HostControlWindow::toggleSpeaking);
    connect(unnamedJoinsButton, &QPushButton::clicked, this, &HostControlWindow::unnamedMemberJoins);
    connect(nameArrivesButton, &QPushButton::clicked, this, &HostControlWindow::nameArrives);
    connect(live, &QCheckBox::toggled, this, &HostControlWindow::setLive);
    // The member buttons follow the selection at once instead of waiting for the next refresh. A
    // room row has no member role, so selecting it disables them.
    connect(rooms, &QTreeWidget::itemSelectionChanged, this, [this] {
        memberLeavesButton->setEnabled(selectedMember() != 0);
        speakButton->setEnabled(selectedMember() != 0);
    });

    // The player joins and leaves in the game too, and a live room changes by itself.
    refreshTimer = new QTimer(this);
    // refresh runs on each timer tick. It also runs once at the end of construction, so the tree
    // and buttons are filled before the window is first shown.
    connect(refreshTimer, &QTimer::timeout, this, &HostControlWindow::refresh);
    refreshTimer->start(kRefreshMs);
    live->setChecked(world.isLive());
    refresh();
}

void HostControlWindow::placeBeside(const QRect& gameFrame, const QSize& screen)
{
    // The width used for placement is the preferred size, but never less than the minimum size.
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    // Where there is no room beside the game, at the screen's left edge: the panel sits at
    // the game's right edge.
    int x = 0;
    // QRect::right() is left + width - 1, hence the +1. Example: game 0..1279 on a 1920-wide
    // screen with a 400-wide panel gives 1280 + 400 <= 1920, so x = 1280. If the game spans
    // 0..1919, neither side fits, since left 0 < 400, so x stays 0.
    if (gameFrame.right() + 1 + size.width() <= screen.width())
        x = gameFrame.right() + 1;
    else if (gameFrame.left() >= size.width())
        x = gameFrame.left() - size.width();
    // y follows the game's top but is pulled up so the bottom stays on screen, then clamped at 0.
    // Example: top 900, screen height 1080, panel height 300 gives min(900, 780) = 780.
    move(x, std::max(0, std::min(gameFrame.top(), screen.height() - size.height())));
}

// A late-arrived name wins first. Ids from kFirstUnnamed on show as nameless. Any other id falls
// back to the cast names in DemoWorld.
QString HostControlWindow::nameOf(uint64_t userId) const
{
    if (arrivedNames.contains(userId))
        return arrivedNames.value(userId);
    if (userId >= kFirstUnnamed)
        return QStringLiteral("(no name yet, %1)").arg(userId);
    return DemoWorld::nameOf(userId);
}

void HostControlWindow::refresh()
{
    // The selection is saved by id before clear(), because clear() deletes every item. It is
    // restored while the rows are rebuilt.
    const uint32_t selectedRoomId = selectedRoom();
    const uint64_t selectedMemberId = selectedMember();
    // The first part of currentRoom is the room id; 0 means the player is in no room, and every
    // check below relies on that.
    const uint32_t current = static_cast<uint32_t>(roomWorld().currentRoom().first);

    rooms->clear();
    // Only DemoWorld's room ids are listed. Any room the service cannot describe is skipped.
    for (const uint32_t roomId : DemoWorld::roomIds()) {
        Data::MurmoRoomInfo info;
        if (!roomWorld().roomInfo({roomId, 0}, info))
            continue;
        auto* roomItem = new QTreeWidgetItem(rooms, {QString::fromStdString(info.name),
                                                     roomId == current ? QStringLiteral("you are here") : QString()});
        roomItem->setData(0, kRoomRole, roomId);
        for (const uint64_t member : roomWorld().roomMembers(roomId)) {
            // The local player is not listed as a member; the room label and the "you are here"
            // mark show where they are.
            if (member == DemoWorld::kLocalUser)
                continue;
            // The speaking set is keyed by member only. The mark is therefore limited to rows of
            // the player's room.
            auto* memberItem = new QTreeWidgetItem(roomItem, {nameOf(member), speaking.contains(member) && roomId == current
                                                                                  ? QStringLiteral("speaking")
                                                                                  : QString()});
            memberItem->setData(0, kRoomRole, roomId);
            memberItem->setData(0, kMemberRole, QVariant::fromValue<qulonglong>(member));
            if (member == selectedMemberId)
                memberItem->setSelected(true);
        }
        roomItem->setExpanded(true);
        // A room row is reselected only when no member was selected; otherwise the member's row
        // carries the selection.
        if (selectedMemberId == 0 && roomId == selectedRoomId)
            roomItem->setSelected(true);
    }

    QString currentName;
    Data::MurmoRoomInfo info;
    // An empty room name counts as no room for the label.
    if (current != 0 && roomWorld().roomInfo({current, 0}, info))
        currentName = QString::fromStdString(info.name);
    roomLabel->setText(currentName.isEmpty() ? QStringLiteral("%1 is in no room").arg(DemoWorld::localName())
                                             : QStringLiteral("%1 is in %2").arg(DemoWorld::localName(), currentName));

    // Those of the cast who could join the player's room now.
    const std::vector<uint64_t> present = current != 0 ? roomWorld().roomMembers(current) : std::vector<uint64_t>();
    // The candidate list is rebuilt on each refresh from the cast members not already in the
    // player's room. The earlier choice is kept by id if it is still offered, and otherwise the
    // box's first entry stays current. With no room, every cast member is listed, but the Joins
    // button is disabled.
    const qulonglong chosen = newMember->currentData().toULongLong();
    newMember->clear();
    for (const uint64_t candidate : DemoWorld::castIds())
        if (std::find(present.begin(), present.end(), candidate) == present.end())
            newMember->addItem(DemoWorld::nameOf(candidate), QVariant::fromValue<qulonglong>(candidate));
    const int again = newMember->findData(QVariant::fromValue<qulonglong>(chosen));
    if (again >= 0)
        newMember->setCurrentIndex(again);

    // Button states are derived from the state just rebuilt. Name arrives is enabled only while a
    // nameless member is waiting for a name.
    leaveButton->setEnabled(current != 0);
    memberJoinsButton->setEnabled(current != 0 && newMember->count() > 0);
    unnamedJoinsButton->setEnabled(current != 0);
    nameArrivesButton->setEnabled(waitingForName != 0);
    memberLeavesButton->setEnabled(selectedMember() != 0);
    speakButton->setEnabled(selectedMember() != 0);
}

// The first selected item decides. With nothing selected, or an item without the role, the result
// is 0.
uint32_t HostControlWindow::selectedRoom() const
{
    const QList<QTreeWidgetItem*> selected = rooms ? rooms->selectedItems() : QList<QTreeWidgetItem*>();
    return selected.isEmpty() ? 0 : selected.front()->data(0, kRoomRole).toUInt();
}

uint64_t HostControlWindow::selectedMember() const
{
    const QList<QTreeWidgetItem*> selected = rooms ? rooms->selectedItems() : QList<QTreeWidgetItem*>();
    // Member rows also carry their room id, so selectedRoom called with a member row selected
    // gives that member's room.
    return selected.isEmpty() ? 0 : selected.front()->data(0, kMemberRole).toULongLong();
}

// Every action reports through say. The status text and the refreshed tree therefore always appear
// together.
void HostControlWindow::say(const QString& text)
{
    status->setText(text);
    refresh();
}

void HostControlWindow::joinSelectedRoom()
{
    const uint32_t roomId = selectedRoom();
    if (roomId == 0) {
        say(QStringLiteral("Select a room to join."));
        return;
    }
    // Speaking marks belong to the room being left, so they are dropped before the join is
    // attempted, whether or not it succeeds.
    speaking.clear();
    say(roomWorld().enterAsLocalUser(roomId) ? QStringLiteral("You joined from the host.")
                                             : QStringLiteral("The host could not join that room."));
}

void HostControlWindow::leaveRoom()
{
    speaking.clear();
    // The current room is passed as it is. When the player is in no room, leave returns false and
    // the second message is shown.
    say(roomWorld().leave(roomWorld().currentRoom()) ? QStringLiteral("You left from the host.")
                                                     : QStringLiteral("You are in no room."));
}

void HostControlWindow::failJoin()
{
    // The server answers a join in the host with an error: the overlay shows the search.
    roomWorld().join({kGoneRoom, 0}, std::string(), false);
    // The result of the join is not checked; the message is the same whatever the service answers.
    say(QStringLiteral("A join in the host failed (room not found)."));
}

void HostControlWindow::memberJoins()
{
    const uint64_t member = newMember->currentData().toULongLong();
    const uint32_t current = static_cast<uint32_t>(roomWorld().currentRoom().first);
    // The Joins button is disabled in these cases, so this guards against a click that came before
    // the buttons were refreshed.
    if (member == 0 || current == 0)
        return;
    say(roomWorld().memberJoins(current, member) ? QStringLiteral("%1 joined.").arg(nameOf(member))
                                                 : QStringLiteral("%1 could not join.").arg(nameOf(member)));
}

void HostControlWindow::memberLeaves()
{
    const uint64_t member = selectedMember();
    if (member == 0)
        return;
    // The mark is removed even if the leave fails.
    speaking.remove(member);
    say(roomWorld().memberLeaves(selectedRoom(), member) ? QStringLiteral("%1 left.").arg(nameOf(member))
                                                         : QStringLiteral("%1 is not there.").arg(nameOf(member)));
}

void HostControlWindow::toggleSpeaking()
{
    const uint64_t member = selectedMember();
    if (member == 0)
        return;
    // The new state comes from the local set, not from the host. The set changes only after
    // setSpeaking succeeds, so a refusal leaves it as it was.
    const bool starts = !speaking.contains(member);
    // Only members of the player's room are heard; the host reports no others.
    using namespace HostContract::VoiceStatus;
    if (!roomWorld().setSpeaking(member, starts ? kSpeaking : kIdle)) {
        say(QStringLiteral("%1 is not in your room.").arg(nameOf(member)));
        return;
    }
    if (starts)
        speaking.insert(member);
    else
        speaking.remove(member);
    say(QStringLiteral("%1 %2.").arg(nameOf(member), starts ? QStringLiteral("speaks") : QStringLiteral("is silent")));
}

void HostControlWindow::unnamedMemberJoins()
{
    const uint32_t current = static_cast<uint32_t>(roomWorld().currentRoom().first);
    if (current == 0)
        return;
    // The server has no name for this user yet: the overlay asks and waits for it.
    const uint64_t member = nextUnnamed++;
    if (!roomWorld().memberJoins(current, member)) {
        say(QStringLiteral("The member could not join."));
        return;
    }
    // Only the latest nameless member is remembered. An earlier one that is still waiting can no
    // longer be named from here.
    waitingForName = member;
    say(QStringLiteral("A member joined whose name has not arrived yet."));
}

void HostControlWindow::nameArrives()
{
    if (waitingForName == 0)
        return;
    // A blank or whitespace-only entry falls back to "Lina".
    const QString name = lateName->text().trimmed().isEmpty() ? QStringLiteral("Lina") : lateName->text().trimmed();
    // A request waiting for the name is answered now.
    ZynHost::HostWorld::instance().users().addUser(waitingForName, name.toStdString(), false);
    arrivedNames.insert(waitingForName, name);
    waitingForName = 0;
    say(QStringLiteral("The name %1 arrived.").arg(name));
}

void HostControlWindow::setLive(bool on)
{
    // The checkbox only starts or stops DemoWorld's live room. The room changes it makes reach
    // this window through the timer's refresh.
    if (on)
        world.startLiveRoom();
    else
        world.stopLiveRoom();
}

} // namespace DemoHost
