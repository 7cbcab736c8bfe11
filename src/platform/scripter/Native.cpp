/*
 * Lets scripts call C routines in shared libraries through libffi. Binding runs first: for each
 * external routine of a unit it checks the library against the allow-list, opens it, finds the
 * symbol and prepares a call description, stored under the routine's own index. A call then looks
 * up that index, converts the script registers to C values, and puts the converted result in R[0].
 * Library handles are shared by name across units until they are closed, after which the bound
 * addresses must not be called.
 */
#include "platform/rtl/Exceptions.h"
#include "platform/scripter/Engine_p.h"
#include "platform/scripter/Logging.h"

#include <QtCore/QFile>

#include <dlfcn.h>
#include <ffi.h>

namespace zq::scripter::detail {

// One external routine, ready to call: its address and libffi's description of it.
struct NativeBinding
{
    void *function = nullptr;
    ffi_cif cif{};
    // The cif keeps a pointer to this array, so it must not grow or move once ffi_prep_cif has
    // run.
    std::vector<ffi_type *> argTypes;
    // Points into the unit's protos, so that vector must outlive the binding and stay unresized.
    const Proto *proto = nullptr;
};

namespace {

ffi_type *ffiType(NativeType t)
{
    switch (t) {
    case NativeType::None:
        return &ffi_type_void;
    case NativeType::Int32:
        return &ffi_type_sint32;
    case NativeType::UInt32:
        return &ffi_type_uint32;
    case NativeType::Int64:
        return &ffi_type_sint64;
    case NativeType::UInt64:
        return &ffi_type_uint64;
    case NativeType::Bool8:
        return &ffi_type_uint8;
    case NativeType::Double:
        return &ffi_type_double;
    case NativeType::Single:
        return &ffi_type_float;
    case NativeType::Utf8Text:
    case NativeType::Utf16Text:
        return &ffi_type_pointer;
    }
    return &ffi_type_void;
}

// Compares whole names without regard to case; an empty list allows nothing.
bool allowed(const QStringList &list, const QString &library)
{
    for (const QString &l : list)
        if (l.compare(library, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

[[noreturn]] void bindFailure(const CompiledCode &code, const QString &what)
{
    throw EScriptError(EScriptError::Load, what, code.unitName);
}

} // namespace

// Binds the external routines of a unit. The allow-list is checked again here, so
// stored code cannot reach a library the engine does not allow.
void EngineCore::bindNatives(LinkedUnit &lu)
{
    const CompiledCode &code = *lu.code;
    // Kept parallel to protos, so one index serves both; a routine without an external library
    // keeps a null entry.
    lu.natives.assign(code.protos.size(), nullptr);
    for (size_t k = 0; k < code.protos.size(); ++k) {
        const Proto &p = code.protos[k];
        if (p.externalLibrary.isEmpty())
            continue;
        if (!allowDllCalls || !allowed(allowedDlls, p.externalLibrary))
            bindFailure(code,
                        QStringLiteral("calls into the library '%1' are not allowed").arg(p.externalLibrary));
        const std::string lib = QFile::encodeName(p.externalLibrary).toStdString();
        // A reference into the map: a new name starts as null, and the handle opened below is
        // stored for later routines and units. A failed open leaves the null behind, so the next
        // bind tries again.
        void *&handle = nativeLibraries[lib];
        // RTLD_NOW resolves the library's functions at load, so a missing dependency fails here
        // and not in the middle of a script's call.
        if (!handle)
            handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            bindFailure(code, QStringLiteral("library '%1' cannot be loaded").arg(p.externalLibrary));
        auto b = std::make_shared<NativeBinding>();
        b->proto = &p;
        b->function = dlsym(handle, p.externalName.toUtf8().constData());
        if (!b->function)
            bindFailure(
                code,
                QStringLiteral("'%1' is not in the library '%2'").arg(p.externalName, p.externalLibrary));
        for (NativeType t : p.externalArgs)
            b->argTypes.push_back(ffiType(t));
        // libffi stores the argTypes pointer rather than a copy, so the list has to be complete
        // before this step.
        if (ffi_prep_cif(&b->cif, FFI_DEFAULT_ABI, unsigned(b->argTypes.size()), ffiType(p.externalResult),
                         b->argTypes.data()) != FFI_OK)
            bindFailure(code, QStringLiteral("'%1' cannot be called").arg(p.externalName));
        lu.natives[k] = std::move(b);
    }
}

void EngineCore::callNative(LinkedUnit &lu, int proto, Value *R)
{
    if (proto < 0 || size_t(proto) >= lu.natives.size() || !lu.natives[size_t(proto)])
        throw rtl::EInvalidOperation(QStringLiteral("external routine is not bound"));
    NativeBinding &b = *lu.natives[size_t(proto)];
    const Proto &p = *b.proto;
    const size_t n = p.externalArgs.size();
    // every argument kept in a 64-bit cell; texts in buffers that live through the call
    std::vector<quint64> cells(n);
    // libffi reads each argument through a pointer to its exact C type, so doubles and floats need
    // arrays of their own. These vectors get their full size up front because args holds addresses
    // of their elements.
    std::vector<double> reals(n);
    std::vector<float> singles(n);
    std::vector<QByteArray> utf8(n);
    std::vector<QString> utf16(n);
    std::vector<const void *> pointers(n);
    std::vector<void *> args(n);
    for (size_t k = 0; k < n; ++k) {
        // Arguments start at R[1], since R[0] takes the result.
        const Value &v = derefC(R[1 + k]);
        switch (p.externalArgs[k]) {
        case NativeType::Double:
            reals[k] = toVariant(v).toDouble();
            args[k] = &reals[k];
            break;
        case NativeType::Single:
            singles[k] = float(toVariant(v).toDouble());
            args[k] = &singles[k];
            break;
        case NativeType::Utf8Text:
            utf8[k] = toText(*this, v).toUtf8();
            // A text argument is itself a pointer, so args needs the address of that pointer, not
            // of the characters.
            pointers[k] = utf8[k].constData();
            args[k] = &pointers[k];
            break;
        case NativeType::Utf16Text:
            utf16[k] = toText(*this, v);
            pointers[k] = utf16[k].utf16();
            args[k] = &pointers[k];
            break;
        case NativeType::Bool8:
            cells[k] = truthy(*this, v) ? 1 : 0;
            args[k] = &cells[k];
            break;
        default:
            // The whole number is kept modulo 2^64; on a little-endian machine a 32-bit parameter
            // reads the low half, so -1 arrives as 0xFFFFFFFF.
            cells[k] = quint64(toWhole(*this, v));
            args[k] = &cells[k];
            break;
        }
    }
    // libffi widens integer results narrower than a register to ffi_arg, so the buffer must be at
    // least that large and small integers are read through whole.
    union {
        ffi_arg whole;
        double real;
        float single;
        void *pointer;
        quint64 raw[2];
    } result{};
    ffi_call(&b.cif, FFI_FN(b.function), &result, args.data());
    Value &r = R[0];
    switch (p.externalResult) {
    case NativeType::None:
        r.clear();
        break;
    case NativeType::Int32:
        r.setInt(qint32(result.whole));
        break;
    case NativeType::UInt32:
        // Goes through quint32 first, so 0xFFFFFFFF becomes 4294967295 and not -1.
        r.setWhole(qint64(quint32(result.whole)));
        break;
    case NativeType::Int64:
    case NativeType::UInt64:
        r = Value::makeInt64(qint64(result.whole));
        break;
    case NativeType::Bool8:
        // Only the low byte belongs to an 8-bit result; any nonzero value in it counts as true.
        r.setBool((result.whole & 0xFF) != 0);
        break;
    case NativeType::Double:
        r.setDouble(result.real);
        break;
    case NativeType::Single:
        r.setDouble(double(result.single));
        break;
    case NativeType::Utf8Text:
        // The characters are copied into a QString and the library's pointer is not freed; null
        // gives an empty text.
        r.setStr(result.pointer ? QString::fromUtf8(static_cast<const char *>(result.pointer)) : QString());
        break;
    case NativeType::Utf16Text:
        r.setStr(result.pointer ? QString::fromUtf16(static_cast<const char16_t *>(result.pointer))
                                : QString());
        break;
    }
}

void EngineCore::closeNatives()
{
    for (auto &[name, handle] : nativeLibraries)
        if (handle && dlclose(handle) != 0)
            qCWarning(lcScripter) << "closing" << QString::fromStdString(name) << "failed:" << dlerror();
    nativeLibraries.clear();
}

} // namespace zq::scripter::detail
