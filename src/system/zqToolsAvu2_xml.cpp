#include "system/zqToolsAvu2.h"

#include "system/zqXML.h"

QString TzqTools::PrepareXMLStringW(const QString &Data, bool ApplyNotationReplacements)
{
    return TzqXMLTools::PrepareString(Data, ApplyNotationReplacements, false);
}
