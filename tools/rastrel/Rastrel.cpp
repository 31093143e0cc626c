// Rastrel: turns a picture into a CIF file, in its window or, given a
// picture and an output file on the command line, without any window.
#include "tools/rastrel/RastrelSettings.h"
#include "tools/rastrel/UnitMain.h"
#include "foundation/KtProgramInfo.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QStyleFactory>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// KtProgramInfo runs before any Qt object exists, and a result of 0 or more ends the program with
// that exit code. argc counts the program name, so a picture and a CIF file give argc 3 and select
// the batch run. A single argument that KtProgramInfo does not answer still opens the window.
int main(int argc, char** argv)
{
    if (const int info = KtProgramInfo(argc, argv, "Rastrel",
                                       "Usage: Rastrel\n"
                                       "       Rastrel picture cif [pixelsize [invert [threshold [maxnodes]]]]\n"
                                       "\n"
                                       "Turns a picture into a CIF file: in its window, or without a window\n"
                                       "when a picture and a CIF file are named.\n"
                                       "\n"
                                       "  pixelsize   size of one pixel in the CIF file\n"
                                       "  invert      1 to swap black and white\n"
                                       "  threshold   0 to 255, the grey level that counts as black\n"
                                       "  maxnodes    polygons of at most this many nodes instead of boxes\n"
                                       "  --help      show this text and end\n"
                                       "  --version   show the version and end\n");
        info >= 0)
        return info;
    if (argc >= 3) {
        // Batch conversion: no display is needed.
        QCoreApplication app(argc, argv);
        // Built after app on purpose to follow its changes: QCoreApplication takes argc by
        // reference and may remove options it recognises. Starting at argv + 1 leaves out the
        // program name, so the picture comes first.
        const std::vector<std::string> args(argv + 1, argv + argc);
        std::string errors;
        const int code = rastrel::RunBatch(args, errors);
        std::fputs(errors.c_str(), stderr);
        return code;
    }
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    try {
        // The form lives inside the try block, so an exception from its constructor is reported
        // too. Unwinding destroys the form first, while app, declared outside, still exists for
        // the message box.
        TMainForm form;
        form.show();
        return app.exec();
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, "Rastrel", QString::fromUtf8(e.what()));
        return 1;
    }
}
