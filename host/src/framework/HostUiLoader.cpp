#include "HostUiLoader.h"

#include "host/UiBase.h"

namespace ZynHost {

HostUiLoader::HostUiLoader(QWidget* target) : target(target) {}

QWidget* HostUiLoader::createWidget(const QString& className, QWidget* parent, const QString& name)
{
    // The first widget without a parent is the layout's top level: hand out the target
    // so the form is built into it rather than into a new widget.
    if (!parent && !targetUsed && target) {
        targetUsed = true;
        target->setObjectName(name);
        return target;
    }
    if (className == QLatin1String("AutoElideLabel")) {
        auto* label = new AutoElideLabel(parent);
        label->setObjectName(name);
        return label;
    }
    return QUiLoader::createWidget(className, parent, name);
}

} // namespace ZynHost
