// Default main of every test executable: a core application so that event loops,
// timers and queued calls work. A suite that needs widgets brings its own main.
#include "support/TestMain.h"

#include <QtCore/QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    zq::test::InitTests(argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
