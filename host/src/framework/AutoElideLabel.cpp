// AutoElideLabel: keeps the full text and shows it elided to the label's current width.
#include "host/UiBase.h"

#include <QFontMetrics>
#include <QResizeEvent>

AutoElideLabel::AutoElideLabel(QWidget* parent) : QLabel(parent)
{
    // The elided text must not push the label wider than its layout gives it.
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Ignored, sizePolicy().verticalPolicy());
}

void AutoElideLabel::setElidableText(const QString& text)
{
    fullText = text;
    refreshElidedText();
}

QString AutoElideLabel::elidableText() const
{
    return fullText;
}

void AutoElideLabel::setTextElideMode(Qt::TextElideMode mode)
{
    elideMode = mode;
    refreshElidedText();
}

Qt::TextElideMode AutoElideLabel::textElideMode() const
{
    return elideMode;
}

void AutoElideLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    refreshElidedText();
}

void AutoElideLabel::refreshElidedText()
{
    const QMargins margins = contentsMargins();
    const int available = width() - margins.left() - margins.right() - 2 * margin();
    setText(fontMetrics().elidedText(fullText, elideMode, qMax(0, available)));
}
