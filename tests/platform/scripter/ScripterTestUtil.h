#pragma once

#include "platform/scripter/Scripter.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq::test {

// Runs the main block of a Pascal script; gives what it wrote (lines joined by
// "\n"), or "error: <class>: <message>" for an error that left the script.
inline QString runScript(scripter::Engine &engine, const QString &source)
{
    QStringList out;
    engine.SetOutput([&out](const QString &line) { out << line; });
    try {
        engine.SetSourceCode(source);
        engine.Execute();
    } catch (const scripter::EScriptError &e) {
        out << QStringLiteral("error: ") +
                   (e.ErrorKind == scripter::EScriptError::Compile ? QStringLiteral("compile")
                                                                   : e.ErrorClassName) +
                   QStringLiteral(": ") + e.Message;
    }
    return out.join(u'\n');
}

inline QString runScript(const QString &source)
{
    scripter::Engine engine;
    return runScript(engine, source);
}

} // namespace zq::test
