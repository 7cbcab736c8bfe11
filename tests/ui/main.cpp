// Widgets need a widget application: offscreen, with a pinned font so that sizes and pixels
// do not follow the machine's fonts.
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
