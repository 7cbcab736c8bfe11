// Documents from outside, read once as a tree and once as a stream: both must
// refuse the same documents and report the same nodes for the others.
#include "../tests/support/XmlEventLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zq;
using namespace zq::xml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList tree, stream;
    QString treeError = QStringLiteral("none"), streamError = QStringLiteral("none");
    try {
        tree = test::treeEvents(input);
    } catch (const EXMLDocError &e) {
        treeError = e.Message;
    }
    try {
        stream = test::streamEvents(input);
    } catch (const EXMLDocError &e) {
        streamError = e.Message;
    }
    if (treeError != streamError || tree != stream)
        std::abort();
    return 0;
}
