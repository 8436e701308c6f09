// The host's UI base: widgets built from the host's Designer layouts, eliding labels
// and style sheets by key.
#pragma once

#include "host/HostExport.h"

#include <QLabel>
#include <QString>
#include <QWidget>

// A widget whose content is a Designer layout from the host's UI resources.
class ZYN_HOST_API BaseWidget : public QWidget {
    Q_OBJECT
public:
    explicit BaseWidget(QWidget* parent = nullptr);
    ~BaseWidget() override;

    // Loads a layout named relative to the host's UI resources ("imui\\X.ui") into this
    // widget: its children become this widget's children, findable by object name, and
    // this widget takes the layout's size. False (with a log line) when it cannot load.
    bool setupUi(const QString& uiFile);
};

// A label that elides its text to its width, again on every resize.
class ZYN_HOST_API AutoElideLabel : public QLabel {
    Q_OBJECT
public:
    explicit AutoElideLabel(QWidget* parent = nullptr);
    void setElidableText(const QString& text);
    QString elidableText() const;
    void setTextElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode textElideMode() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshElidedText();
    QString fullText;
    Qt::TextElideMode elideMode = Qt::ElideRight;
};

// The style sheet registered under a style key; empty when the key is unknown.
ZYN_HOST_API QString getStyleString(const QString& styleKey);
