// Icons, thumbnails and painting need a GUI application (offscreen in tests).
#include "support/TestMain.h"

#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    zq::test::InitTests(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
