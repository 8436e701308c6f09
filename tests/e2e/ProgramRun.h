// What the tests that run the demo host or zynoverlay-run as programs share: reading a
// file of /proc. (A window is closed as by a window manager with
// DemoHost::GameSession::sendCloseRequest.)
#pragma once

#include <QByteArray>
#include <QString>

namespace E2e {

// The whole file; empty when it cannot be read (a process that has just gone).
QByteArray readAll(const QString& path);

} // namespace E2e
