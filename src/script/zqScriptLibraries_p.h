#pragma once

// Not interface: the families of the common script library, each defined by a source of its own,
// and the helpers they share.

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"
#include "platform/scripter/ScriptLibrary.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace zq {

namespace zqscript_p {

// Registers the functions of one family on the library's global scope.
class CommonDefiner
{
public:
    CommonDefiner(scripter::ClassDef &globals, bool reduced) : m_globals(globals), m_reduced(reduced) {}
    bool Reduced() const { return m_reduced; }
    // A global function; a name an earlier library defined is replaced, not overloaded, so the
    // argument rules are this library's.
    scripter::MemberDef &Fn(const char16_t *name, int argCount, scripter::Routine routine,
                            scripter::ResultKind result);

private:
    scripter::ClassDef &m_globals;
    bool m_reduced;
};

void DefineFileFunctions(CommonDefiner &d);
void DefineRegistryFunctions(CommonDefiner &d);
void DefineHttpFunctions(CommonDefiner &d);
void DefineProcessFunctions(CommonDefiner &d);
void DefineTextFunctions(CommonDefiner &d);
void DefineEncodingFunctions(CommonDefiner &d);
void DefineConversionFunctions(CommonDefiner &d);

// The object a method of a script class was called on; a call on the class itself fails.
template <class T> T &SelfOf(const scripter::Call &c)
{
    T *self = c.Self<T>();
    if (!self)
        throw rtl::EInvalidOperation(QStringLiteral("method called without an object"));
    return *self;
}

// The string list a script passes as argument i; member names the method in the error for nil.
rtl::TStringList &StringListArg(const scripter::Call &c, int i, const char16_t *member);

// A script's message box on the GUI thread through the prompter; 0 when none was shown.
qint32 ShowScriptMessageBox(const QString &text, const QString &caption, qint32 flags);

} // namespace zqscript_p

} // namespace zq
