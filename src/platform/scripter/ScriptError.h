#pragma once

#include "platform/rtl/Exceptions.h"

#include <QtCore/QString>

namespace zq::scripter {

// What compiling, loading or running a script raises to the host. Line and
// column are 1-based positions in the unit's source (0 when unknown, as for
// stored code). A run-time error keeps the class name of the script exception
// (EConvertError, Exception, ...) and its message apart.
class EScriptError : public rtl::Exception
{
public:
    enum Kind { Compile, Load, Runtime };

    EScriptError(Kind kind, QString message, QString unitName = {}, int line = 0, int column = 0,
                 QString errorClass = {})
        : rtl::Exception(std::move(message)), ErrorKind(kind), UnitName(std::move(unitName)), Line(line),
          Column(column), ErrorClassName(std::move(errorClass))
    {}
    QString ClassName() const override { return QStringLiteral("EScriptError"); }

    // "unit(line,col): message", as a log line shows it.
    QString Text() const;

    Kind ErrorKind;
    QString UnitName;
    int Line;
    int Column;
    QString ErrorClassName;
};

} // namespace zq::scripter
