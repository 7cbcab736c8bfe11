#include "system/zqADO.h"

#include <QtCore/QBuffer>

using namespace zq::rtl;
using namespace zq::db;

namespace zq {

void TzqADODataSet::InitFieldDefs()
{
    TADODataSet::InitFieldDefs();
}

void TzqADO::SetADOParamValueByStream(TADOCommand &ADOCommand, const QString &Param, QByteArray &Value)
{
    // Look the parameter up first: an unknown name fails before anything is read.
    db::Parameter &parameter = ADOCommand.GetParameters().ParamByName(Param);
    QBuffer stream;
    stream.setData(Value);
    stream.open(QIODevice::ReadOnly);
    stream.seek(0);
    parameter.LoadFromStream(stream, db::ftString);
}

} // namespace zq
