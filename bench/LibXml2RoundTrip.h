#pragma once

// The plain libxml2 side of the XML benchmarks: parse a text and serialise it again, and the
// allocator set-up both sides are timed under.

#include <benchmark/benchmark.h>

#include <QtCore/QByteArray>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <malloc.h>

namespace zq::bench {

inline void libXml2RoundTrip(const QByteArray &text)
{
    xmlDocPtr doc = xmlReadMemory(text.constData(), int(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    xmlChar *out = nullptr;
    int len = 0;
    xmlDocDumpMemoryEnc(doc, &out, &len, "UTF-8");
    benchmark::DoNotOptimize(out);
    xmlFree(out);
    xmlFreeDoc(doc);
}

// Both sides free large blocks on every round; the allocator's giving memory back to the system
// and taking it again would be timed with whichever side happens to free last. Kept out, so the
// comparison is of the work itself.
inline void keepAllocatorSteady()
{
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
}

} // namespace zq::bench
