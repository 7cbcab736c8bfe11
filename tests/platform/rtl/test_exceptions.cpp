/*
 * Throws a derived error and catches it by its base, to show that the class name and message
 * survive and that what() joins them as "ClassName: Message".
 */
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

using namespace zq::rtl;

namespace zq {
namespace {

TEST(Exceptions, KeepClassNameAndMessageAcrossCatchByBase)
{
    try {
        throw EStringListError(QStringLiteral("Listenindex überschreitet das Maximum (3)"));
    } catch (const Exception &e) {
        EXPECT_EQ(e.ClassName(), QStringLiteral("EStringListError"));
        EXPECT_EQ(e.Message, QStringLiteral("Listenindex überschreitet das Maximum (3)"));
        EXPECT_STREQ(e.what(), "EStringListError: Listenindex überschreitet das Maximum (3)");
    }
    EXPECT_THROW(throw EConvertError(QStringLiteral("x")), Exception);
}

} // namespace
} // namespace zq
