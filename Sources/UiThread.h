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

#include <QMetaObject>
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

} // namespace ZynOverlay

// A queued argument whose type name is registered (once per call site) under exactly the
// name written here, which must be the name in the slot's signature.
#define ZYN_ARG(Type, value)                                                                   \
    ([&]() -> QArgument<Type> {                                                                \
        static const int zynRegisteredTypeId = qRegisterMetaType<Type>(#Type);                 \
        (void)zynRegisteredTypeId;                                                             \
        return QArgument<Type>(#Type, value);                                                  \
    }())

#define ZYN_UI_THREAD_GUARD(method, ...)                                                       \
    do {                                                                                       \
        if (!::ZynOverlay::isOnUiThread()) {                                                   \
            ::ZynOverlay::registerPluginMetaTypes();                                           \
            if (!QMetaObject::invokeMethod(this, #method, Qt::QueuedConnection, ##__VA_ARGS__)) \
                ZYN_VERIFY_FAILED(L"Failed to invoke UI Method");                              \
            return;                                                                            \
        }                                                                                      \
    } while (0)
