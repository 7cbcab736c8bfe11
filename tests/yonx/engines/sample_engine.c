/* A sample engine library for the engine manager's tests. One source, built into several libraries
 * whose compile definitions choose the kind, the entry names and the faults:
 *   KIND            1 recognition, 2 zone recognition, 3 user exit, 4 export service
 *   ENTRY_A/ENTRY_W the 8-bit and wide entry names it exports (either may be left out)
 *   STDCALL_MARKER  a further exported name (the stdcall marker, in any spelling)
 *   VERSION_TEXT, IFACE_TEXT  the answers to 105 and 101; FAIL_VERSION makes 105 fail
 *   FAIL_INIT       100 fails;  CRASH_ON=<code> crashes on that code (how: the call's text);
 *   HANG_ON=<code>  never returns from that code.
 * The configuration (110) holds "key=value;" pairs for the job: count (the answer to 410), delete
 * (550), fail (a code that returns 7), failmsg (its message).
 * The message buffer is written only when there is something to say.
 * Code 999 gives and clears the log of every call ("code:text" lines), 998 the call's Size and the
 * input's length, 997 the process id. */

#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef VERSION_TEXT
#define VERSION_TEXT "1.0"
#endif
#ifndef IFACE_TEXT
#define IFACE_TEXT "1"
#endif

enum { MAX_TEXT = 200000, MAX_LOG = 60000, MAX_PAIRS = 32 };

static char logText[MAX_LOG];
static char config[1024];
static char names[MAX_PAIRS][128];
static char values[MAX_PAIRS][128];
static int pairCount;
static uint16_t input[MAX_TEXT];
static uint16_t output[MAX_TEXT];

/* The call buffer's text as 16-bit units, whatever its width; 8-bit bytes keep their value. */
static int readText(const void *data, int32_t size, int wide)
{
    int n = 0;
    if (wide) {
        const uint16_t *units = data;
        while (n < MAX_TEXT - 1 && n * 2 + 1 < size && units[n])
            input[n] = units[n], ++n;
    } else {
        const unsigned char *bytes = data;
        while (n < MAX_TEXT - 1 && n < size && bytes[n])
            input[n] = bytes[n], ++n;
    }
    input[n] = 0;
    return n;
}

static void writeText(void *data, int32_t size, int wide, const uint16_t *text, int n)
{
    if (wide) {
        uint16_t *units = data;
        if (n > size / 2 - 1)
            n = size / 2 - 1;
        memcpy(units, text, (size_t)n * 2);
        units[n] = 0;
    } else {
        unsigned char *bytes = data;
        if (n > size - 1)
            n = size - 1;
        for (int i = 0; i < n; ++i)
            bytes[i] = (unsigned char)text[i];
        bytes[n] = 0;
    }
}

static void writeAscii(void *data, int32_t size, int wide, const char *text)
{
    int n = 0;
    while (text[n] && n < MAX_TEXT)
        output[n] = (unsigned char)text[n], ++n;
    writeText(data, size, wide, output, n);
}

static void toAscii(const uint16_t *text, char *out, size_t room)
{
    size_t i = 0;
    for (; text[i] && i + 1 < room; ++i)
        out[i] = text[i] < 128 ? (char)text[i] : '?';
    out[i] = 0;
}

static void logCall(int32_t code, int n)
{
    char line[200];
    char text[160];
    toAscii(input, text, sizeof text);
    snprintf(line, sizeof line, "%d:%s%s\n", code, text, n >= (int)sizeof text ? "..." : "");
    if (strlen(logText) + strlen(line) < sizeof logText)
        strcat(logText, line);
}

/* A value of the job's configuration, or def. */
static const char *setting(const char *key, const char *def, char *out, size_t room)
{
    size_t keyLength = strlen(key);
    for (const char *p = config; *p;) {
        if (strncmp(p, key, keyLength) == 0 && p[keyLength] == '=') {
            const char *v = p + keyLength + 1;
            size_t i = 0;
            while (v[i] && v[i] != ';' && i + 1 < room)
                out[i] = v[i], ++i;
            out[i] = 0;
            return out;
        }
        const char *next = strchr(p, ';');
        if (!next)
            break;
        p = next + 1;
    }
    return def;
}

static void crash(void)
{
    char how[32];
    toAscii(input, how, sizeof how);
    if (strcmp(how, "abort") == 0)
        abort();
    if (strcmp(how, "exit") == 0)
        _exit(3);
    if (strcmp(how, "divide") == 0) {
        volatile int dividend = 7, zero = 0;
        volatile int quotient = dividend / zero;
        (void)quotient;
        return;
    }
    volatile int *nowhere = 0;
    *nowhere = 1;
}

static int32_t run(int32_t code, void *data, int32_t size, void *msg, int wide)
{
    char buf[1100];
    int n = readText(data, size, wide);
    logCall(code, n);
#ifdef HANG_ON
    if (code == HANG_ON)
        for (;;)
            pause();
#endif
#ifdef CRASH_ON
    if (code == CRASH_ON) {
        crash();
        writeAscii(msg, 100000, wide, "survived");
        return 9;
    }
#endif
    char failCode[16];
    if (atoi(setting("fail", "0", failCode, sizeof failCode)) == code && code != 110) {
        char text[200];
        char fallback[64];
        snprintf(fallback, sizeof fallback, "failed at %d", code);
        writeAscii(msg, 100000, wide, setting("failmsg", fallback, text, sizeof text));
        return 7;
    }
    switch (code) {
    case 100:
#ifdef FAIL_INIT
        writeAscii(msg, 100000, wide, "init refused");
        return 5;
#else
        return 0;
#endif
    case 105:
#ifdef FAIL_VERSION
        writeAscii(msg, 100000, wide, "no version");
        return 3;
#else
        writeAscii(data, size, wide, VERSION_TEXT);
        return 0;
#endif
    case 101:
        writeAscii(data, size, wide, IFACE_TEXT);
        return 0;
    case 110:
        toAscii(input, config, sizeof config);
        if (strstr(config, "fail=110"))
            return 7;
        return 0;
    case 997:
        snprintf(buf, sizeof buf, "%d", (int)getpid());
        writeAscii(data, size, wide, buf);
        return 0;
    case 998:
        snprintf(buf, sizeof buf, "%d:%d", (int)size, n);
        writeAscii(data, size, wide, buf);
        return 0;
    case 999:
        writeAscii(data, size, wide, logText);
        logText[0] = 0;
        return 0;
    }
#if KIND == 1
    if (code == 200) {
        if (n > MAX_TEXT - 3)
            n = MAX_TEXT - 3;
        output[0] = 'R';
        output[1] = ':';
        memcpy(output + 2, input, (size_t)n * 2);
        writeText(data, size, wide, output, n + 2);
        writeAscii(msg, 100000, wide, "recognised");
    }
#elif KIND == 2
    if (code == 300)
        writeAscii(data, size, wide, "2");
    if (code == 310) {
        toAscii(input, buf, 16);
        snprintf(buf, sizeof buf, "%d,20,%d,40,zone%d", 10 + 100 * atoi(buf), 100 + 100 * atoi(buf), atoi(buf));
        writeAscii(data, size, wide, buf);
    }
#elif KIND == 3
    if (code == 200)
        pairCount = 0;
    if (code == 300 && pairCount < MAX_PAIRS) {
        /* name=value; the new value is the old one in capitals, with the field's non-ASCII kept. */
        int eq = 0;
        while (eq < n && input[eq] != '=')
            ++eq;
        input[eq < n ? eq : n] = 0;
        toAscii(input, names[pairCount], sizeof names[pairCount]);
        int k = 0;
        for (int i = eq + 1; i < n && k < 127; ++i, ++k)
            values[pairCount][k] = (char)(input[i] >= 'a' && input[i] <= 'z' ? input[i] - 32 : input[i] < 128 ? input[i] : '?');
        values[pairCount][k] = 0;
        ++pairCount;
    }
    if (code == 410) {
        snprintf(buf, sizeof buf, "%d", pairCount);
        char count[32];
        writeAscii(data, size, wide, setting("count", buf, count, sizeof count));
    }
    if (code == 500) {
        toAscii(input, buf, 128);
        const char *found = "";
        for (int i = 0; i < pairCount; ++i)
            if (strcmp(names[i], buf) == 0)
                found = values[i];
        writeAscii(data, size, wide, found);
    }
#elif KIND == 4
    if (code == 550) {
        char allowed[32];
        writeAscii(data, size, wide, setting("delete", "0", allowed, sizeof allowed));
    }
    if (code == 170) {
        toAscii(input, buf + 2, 1000);
        buf[0] = 'B';
        buf[1] = '[';
        strcat(buf, "]");
        writeAscii(data, size, wide, buf);
    }
#endif
    return 0;
}

#ifdef ENTRY_A
EXPORT int32_t ENTRY_A(int32_t code, void *data, int32_t size, void *msg)
{
    return run(code, data, size, msg, 0);
}
#endif

#ifdef ENTRY_W
EXPORT int32_t ENTRY_W(int32_t code, void *data, int32_t size, void *msg)
{
    return run(code, data, size, msg, 1);
}
#endif

#ifdef STDCALL_MARKER
EXPORT int32_t STDCALL_MARKER = 1;
#endif
