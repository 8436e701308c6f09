// Typing into a line edit with the game's keyboard: printable WM_CHARs insert, the
// key-downs of Backspace, Delete, Home, End and the arrows edit and move the index.
#include "InteractiveLineEdit.h"

#include "PluginLog.h"
#include "UiThread.h"

#include <QChar>
#include <QLineEdit>

namespace ZynOverlay {

InteractiveLineEdit::InteractiveLineEdit(QLineEdit* lineEdit, QWidget* parentWindow)
    : BaseInteractiveWidget(lineEdit, parentWindow), lineEdit(lineEdit)
{
}

InteractiveLineEdit::~InteractiveLineEdit()
{
    ZYN_LOG_EVENT(1, L"interactive_line_edit_destroyed|p=%llu",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
}

bool InteractiveLineEdit::handleMouseEvent(const InteractiveMouseEvent& event)
{
    // Consuming the press is what makes the Dispatcher give this widget the focus.
    return event.type == Press || event.type == Release || event.type == Move;
}

void InteractiveLineEdit::handleFocusChange(bool isFocused)
{
    if (isFocused == focused)
        return;
    focused = isFocused;
    emit focusChanged(focused);
}

bool InteractiveLineEdit::handleKeyEvent(const InteractiveKeyEvent& event)
{
    if (event.message == WM_CHAR) {
        // One UTF-16 code unit: surrogate halves are not printable and are not inserted.
        const QChar c(static_cast<ushort>(event.wParam & 0xFFFF));
        if (event.wParam <= 0xFFFF && c.isPrint()) {
            text.insert(cursorPosition, c);
            ++cursorPosition;
            updateText();
        } else if (event.wParam == 13) {
            emit enterKeyPressed();
        }
        return true;
    }
    if (event.message != WM_KEYDOWN)
        return true;

    switch (event.wParam) {
    case VK_BACK:
        if (cursorPosition > 0 && cursorPosition <= text.size()) {
            --cursorPosition;
            text.remove(cursorPosition, 1);
            updateText();
        }
        break;
    case VK_DELETE:
        if (!text.isEmpty() && cursorPosition < text.size()) {
            text.remove(cursorPosition, 1);
            updateText();
        }
        break;
    case VK_HOME:
        cursorPosition = 0;
        break;
    case VK_END:
        cursorPosition = text.size();
        break;
    case VK_LEFT:
        if (cursorPosition > 0)
            --cursorPosition;
        break;
    case VK_RIGHT:
        if (cursorPosition < text.size())
            ++cursorPosition;
        break;
    default:
        break;
    }
    return true;
}

void InteractiveLineEdit::setText(const QString& newText)
{
    text = newText;
    cursorPosition = text.size();
    updateText();
}

void InteractiveLineEdit::updateText()
{
    ZYN_UI_THREAD_GUARD(updateText);
    if (lineEdit && lineEdit->text() != text)
        lineEdit->setText(text);
}

} // namespace ZynOverlay
