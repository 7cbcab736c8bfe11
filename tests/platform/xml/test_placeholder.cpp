/*
 * Holds one test that always succeeds, so a pass shows no more than that the test program links
 * and starts.
 */
#include <gtest/gtest.h>
TEST(Library, Links) { SUCCEED(); }
