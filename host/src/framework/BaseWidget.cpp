// BaseWidget: a widget whose content comes from a Designer layout in the host's resources.
#include "host/UiBase.h"

#include "HostUiLoader.h"
#include "host/Logger.h"

#include <QFile>

BaseWidget::BaseWidget(QWidget* parent) : QWidget(parent) {}

BaseWidget::~BaseWidget() = default;

bool BaseWidget::setupUi(const QString& uiFile)
{
    QString relative = uiFile;
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString path = QStringLiteral(":/ui/") + relative;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Logger::LogA(3, "BaseWidget", "ui_file_missing|file=%s", path.toUtf8().constData());
        return false;
    }
    ZynHost::HostUiLoader loader(this);
    // The loader sets the form's geometry on this widget; keep the position we had.
    const QPoint position = pos();
    QWidget* form = loader.load(&file, nullptr);
    if (form != this) {
        Logger::LogA(3, "BaseWidget", "ui_load_failed|file=%s, error=%s", path.toUtf8().constData(),
                     loader.errorString().toUtf8().constData());
        delete form;  // a layout whose top level was not ours (or nothing at all)
        return false;
    }
    move(position);
    return true;
}
