// The client core lends widgets to nothing, but its message box and list helpers are widgets:
// a widget application, offscreen, with the pinned font.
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
