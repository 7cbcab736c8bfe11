#pragma once

// The system's additions to the data access classes: the data set class every store creates
// for its queries, and byte strings put into command parameters through a stream.
#include "platform/db/Database.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace zq {

// Behaves exactly like its base; stores create it so that one class serves every query.
class TzqADODataSet : public db::TADODataSet
{
public:
    using db::TADODataSet::TADODataSet;

protected:
    void InitFieldDefs() override;
};

class TzqADO
{
public:
    // Loads the bytes of Value (zero bytes included, unchanged) into the command's parameter
    // named Param. An unknown name raises EDatabaseError ("Parameter 'X' not found").
    static void SetADOParamValueByStream(db::TADOCommand &ADOCommand, const QString &Param,
                                         QByteArray &Value);
};

} // namespace zq
