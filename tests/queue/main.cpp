// The queue tests' main: with "--queue-killed-writer" a writer that dies before its commit, else
// the test runner.
#include "support/TestMain.h"

#include <QtCore/QCoreApplication>
#include <gtest/gtest.h>

#include <cstring>

namespace zq::test {
int runKilledQueueWriter();
} // namespace zq::test

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--queue-killed-writer") == 0) {
        QCoreApplication app(argc, argv);
        return zq::test::runKilledQueueWriter();
    }
    zq::test::InitTests(argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
