// The editor's registration with the desktop, for the current user under
// $XDG_DATA_HOME (default ~/.local/share): a desktop entry with the
// program's icon and a MIME type for layout documents, written at every
// start, and the D-Bus service file that lets other programs start the
// editor as automation server.
#pragma once

#include <QString>

namespace VorRegistration {

// The data folder the files go to.
QString DataHome();
QString DesktopEntryPath();
QString MimeTypePath();
// The program's icon, in the icon theme every desktop falls back to.
QString IconPath();
QString DBusServicePath();

// Texts of the three files for the program at `program` (absolute path).
QString DesktopEntryText(const QString& program);
QString MimeTypeText();
// The icon as SVG text.
QString IconText();
QString DBusServiceText(const QString& program);

// Writes the desktop entry, its icon and the MIME type (only what changed); false
// when a file could not be written.
bool WriteShellRegistration(const QString& program);
// Writes the shell registration and the D-Bus service file, or removes all
// of them; false when a file could not be written or removed.
bool RegisterAutomationServer(const QString& program);
bool UnregisterAutomationServer();

// The switch a command line asks for: 1 "/regserver", 2 "/unregserver",
// 0 none.
int RegistrationSwitch(int argc, char* argv[]);

} // namespace VorRegistration
