/*
 * Builds the texts of the desktop entry, icon, MIME type and D-Bus service file, and writes them
 * to or removes them from the user's data folder. The path functions hang off DataHome(), so
 * writing and removing agree on the places as long as the environment is the same. The program
 * path passes through the quoting helpers before it enters an Exec line. Both registering and
 * unregistering try every file even after one fails, and report the combined result.
 */
#include "app/VorRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <strings.h>

namespace {

// The program's path as one argument of an Exec line: quoted when it holds
// anything the line would otherwise split or expand.
QString ExecArgument(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool plain = true;
    for (QChar c : program)
        plain = plain && !reserved.contains(c);
    if (plain)
        return program;
    // Inside the double quotes only the quote, backtick, dollar and backslash still need a
    // backslash. For example, /opt/a b$c becomes "/opt/a b\$c", while /opt/abc has already been
    // returned bare.
    QString quoted = QStringLiteral("\"");
    for (QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// A value of a desktop entry: backslashes doubled, line breaks escaped.
QString EntryValue(QString value)
{
    // Backslashes go first; otherwise the one added for a line break would be doubled too. This
    // layer lies on top of ExecArgument(), so a dollar sign that left there as \$ stands in the
    // desktop entry as \\$.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return value;
}

// True means the file now holds the text, whether or not it had to be written. An unchanged file
// is left untouched, which keeps repeated calls at every start cheap.
bool WriteIfChanged(const QString& path, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failed write
    // leaves the old file as it was. commit() also reports an earlier write error, which is why
    // the result of write() isn't checked.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

// A missing file counts as success, so unregistering twice still succeeds.
bool RemoveIfThere(const QString& path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

} // namespace

namespace VorRegistration {

QString DataHome()
{
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    // An unset, empty or relative value falls back to the default under the home directory.
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return home;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString DesktopEntryPath()
{
    return DataHome() + QStringLiteral("/applications/org.tarnex.Vorant6.desktop");
}

QString IconPath()
{
    return DataHome() + QStringLiteral("/icons/hicolor/scalable/apps/org.tarnex.Vorant6.svg");
}

QString MimeTypePath()
{
    return DataHome() + QStringLiteral("/mime/packages/org.tarnex.Vorant6.xml");
}

QString DBusServicePath()
{
    return DataHome() + QStringLiteral("/dbus-1/services/org.tarnex.Vorant6.service");
}

QString DesktopEntryText(const QString& program)
{
    // Only %1 is replaced here; %f stays in the text for the launcher, which puts the opened file
    // there. The Icon value must match the base name in IconPath(), and the MimeType value the
    // type declared in MimeTypeText().
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Vorant Layout\n"
                          "Comment=Photomask layout editor\n"
                          "Exec=%1 %f\n"
                          "Icon=org.tarnex.Vorant6\n"
                          "MimeType=application/x-vorant6-document;\n"
                          "Categories=Graphics;Engineering;\n"
                          "Terminal=false\n"
                          "X-Vorant-Version=6.0\n")
        .arg(EntryValue(ExecArgument(program)));
}

// main() also renders this text for the window icon, so a change shows in both places.
QString IconText()
{
    // Three overlapping layers of a mask layout on a dark plate.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\" "
                          "viewBox=\"0 0 64 64\">\n"
                          "  <rect x=\"2\" y=\"2\" width=\"60\" height=\"60\" rx=\"9\" fill=\"#1d2b3a\"/>\n"
                          "  <path d=\"M12 12h40M12 22h40M12 32h40M12 42h40M12 52h40M12 12v40M22 12v40M32 12v40"
                          "M42 12v40M52 12v40\" stroke=\"#33475c\" stroke-width=\"1\"/>\n"
                          "  <rect x=\"10\" y=\"16\" width=\"30\" height=\"12\" fill=\"#3f8fe0\" "
                          "fill-opacity=\"0.85\"/>\n"
                          "  <path d=\"M30 10h10v44H30z\" fill=\"#e0473f\" fill-opacity=\"0.8\"/>\n"
                          "  <path d=\"M18 36h36v10H28v8H18z\" fill=\"#52c46a\" fill-opacity=\"0.8\"/>\n"
                          "  <rect x=\"2\" y=\"2\" width=\"60\" height=\"60\" rx=\"9\" fill=\"none\" "
                          "stroke=\"#8fa8c0\" stroke-width=\"2\"/>\n"
                          "</svg>\n");
}

QString MimeTypeText()
{
    // No file name pattern: layout files keep their formats' own types.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                          "  <mime-type type=\"application/x-vorant6-document\">\n"
                          "    <comment>Vorant Layout</comment>\n"
                          "  </mime-type>\n"
                          "</mime-info>\n");
}

QString DBusServiceText(const QString& program)
{
    // The -automation argument is what main() looks for to start the editor hidden.
    return QStringLiteral("[D-BUS Service]\n"
                          "Name=org.tarnex.Vorant6\n"
                          "Exec=%1 -automation\n")
        .arg(ExecArgument(program));
}

bool WriteShellRegistration(const QString& program)
{
    // Each result is stored before they are combined, since chaining the calls with && would skip
    // the remaining files after the first failure.
    const bool icon = WriteIfChanged(IconPath(), IconText());
    const bool entry = WriteIfChanged(DesktopEntryPath(), DesktopEntryText(program));
    const bool mime = WriteIfChanged(MimeTypePath(), MimeTypeText());
    return icon && entry && mime;
}

bool RegisterAutomationServer(const QString& program)
{
    const bool shell = WriteShellRegistration(program);
    // The write stands left of && so that the service file is attempted even when the shell
    // registration failed.
    return WriteIfChanged(DBusServicePath(), DBusServiceText(program)) && shell;
}

bool UnregisterAutomationServer()
{
    const bool service = RemoveIfThere(DBusServicePath());
    const bool entry = RemoveIfThere(DesktopEntryPath());
    const bool mime = RemoveIfThere(MimeTypePath());
    const bool icon = RemoveIfThere(IconPath());
    return service && entry && mime && icon;
}

int RegistrationSwitch(int argc, char* argv[])
{
    // The switch must be the sole argument: "/RegServer" alone gives 1, but with a further
    // argument the result is 0 and main() goes on to start the editor.
    if (argc != 2 || !argv[1])
        return 0;
    // Switches in the Windows manner: any case.
    if (strcasecmp(argv[1], "/regserver") == 0)
        return 1;
    if (strcasecmp(argv[1], "/unregserver") == 0)
        return 2;
    return 0;
}

} // namespace VorRegistration
