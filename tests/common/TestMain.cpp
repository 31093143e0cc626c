// One main for every test program: a headless QApplication (widgets and
// pictures need one), the watch over unanswered boxes, then GoogleTest.
#include "common/ModalWatch.h"

#include <QApplication>
#include <QFontDatabase>
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A change of records while a drawing thread reads them ends the
    // program at once instead of now and then.
    qputenv("VORANT_CHECK_DRAWING_THREADS", "1");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // QApplication takes the locale from the environment; do it explicitly
    // too, so the German-locale run really writes decimal commas in printf.
    std::setlocale(LC_ALL, "");
    // Fonts are read before any test limits a child's memory: fontconfig
    // that cannot map its caches under such a limit reads the font folders
    // again, finds no font it can load, and writes those empty caches over
    // the machine's good ones, which every later program then believes.
    QFontDatabase::families();
    vortest::StartModalWatch();
    return RUN_ALL_TESTS();
}
