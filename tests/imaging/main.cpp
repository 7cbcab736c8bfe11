// Text stamps and printing need fonts and Qt's print support: a GUI application (offscreen).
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
