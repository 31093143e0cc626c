// Rastrel: turns a picture into a CIF file, in its window or, given a
// picture and an output file on the command line, without any window.
#include "tools/rastrel/RastrelSettings.h"
#include "tools/rastrel/UnitMain.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QStyleFactory>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc >= 3) {
        // Batch conversion: no display is needed.
        QCoreApplication app(argc, argv);
        const std::vector<std::string> args(argv + 1, argv + argc);
        std::string errors;
        const int code = rastrel::RunBatch(args, errors);
        std::fputs(errors.c_str(), stderr);
        return code;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    try {
        TMainForm form;
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Rastrel", QString::fromUtf8(e.what()));
        return 1;
    }
}
