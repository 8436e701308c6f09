// Companion of a push button: a consumed press clicks it (toggling a checkable one).
#pragma once

#include "BaseInteractiveWidget.h"

class QAbstractButton;

namespace ZynOverlay {

class InteractiveButton : public BaseInteractiveWidget {
    Q_OBJECT

public:
    InteractiveButton(QAbstractButton* button, QWidget* parentWindow);
    ~InteractiveButton() override;

    bool handleMouseEvent(const InteractiveMouseEvent& event) override;

signals:
    // The button's new checked state; false for a button that is not checkable.
    void buttonClicked(bool isChecked);

private slots:
    void updateButtonUi(bool checked);

private:
    QAbstractButton* button;
};

} // namespace ZynOverlay
