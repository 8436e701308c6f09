// The UI-thread test of the guard and the argument types its queued calls carry.
#include "UiThread.h"

#include "platform/WinTypes.h"

#include <QCoreApplication>
#include <QThread>

#include <mutex>

namespace ZynOverlay {

bool isOnUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Returns false while no application object exists, so a guarded operation called then is
    // queued instead of running in place.
    return app && QThread::currentThread() == app->thread();
}

void moveToUiThreadIfOwned(QObject* object)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !object)
        return;
    // Only the topmost ancestor is moved, because moveToThread refuses an object that has a
    // parent, and moving the root takes all its children along.
    QObject* root = object;
    while (root->parent())
        root = root->parent();
    QThread* ui = app->thread();
    // Qt allows a move only from the object's current thread, hence the check against the calling
    // thread.
    if (root->thread() != ui && root->thread() == QThread::currentThread())
        root->moveToThread(ui);
}

void registerPluginMetaTypes()
{
    static std::once_flag once;
    // With call_once, threads that make the first call at the same time still register the types
    // only once.
    std::call_once(once, [] {
        qRegisterMetaType<bool>("bool");
        qRegisterMetaType<int>("int");
        qRegisterMetaType<uint32_t>("uint32_t");
        qRegisterMetaType<UINT>("UINT");
        qRegisterMetaType<uint64_t>("uint64_t");
        qRegisterMetaType<DWORD>("DWORD");
        qRegisterMetaType<LPARAM>("LPARAM");
        qRegisterMetaType<QPoint>("QPoint");
        qRegisterMetaType<QString>("QString");
        qRegisterMetaType<std::string>("std::string");
        qRegisterMetaType<std::vector<uint64_t>>("std::vector<uint64_t>");
        qRegisterMetaType<std::shared_ptr<void>>("std::shared_ptr<void>");
        qRegisterMetaType<MurmoRoomInfoPtr>("MurmoRoomInfoPtr");
        qRegisterMetaType<TalkRoomSignature>("TalkRoomSignature");
    });
}

} // namespace ZynOverlay
