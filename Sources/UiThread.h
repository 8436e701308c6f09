// The UI-thread guard: a guarded operation called on a foreign thread re-posts itself,
// by name, to the same object with a queued connection and returns at once.
//
//   void Foo::onBar(uint64_t id, QString name)
//   {
//       ZYN_UI_THREAD_GUARD(onBar, ZYN_ARG(uint64_t, id), ZYN_ARG(QString, name));
//       ... body, on the UI thread ...
//   }
#pragma once

#include "host/Data.h"
#include "PluginLog.h"
#include "platform/WinTypes.h"

#include <QMetaObject>
#include <QObject>
#include <QMetaType>
#include <QPoint>
#include <QString>

#include <memory>
#include <string>
#include <vector>

// std::vector<uint64_t> and TalkRoomSignature (a std::pair) are known to Qt's meta-type
// system as containers; registering the vector also makes it iterable through QVariant.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::shared_ptr<void>)
Q_DECLARE_METATYPE(MurmoRoomInfoPtr)

namespace ZynOverlay {

// True on the thread that owns the application object (never the receiver's own thread).
bool isOnUiThread();

// Registers every argument type name the plugin's guarded operations use that is not
// tied to one of its classes. Idempotent; called before the first queued call.
void registerPluginMetaTypes();

// Moves `object` (with its whole parent tree) to the UI thread when the calling thread
// owns it; does nothing otherwise. Guarded objects made on a worker thread need this,
// or their queued calls would wait for that worker's event loop.
void moveToUiThreadIfOwned(QObject* object);

} // namespace ZynOverlay

// A queued argument whose type name is registered (once per call site) under exactly the
// name written here, which must be the name in the slot's signature. The QArgument is
// built in the caller's own expression: it points at `value`, and a value converted to
// Type (or computed on the spot) must live until invokeMethod has copied it.
#define ZYN_ARG(Type, value)                                                                   \
    QArgument<Type>([]() -> const char* {                                                      \
        static const int zynRegisteredTypeId = qRegisterMetaType<Type>(#Type);                 \
        (void)zynRegisteredTypeId;                                                             \
        return #Type;                                                                          \
    }(),                                                                                       \
                    value)

// Queued calls go to the receiver's thread, so an object made on a worker thread is first
// moved to the UI thread (possible only from the thread that owns it).
#define ZYN_UI_THREAD_GUARD(method, ...)                                                       \
    do {                                                                                       \
        if (!::ZynOverlay::isOnUiThread()) {                                                   \
            ::ZynOverlay::registerPluginMetaTypes();                                           \
            ::ZynOverlay::moveToUiThreadIfOwned(this);                                         \
            if (!QMetaObject::invokeMethod(this, #method, Qt::QueuedConnection, ##__VA_ARGS__)) \
                ZYN_VERIFY_FAILED(L"Failed to invoke UI Method");                              \
            return;                                                                            \
        }                                                                                      \
    } while (0)
