// The editor program: one main window per user session. A second start
// with a file name hands the file to the running editor and ends.
#include "app/Q6MainForm.h"
#include "app/VorAutomation.h"
#include "app/VorRegistration.h"
#include "foundation/KtProgramInfo.h"
#include "foundation/MemoryReserve.h"
#include "foundation/PainterThreads.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>

#include <cstdio>
#include <exception>

namespace {

const char* const kUsage =
    "Usage: Vorant6 [file]\n"
    "       Vorant6 /regserver | /unregserver\n"
    "\n"
    "Starts the layout editor, or hands the file to the editor that runs\n"
    "already and ends.\n"
    "\n"
    "  file           a layout file to open (CIF, GDS-II, OASIS, DXF, ...)\n"
    "  -automation    start hidden, for a client of the automation service\n"
    "  /regserver     write the automation service file and the desktop entry\n"
    "  /unregserver   remove them\n"
    "  --help         show this text and end\n"
    "  --version      show the version and end\n";

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread allocates.
    FitAllocatorToBound();
    if (const int info = KtProgramInfo(argc, argv, "Vorant6", kUsage); info >= 0)
        return info;
    // "/regserver" and "/unregserver" only write or remove the registration
    // files; no window.
    if (const int reg = VorRegistration::RegistrationSwitch(argc, argv)) {
        QCoreApplication core(argc, argv);
        const bool ok = reg == 1 ? VorRegistration::RegisterAutomationServer(QCoreApplication::applicationFilePath())
                                 : VorRegistration::UnregisterAutomationServer();
        if (!ok)
            std::fprintf(stderr, "Vorant6: %s\n",
                         reg == 1 ? "Registration as automation server failed."
                                  : "Unregistering as automation server failed.");
        return ok ? 0 : 1;
    }
    QApplication app(argc, argv);
    KeepPainterThreads();
    // Held back from the start for the boxes that tell of a failure.
    HoldMemoryReserve();
    QApplication::setApplicationName(QStringLiteral("Vorant 6"));
    QApplication::setOrganizationName(QStringLiteral("Tarnex"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vorant 6"));
    // The windows carry the icon of the desktop entry.
    QSvgRenderer iconPicture(VorRegistration::IconText().toUtf8());
    QIcon icon;
    for (int size : {16, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        iconPicture.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    QApplication::setWindowIcon(icon);

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    const std::string file = TVorantForm::CommandLineFile(arguments);
    if (!file.empty() && TVorantForm::SendToRunningInstance(file))
        return 0;

    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        QApplication::setStyle(fusion);
        QApplication::setPalette(fusion->standardPalette());
    }
    try {
        // Started by an automation client: hidden until the client shows it.
        const bool automation = arguments.contains(QStringLiteral("-automation"));
        TVorantForm form(arguments, automation);
        TVorAutomation automationServer(&form, QDBusConnection::sessionBus());
        automationServer.Start();
        // A hidden editor has no last window whose closing would end it.
        QObject::connect(&form, &TVorantForm::FormClosed, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        return QApplication::exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Vorant6: %s\n", e.what());
        return 1;
    }
}
