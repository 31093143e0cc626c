// Strataview: shows a GDS-II stream file as annotated text, record by record.
#include "tools/strataview/GDSDump.h"
#include "tools/strataview/UnitMain.h"
#include "foundation/KtProgramInfo.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <exception>

int main(int argc, char** argv)
{
    // Runs before QApplication exists, so these options need no display. A result of 0 or more is
    // the exit code; a negative one lets the window start.
    if (const int info = KtProgramInfo(argc, argv, "Strataview",
                                       "Usage: Strataview\n"
                                       "\n"
                                       "Shows a GDS-II stream file as annotated text, record by record;\n"
                                       "the file is chosen in the window.\n"
                                       "\n"
                                       "  --help      show this text and end\n"
                                       "  --version   show the version and end\n");
        info >= 0)
        return info;
    // Created outside the try block so that the message box in the handler still has an
    // application to run in.
    QApplication app(argc, argv);
    try {
        // Set before the form is built, because its constructor takes the button icons from the
        // current style.
        QApplication::setStyle("Fusion");
        QApplication::setPalette(QApplication::style()->standardPalette());
        TFormGDSMain form;
        InstallDumpBoxes(&form);
        form.show();
        const int rc = QApplication::exec();
        // Drops the callbacks while the form they point to still exists.
        SetDumpCallbacks({});
        return rc;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Strataview", QString::fromUtf8(e.what()));
        return 1;
    }
}
