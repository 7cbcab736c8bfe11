#pragma once

#include "platform/scripter/Scripter.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq::test {

// Runs the main block of a script (Pascal unless told); gives what it wrote (lines
// joined by "\n"), or "error: <class>: <message>" for an error that left the script.
inline QString runScript(scripter::Engine &engine, const QString &source,
                         scripter::Language language = scripter::Language::Pascal)
{
    QStringList out;
    engine.SetOutput([&out](const QString &line) { out << line; });
    try {
        engine.MainScript().SetScriptLanguage(language);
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

inline QString runScript(const QString &source, scripter::Language language = scripter::Language::Pascal)
{
    scripter::Engine engine;
    return runScript(engine, source, language);
}

} // namespace zq::test
