// Any text given to the script engine as Basic compiles or is refused with a
// compile error: never a crash, a hang or another kind of failure.
#include "platform/scripter/Scripter.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static scripter::Engine engine;
    const QString source = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        engine.MainScript().SetScriptLanguage(scripter::Language::Basic);
        engine.SetSourceCode(source);
        engine.Compile();
    } catch (const scripter::EScriptError &e) {
        if (e.ErrorKind != scripter::EScriptError::Compile)
            std::abort();
    }
    return 0;
}
