// A QUiLoader that builds a layout into an existing widget and knows the host's own
// widget classes (AutoElideLabel).
#pragma once

#include <QUiLoader>

namespace ZynHost {

class HostUiLoader : public QUiLoader {
public:
    // `target` receives the layout's top-level widget: its properties, children and layout.
    explicit HostUiLoader(QWidget* target);

    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override;

private:
    QWidget* target;
    bool targetUsed = false;
};

} // namespace ZynHost
