// The main window and the start-up under test: a widget application, offscreen unless a test
// asks for a display of its own, with the pinned font.
#include "support/ModifiersReleased.h"
#include "support/TestMain.h"

#include <QtGui/QFont>
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    zq::test::InitTests(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    zq::test::ReleaseModifiersAfterEachCase();
    return RUN_ALL_TESTS();
}
