// The document XML of a record with 200 fields and 50 blob references, written
// and read back, against a plain libxml2 parse and serialisation of the same text.
#include "BenchTiming.h"
#include "LibXml2RoundTrip.h"

#include "queue/zqQueueManager.h"

#include <iostream>

using namespace zq;
using namespace zq::rtl;

namespace {

// Builds a record with 200 fields and 50 blob entries. InitQueueRecord has to come first, because
// the blob references below are made from doc.Id.
TDocumentQueueRecord sampleRecord()
{
    TDocumentQueueRecord doc;
    InitQueueRecord(doc);
    for (int i = 0; i < 200; ++i) {
        TRelRect zone;
        zone.Left = 10 + i;
        zone.Top = 20;
        zone.Width = 300;
        zone.Height = 40;
        // Confidence is 87.5 for fields 0, 3, 6 and so on and 100 for the others, while the last
        // argument runs through 1 to 4. The markup characters in the value make escaping part of
        // the work.
        const qint32 f =
            SetQueueMetaField(doc, QStringLiteral("Field%1").arg(i), QStringLiteral("EXT_%1").arg(i),
                              Variant(QStringLiteral("value %1 with some text & <markup>").arg(i)), varOleStr,
                              false, i % 3 == 0 ? 87.5 : 100, zone, 1 + i % 4);
        // Every tenth field, 20 in all, also carries one alternative value, so that nested entries
        // are written and read too.
        if (i % 10 == 0) {
            TzqAlternativeValue alt;
            alt.VarValue = Variant(QStringLiteral("other %1").arg(i));
            alt.VarType = varOleStr;
            alt.Confidence = 40;
            // The value returned by SetQueueMetaField is the index of the field in MetaData.
            doc.MetaData[f].Alternatives.append(alt);
        }
    }
    for (int i = 0; i < 50; ++i) {
        TzqBlob blob;
        blob.Id = QByteArray("B") + QByteArray::number(i);
        blob.BlobName = QStringLiteral("page%1.tif").arg(i);
        blob.MimeType = QStringLiteral("image/tiff");
        blob.Extension = QStringLiteral(".tif");
        blob.BlobSize = 100000 + i;
        // The reference is the document id, a dash and a number counted from 1, while Id counts
        // from 0: blob "B0" gets the ending "-1" and "B49" the ending "-50".
        blob.BlobRefId = doc.Id.toByteArray() + '-' + QByteArray::number(i + 1);
        blob.PageCount = 1;
        doc.Blobs.append(blob);
    }
    return doc;
}

// One instance serves all calls, so its construction does not count in each round trip.
TzqQueueTools &tools()
{
    static TzqQueueTools instance;
    return instance;
}

// The record is written once and the text kept, so that all readers and libxml2 work on identical
// bytes.
const QByteArray &sampleXml()
{
    static const QByteArray text = [] {
        TDocumentQueueRecord doc = sampleRecord();
        QByteArray xml;
        tools().CreateDocumentXML(doc, xml, true);
        return xml;
    }();
    return text;
}

void ourRoundTrip(const QByteArray &text)
{
    TDocumentQueueRecord doc;
    // Loads from a copy, so the shared sample stays unchanged whatever the loader does with its
    // argument. QByteArray shares its data until one side writes, so the copy itself is cheap.
    QByteArray in = text;
    tools().LoadDocumentXML(doc, in, false, false, false);
    QByteArray out;
    tools().CreateDocumentXML(doc, out, true);
    benchmark::DoNotOptimize(out);
}

void BM_DocumentXmlReadAndWrite(benchmark::State &state)
{
    for (auto _ : state)
        ourRoundTrip(sampleXml());
    state.SetBytesProcessed(state.iterations() * sampleXml().size());
}
BENCHMARK(BM_DocumentXmlReadAndWrite)->Unit(benchmark::kMicrosecond);

void BM_DocumentXmlWrite(benchmark::State &state)
{
    // Built before the loop, so that only the writing is timed.
    TDocumentQueueRecord doc = sampleRecord();
    for (auto _ : state) {
        QByteArray out;
        tools().CreateDocumentXML(doc, out, true);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_DocumentXmlWrite)->Unit(benchmark::kMicrosecond);

void BM_DocumentXmlRead(benchmark::State &state)
{
    for (auto _ : state) {
        // A new record for each iteration, so that fields and blobs from the previous read cannot
        // pile up.
        TDocumentQueueRecord doc;
        QByteArray in = sampleXml();
        benchmark::DoNotOptimize(tools().LoadDocumentXML(doc, in, false, false, false));
    }
}
BENCHMARK(BM_DocumentXmlRead)->Unit(benchmark::kMicrosecond);

void BM_LibXml2ParseAndSave(benchmark::State &state)
{
    for (auto _ : state)
        bench::libXml2RoundTrip(sampleXml());
    state.SetBytesProcessed(state.iterations() * sampleXml().size());
}
BENCHMARK(BM_LibXml2ParseAndSave)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    bench::keepAllocatorSteady();
    if (!bench::runRegisteredBenchmarks(argc, argv))
        return 1;
    const QByteArray &text = sampleXml();
    // The text must survive a round trip before its speed means anything.
    TDocumentQueueRecord doc;
    QByteArray in = text, out;
    // The order matters: the load fills doc, the writer turns it into out, and only then can out
    // be compared with the text. A failure at one step skips the rest.
    if (!tools().LoadDocumentXML(doc, in, false, false, false) ||
        !tools().CreateDocumentXML(doc, out, true) || out != text) {
        std::cerr << "document xml did not round-trip\n";
        return 1;
    }
    std::cout << "size: " << text.size() << " bytes\n";
    // Reading plus writing on our side, divided by parse plus save in libxml2.
    std::cout << "ratio DocumentXml/libxml2: "
              << bench::bestRatio([&] { ourRoundTrip(text); }, [&] { bench::libXml2RoundTrip(text); })
              << "\n";
    return 0;
}
