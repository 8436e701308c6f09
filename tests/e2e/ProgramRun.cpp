/*
 * Reads a file whole through QFile, giving an empty array when opening fails.
 */
#include "ProgramRun.h"

#include <QFile>

namespace E2e {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace E2e
