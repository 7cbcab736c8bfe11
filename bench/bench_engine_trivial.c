/* The engine the call benchmark calls: answers every code at once with a short text. */
#include <stdint.h>
#include <string.h>

__attribute__((visibility("default"))) int32_t zqRecoEngine(int32_t code, void *data, int32_t size, void *msg)
{
    (void)code;
    if (size >= 3)
        memcpy(data, "ok", 3);
    ((char *)msg)[0] = 0;
    return 0;
}
