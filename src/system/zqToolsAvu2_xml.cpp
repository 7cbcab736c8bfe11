/*
 * Hands text to TzqXMLTools for use in XML, with the last option fixed to False.
 */
#include "system/zqToolsAvu2.h"

#include "system/zqXML.h"

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {

QString TzqTools::PrepareXMLStringW(const QString &Data, bool ApplyNotationReplacements)
{
    return TzqXMLTools::PrepareString(Data, ApplyNotationReplacements, false);
}

} // namespace zq
