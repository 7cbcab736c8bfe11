/* A small library for the tests of external routines: scripts that are allowed to call into it
 * reach these functions through their external declarations. Built without the tree's sanitizers,
 * as a library delivered from outside would be. */
#include <stdint.h>

#define ZQTEST_EXPORT __attribute__((visibility("default")))

/* Bytes before the terminating zero. */
ZQTEST_EXPORT int64_t zqtest_length(const char *text)
{
    int64_t n = 0;
    if (!text)
        return -1;
    while (text[n])
        ++n;
    return n;
}

ZQTEST_EXPORT int64_t zqtest_negate(int64_t value)
{
    return -value;
}

ZQTEST_EXPORT double zqtest_half(double value)
{
    return value / 2;
}

ZQTEST_EXPORT int32_t zqtest_add(int32_t a, int32_t b)
{
    return a + b;
}

ZQTEST_EXPORT const char *zqtest_name(void)
{
    return "zqtest native";
}
