// Companion of a line edit: keeps its own text and insertion index, edits them from the
// game's key messages while focused and shows the text in the target.
#pragma once

#include "BaseInteractiveWidget.h"

#include <QString>

class QLineEdit;

namespace ZynOverlay {

class InteractiveLineEdit : public BaseInteractiveWidget {
    Q_OBJECT

public:
    InteractiveLineEdit(QLineEdit* lineEdit, QWidget* parentWindow);
    ~InteractiveLineEdit() override;

    bool handleMouseEvent(const InteractiveMouseEvent& event) override;
    bool handleKeyEvent(const InteractiveKeyEvent& event) override;
    void handleFocusChange(bool focused) override;

    // The edited text: read this, not the target, which only shows it.
    QString getText() const { return text; }
    // Replaces the text and puts the insertion index at its end.
    void setText(const QString& newText);
    int getCursorPosition() const { return cursorPosition; }

signals:
    void enterKeyPressed();
    void focusChanged(bool isFocused);

private slots:
    void updateText();

private:
    int32_t cursorPosition = 0;
    QString text;
    QLineEdit* lineEdit;
    bool focused = false;
};

} // namespace ZynOverlay
