// One main for every test program: a headless QApplication (widgets and
// pictures need one), then GoogleTest.
#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // QApplication takes the locale from the environment; do it explicitly
    // too, so the German-locale run really writes decimal commas in printf.
    std::setlocale(LC_ALL, "");
    return RUN_ALL_TESTS();
}
