// Strataview: shows a GDS-II stream file as annotated text, record by record.
#include "tools/strataview/GDSDump.h"
#include "tools/strataview/UnitMain.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <exception>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    try {
        QApplication::setStyle("Fusion");
        QApplication::setPalette(QApplication::style()->standardPalette());
        TFormGDSMain form;
        InstallDumpBoxes(&form);
        form.show();
        const int rc = QApplication::exec();
        SetDumpCallbacks({});
        return rc;
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Strataview", QString::fromUtf8(e.what()));
        return 1;
    }
}
