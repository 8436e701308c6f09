// Style sheets by key from the host's resources (":/styles/<key>.qss").
#include "host/UiBase.h"

#include <QFile>

QString getStyleString(const QString& styleKey)
{
    if (styleKey.isEmpty())
        return {};
    QFile file(QStringLiteral(":/styles/%1.qss").arg(styleKey));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
