// Documents from outside, read as a tree and written again: the layer's writer
// must give the bytes the XML library's own writer gives for the same tree,
// for the whole document and for every node.
#include "platform/xml/XmlDocument.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace zq::xml;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    XmlDocument doc;
    try {
        doc.loadFromXml(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const EXMLDocError &) {
        return 0;
    }
    for (const bool indent : {false, true}) {
        for (const bool declaration : {true, false}) {
            const XmlDocument::SaveOptions options{.declaration = declaration, .indent = indent};
            if (doc.saveToXml(options) != detail::SaveWithLibrary(doc, options))
                std::abort();
        }
        QList<XmlNode> nodes{doc.node()};
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            nodes.append(nodes.at(i).childNodes());
            if (nodes.at(i).xml(indent) != detail::NodeXmlWithLibrary(nodes.at(i), indent))
                std::abort();
        }
    }
    return 0;
}
