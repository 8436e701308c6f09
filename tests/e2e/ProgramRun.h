// Pieces the tests that run the demo host or zynoverlay-run as programs share: reading a
// file of /proc, and closing a window the way a window manager's close button does.
#pragma once

#include <QByteArray>
#include <QString>

namespace E2e {

// The whole file; empty when it cannot be read (a process that has just gone).
QByteArray readAll(const QString& path);

// What a window manager's close button sends.
bool sendCloseRequest(unsigned long window);

} // namespace E2e
