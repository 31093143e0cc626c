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
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return value;
}

bool WriteIfChanged(const QString& path, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    return file.commit();
}

bool RemoveIfThere(const QString& path)
{
    return !QFileInfo::exists(path) || QFile::remove(path);
}

} // namespace

namespace VorRegistration {

QString DataHome()
{
    const QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (!home.isEmpty() && QDir::isAbsolutePath(home))
        return home;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString DesktopEntryPath()
{
    return DataHome() + QStringLiteral("/applications/org.tarnex.Vorant6.desktop");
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
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Vorant Layout\n"
                          "Comment=Photomask layout editor\n"
                          "Exec=%1 %f\n"
                          "MimeType=application/x-vorant6-document;\n"
                          "Categories=Graphics;Engineering;\n"
                          "Terminal=false\n"
                          "X-Vorant-Version=6.0\n")
        .arg(EntryValue(ExecArgument(program)));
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
    return QStringLiteral("[D-BUS Service]\n"
                          "Name=org.tarnex.Vorant6\n"
                          "Exec=%1 -automation\n")
        .arg(ExecArgument(program));
}

bool WriteShellRegistration(const QString& program)
{
    const bool entry = WriteIfChanged(DesktopEntryPath(), DesktopEntryText(program));
    const bool mime = WriteIfChanged(MimeTypePath(), MimeTypeText());
    return entry && mime;
}

bool RegisterAutomationServer(const QString& program)
{
    const bool shell = WriteShellRegistration(program);
    return WriteIfChanged(DBusServicePath(), DBusServiceText(program)) && shell;
}

bool UnregisterAutomationServer()
{
    const bool service = RemoveIfThere(DBusServicePath());
    const bool entry = RemoveIfThere(DesktopEntryPath());
    const bool mime = RemoveIfThere(MimeTypePath());
    return service && entry && mime;
}

int RegistrationSwitch(int argc, char* argv[])
{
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
