/*
 * Turns a unit's compiled code into bytes and back. SaveCode writes the tables in one fixed order
 * through a Writer and puts a header with length and hash before them. LoadCode tests the header,
 * reads the tables in the same order through a Reader, and then has checkCode go over the whole,
 * because instructions may refer to tables that come later in the payload. Problems found on the
 * way end in loadError, so partly read code is not returned. The two ScriptUnit methods connect
 * this to a stream. A change to the written order needs the same change in the reading.
 */
#include "platform/scripter/Engine_p.h"
#include "platform/scripter/Logging.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QFileDevice>
#include <QtCore/QIODevice>

#include <cstring>

namespace zq::scripter {

using namespace detail;

namespace detail {

// The stored form of a unit's compiled code:
//   "ZQSC", format version (u16), payload length (u32), SHA-256 of the payload, payload.
// The payload names libraries, classes, units and members; nothing in it is an
// address. Loading checks every table index and every operand against its table
// before the code can run, so stored bytes reach no further than source could.
constexpr char Magic[4] = {'Z', 'Q', 'S', 'C'};
// 2 adds the main block's variable registers at the end; code of version 1 (none) still loads.
constexpr quint16 FormatVersion = 2;
constexpr qint64 MaxPayload = qint64(256) * 1024 * 1024;

namespace {

// Appends values with the low byte first, whatever the host's byte order: u16(0x1234) gives the
// bytes 34 12. The wider integer writers split their value into halves and write the lower half
// first.
class Writer
{
public:
    QByteArray out;

    void u8(quint8 v) { out.append(char(v)); }
    void u16(quint16 v)
    {
        u8(quint8(v));
        u8(quint8(v >> 8));
    }
    void u32(quint32 v)
    {
        u16(quint16(v));
        u16(quint16(v >> 16));
    }
    void i32(qint32 v) { u32(quint32(v)); }
    void u64(quint64 v)
    {
        u32(quint32(v));
        u32(quint32(v >> 32));
    }
    void f64(double v)
    {
        // The bit pattern is copied, not the number converted, so negative zero comes back as
        // negative zero.
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        u64(bits);
    }
    void str(const QString &s)
    {
        // The length counts UTF-16 units, not bytes: a text of 3 units takes 4 + 6 = 10 bytes.
        u32(quint32(s.size()));
        for (QChar c : s)
            u16(c.unicode());
    }
    void bytes(const QByteArray &b)
    {
        u32(quint32(b.size()));
        out.append(b);
    }
};

[[noreturn]] void loadError(const QString &what)
{
    throw EScriptError(EScriptError::Load, QStringLiteral("compiled code refused: ") + what);
}

// Walks over bytes it does not own, so the buffer must outlive it. A read is tested by need() or
// count() before the pointer moves, and one past the end throws instead of returning a default.
class Reader
{
public:
    Reader(const char *data, qsizetype size) : m_p(data), m_end(data + size) {}

    bool atEnd() const { return m_p == m_end; }
    quint8 u8()
    {
        need(1);
        return quint8(*m_p++);
    }
    quint16 u16()
    {
        // The low half is read in a statement of its own, as C++ does not fix the order in which
        // the two operands of | are evaluated. The wider reads do the same.
        const quint16 lo = u8();
        return quint16(lo | (quint16(u8()) << 8));
    }
    quint32 u32()
    {
        const quint32 lo = u16();
        return lo | (quint32(u16()) << 16);
    }
    qint32 i32() { return qint32(u32()); }
    quint64 u64()
    {
        const quint64 lo = u32();
        return lo | (quint64(u32()) << 32);
    }
    double f64()
    {
        const quint64 bits = u64();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    // A count of items of at least minBytes each: never more than the bytes left can hold.
    quint32 count(qsizetype minBytes)
    {
        const quint32 n = u32();
        // The product is taken in 64 bits, so a large count cannot wrap. With 100 bytes left and
        // minBytes 12, a count of 8 passes (96) and 9 is refused (108), before the caller sizes a
        // table by it.
        if (qint64(n) * minBytes > m_end - m_p)
            loadError(QStringLiteral("a count exceeds the data"));
        return n;
    }
    QString str()
    {
        const quint32 n = count(2);
        QString s(qsizetype(n), Qt::Uninitialized);
        for (quint32 k = 0; k < n; ++k)
            s[qsizetype(k)] = QChar(u16());
        return s;
    }
    QByteArray bytes()
    {
        const quint32 n = count(1);
        // count(1) has already shown that n bytes are left, so they are copied without need().
        QByteArray b(m_p, qsizetype(n));
        m_p += n;
        return b;
    }

private:
    void need(qsizetype n)
    {
        if (m_end - m_p < n)
            loadError(QStringLiteral("the data ends early"));
    }
    const char *m_p;
    const char *m_end;
};

// These numbers are stored in the payload, separate from the engine's own Tag values. A new kind
// belongs at the end: one put in between would shift those after it, and code already stored would
// read back as other kinds.
enum class ConstKind : quint8 { Empty, Null, Bool, Int, Int64, Double, Str, Nil, Set, Variant };

void writeConst(Writer &w, const Value &v)
{
    switch (v.tag) {
    case Tag::Empty:
        w.u8(quint8(ConstKind::Empty));
        return;
    case Tag::Null:
        w.u8(quint8(ConstKind::Null));
        return;
    case Tag::Bool:
        w.u8(quint8(ConstKind::Bool));
        w.u8(v.i ? 1 : 0);
        return;
    case Tag::Int:
        w.u8(quint8(ConstKind::Int));
        w.i32(qint32(v.i));
        return;
    case Tag::Int64:
        w.u8(quint8(ConstKind::Int64));
        w.u64(quint64(v.i));
        return;
    case Tag::Double:
        w.u8(quint8(ConstKind::Double));
        w.f64(v.d);
        return;
    case Tag::Str:
        w.u8(quint8(ConstKind::Str));
        w.str(v.s);
        return;
    case Tag::Obj:
        w.u8(quint8(ConstKind::Nil));
        return;
    case Tag::Set:
        w.u8(quint8(ConstKind::Set));
        // The 256 possible members go out as four 64-bit words, lowest first: member 70 is bit 6
        // of the second word.
        for (int k = 0; k < 256; k += 64) {
            quint64 word = 0;
            for (int b = 0; b < 64; ++b)
                if (v.bits.test(size_t(k + b)))
                    word |= quint64(1) << b;
            w.u64(word);
        }
        return;
    case Tag::Var: {
        // the Variant kinds constants can have: numbers of other widths, currency, dates, 8-bit text
        const rtl::Variant &x = v.v;
        w.u8(quint8(ConstKind::Variant));
        w.u16(x.type());
        switch (x.type()) {
        case rtl::varString:
            w.bytes(x.toByteArray());
            return;
        case rtl::varOleStr:
            w.str(x.toString());
            return;
        // A Single widens to a double without loss, so narrowing it again in readConst gives the
        // same value.
        case rtl::varSingle:
        case rtl::varDate:
            w.f64(x.toDouble());
            return;
        case rtl::varCurrency:
            // The raw integer is stored, so the amount passes through no floating-point number.
            w.u64(quint64(x.toCurrency().raw()));
            return;
        case rtl::varUInt64:
            w.u64(x.toUInt64());
            return;
        default:
            // Narrow signed types go out sign-extended to 64 bits and readConst cuts them to their
            // own width, so a varShortInt of -5 comes back as -5.
            w.u64(quint64(x.toInt64()));
            return;
        }
    }
    default:
        // Arrays, references and classes, which constIndex admits only for a watch, have no stored
        // form and end here.
        throw EScriptError(EScriptError::Compile, QStringLiteral("a constant of this kind cannot be stored"));
    }
}

Value readConst(Reader &r)
{
    const quint8 kind = r.u8();
    switch (ConstKind(kind)) {
    case ConstKind::Empty:
        return Value();
    case ConstKind::Null:
        return Value::makeNull();
    case ConstKind::Bool:
        return Value::makeBool(r.u8() != 0);
    case ConstKind::Int:
        return Value::makeInt(r.i32());
    case ConstKind::Int64:
        return Value::makeInt64(qint64(r.u64()));
    case ConstKind::Double:
        return Value::makeDouble(r.f64());
    case ConstKind::Str:
        return Value::makeStr(r.str());
    case ConstKind::Nil:
        return Value::makeNil();
    case ConstKind::Set: {
        SetBits bits;
        for (int k = 0; k < 256; k += 64) {
            const quint64 word = r.u64();
            for (int b = 0; b < 64; ++b)
                if (word & (quint64(1) << b))
                    bits.set(size_t(k + b));
        }
        return Value::makeSet(bits);
    }
    case ConstKind::Variant: {
        const quint16 type = r.u16();
        rtl::Variant x;
        switch (type) {
        case rtl::varString:
            x = rtl::Variant(r.bytes());
            break;
        case rtl::varOleStr:
            x = rtl::Variant::OleStr(r.str());
            break;
        case rtl::varSingle:
            x = rtl::Variant(float(r.f64()));
            break;
        case rtl::varDate:
            x = rtl::Variant(rtl::TDateTime(r.f64()));
            break;
        case rtl::varCurrency:
            x = rtl::Variant(rtl::Currency::FromRaw(qint64(r.u64())));
            break;
        case rtl::varUInt64:
            x = rtl::Variant(quint64(r.u64()));
            break;
        case rtl::varSmallint:
            x = rtl::Variant(qint16(r.u64()));
            break;
        case rtl::varShortInt:
            x = rtl::Variant(qint8(r.u64()));
            break;
        case rtl::varByte:
            x = rtl::Variant(quint8(r.u64()));
            break;
        case rtl::varWord:
            x = rtl::Variant(quint16(r.u64()));
            break;
        case rtl::varLongWord:
            x = rtl::Variant(quint32(r.u64()));
            break;
        default:
            loadError(QStringLiteral("unknown constant type %1").arg(type));
        }
        Value v;
        v.tag = Tag::Var;
        // The Variant is constructed in place, because a default Value holds none that could be
        // assigned to; the tag records that it is there now.
        new (&v.v) rtl::Variant(std::move(x));
        return v;
    }
    }
    // Reached for a byte that matches no kind, since each case above returns or throws.
    loadError(QStringLiteral("unknown constant kind %1").arg(kind));
}

// --- checking instructions ---

struct Checker
{
    // Both are borrowed for one run(): code supplies the tables that operands index, p the frame
    // size and the range of jumps.
    const CompiledCode &code;
    const Proto &p;

    [[noreturn]] void bad(size_t pc, const char *what) const
    {
        loadError(
            QStringLiteral("%1 at instruction %2 of '%3'").arg(QLatin1String(what)).arg(pc).arg(p.name));
    }
    void reg(size_t pc, qint64 r) const
    {
        if (r < 0 || r >= p.nregs)
            bad(pc, "register out of range");
    }
    // The registers first to first + n - 1 must lie in the frame: with nregs 5, first 3 passes
    // with n 2 and fails with n 3. The 64-bit arguments keep the sum from overflowing.
    void regs(size_t pc, qint64 first, qint64 n) const
    {
        if (n < 0 || first < 0 || first + n > p.nregs)
            bad(pc, "registers out of range");
    }
    // One 16-bit operand names either a register or a constant: with the RKConst bit set, the
    // remaining bits are the constant's index.
    void rk(size_t pc, quint16 x) const
    {
        if (x & RKConst) {
            if ((x & ~RKConst) >= code.constants.size())
                bad(pc, "constant out of range");
        } else {
            reg(pc, x);
        }
    }
    void konst(size_t pc, qint64 k) const
    {
        if (k < 0 || k >= qint64(code.constants.size()))
            bad(pc, "constant out of range");
    }
    void target(size_t pc, qint64 t) const
    {
        if (t < 0 || t >= qint64(p.code.size()))
            bad(pc, "jump out of range");
    }
    // Only the loop instructions, which check for a halt, may go back: so every cycle
    // of stored code can be stopped, as every loop of source can.
    void forward(size_t pc, qint64 t) const
    {
        target(pc, t);
        if (t <= qint64(pc))
            bad(pc, "backward jump outside a loop instruction");
    }
    void import(size_t pc, qint64 k) const
    {
        if (k < 0 || k >= qint64(code.imports.size()))
            bad(pc, "import out of range");
    }
    void global(size_t pc, qint64 k) const
    {
        if (k < 0 || k >= qint64(code.globals.size()))
            bad(pc, "global out of range");
    }
    void name(size_t pc, qint64 k) const
    {
        if (k < 0 || k >= qint64(code.names.size()))
            bad(pc, "member name out of range");
    }
    void cache(size_t pc, qint64 k) const
    {
        if (k < 0 || k >= code.cacheCount)
            bad(pc, "cache out of range");
    }

    void run() const
    {
        // Execution falls from one instruction to the next, so the last must be a return or it
        // would run off the end. The empty test comes first because back() needs an element.
        if (p.code.empty() || p.code.back().op != Op_Ret)
            loadError(QStringLiteral("'%1' does not end with a return").arg(p.name));
        for (size_t pc = 0; pc < p.code.size(); ++pc) {
            const Instr &i = p.code[pc];
            // Must come before the lookup below, as the opcode is the index into opFormat.
            if (i.op >= Op_Count)
                bad(pc, "unknown instruction");
            const OpFormat &f = opFormat[i.op];
            operand(pc, i, f.a, i.a);
            operand(pc, i, f.b, i.b);
            operand(pc, i, f.c, i.c);
            operand(pc, i, f.d, i.d);
        }
    }

    // x is the field's own value. The instruction is passed as well, since the length of a
    // register run or the argument count of a call sits in another of its fields.
    void operand(size_t pc, const Instr &i, OperandKind kind, qint64 x) const
    {
        switch (kind) {
        case OperandKind::No:
        case OperandKind::Count: // checked with the run of registers it counts
            break;
        case OperandKind::Reg:
            reg(pc, x);
            break;
        case OperandKind::RK:
            rk(pc, quint16(x));
            break;
        case OperandKind::K:
            konst(pc, x);
            break;
        case OperandKind::KOrNone:
            // 0xFFFF in this field means no constant, so constant number 65535 cannot be named
            // through it.
            if (x != 0xFFFF)
                konst(pc, x);
            break;
        case OperandKind::Global:
            global(pc, x);
            break;
        case OperandKind::Import:
            import(pc, x);
            break;
        case OperandKind::Name:
            name(pc, x);
            break;
        case OperandKind::Cache:
            cache(pc, x);
            break;
        case OperandKind::Jump:
            forward(pc, x);
            break;
        case OperandKind::Back:
            // Unlike Jump, this accepts a target on either side of pc.
            target(pc, x);
            break;
        case OperandKind::Frame:
            // Register x and the b registers after it: x 4 with b 2 needs registers 4, 5 and 6.
            regs(pc, x, 1 + qint64(i.b));
            break;
        case OperandKind::Row:
            regs(pc, x, i.c);
            break;
        case OperandKind::ObjRow:
            regs(pc, x, 1 + qint64(i.c));
            break;
        case OperandKind::StoreRow:
            // Two registers more than c counts: x 2 with c 3 covers registers 2 to 6.
            regs(pc, x, 2 + qint64(i.c));
            break;
        case OperandKind::Indexes:
            if (x < 1 || x > 16)
                bad(pc, "invalid index count");
            break;
        case OperandKind::CachedIndexes:
            // The cache number is carried in field c of the Nop that must follow directly. Unlike
            // Indexes, a count of zero passes here.
            if (pc + 1 >= p.code.size() || p.code[pc + 1].op != Op_Nop)
                bad(pc, "cache slot missing");
            cache(pc, p.code[pc + 1].c);
            if (x > 16)
                bad(pc, "too many indexes");
            break;
        case OperandKind::Intrinsic:
            if (x >= qint64(Intrinsic::Count))
                bad(pc, "unknown intrinsic");
            break;
        case OperandKind::Routine:
            if (x < 0 || x >= qint64(code.protos.size()))
                bad(pc, "routine out of range");
            // b must equal the full parameter count even where parameters have defaults, so the
            // calling code has to supply those values too.
            if (i.b != code.protos[size_t(x)].params.size())
                bad(pc, "argument count differs from the routine's");
            break;
        case OperandKind::External:
            if (x < 0 || x >= qint64(code.protos.size()) || code.protos[size_t(x)].externalLibrary.isEmpty())
                bad(pc, "no external routine");
            // The run starts at register 0 of the routine being checked, not at an operand: its
            // own frame must have that register and one for each parameter of routine x.
            regs(pc, 0, 1 + qint64(code.protos[size_t(x)].params.size()));
            break;
        case OperandKind::Operation:
            // This operand is itself an opcode, limited to these four.
            if (x != Op_Add && x != Op_Sub && x != Op_Mul && x != Op_Concat)
                bad(pc, "invalid operation");
            break;
        case OperandKind::Size:
            if (x < 0 || x > 10'000'001)
                bad(pc, "invalid array size");
            break;
        }
    }
};

void checkCode(const CompiledCode &code)
{
    // -1 stands for no constant, which is what initConst returns for an Empty start value.
    auto constIndex = [&](qint32 k, const QString &where) {
        if (k < -1 || k >= qint32(code.constants.size()))
            loadError(QStringLiteral("constant out of range in ") + where);
    };
    for (const Value &v : code.constants)
        if (v.tag == Tag::Obj && !v.o.isNil())
            loadError(QStringLiteral("object constant"));
    for (const Proto &p : code.protos) {
        // A frame needs one register besides those of the parameters, so 2 parameters call for
        // nregs of at least 3. The parameter count is limited first, so the cast to qint32 cannot
        // change it.
        if (p.params.size() > 255 || p.nregs < 1 + qint32(p.params.size()) || p.nregs > MaxRegisters)
            loadError(QStringLiteral("invalid frame of '%1'").arg(p.name));
        if (p.defaults.size() != p.params.size())
            loadError(QStringLiteral("invalid parameters of '%1'").arg(p.name));
        for (qint32 k : p.defaults)
            constIndex(k, p.name);
        constIndex(p.resultInit, p.name);
        // Start values are for registers beyond the parameters: with nregs 6 and 2 parameters, at
        // most 6 - 1 - 2 = 3 entries fit. The frame check above keeps this difference from going
        // negative.
        if (qint64(p.regInit.size()) > qint64(p.nregs) - 1 - qint64(p.params.size()))
            loadError(QStringLiteral("invalid locals of '%1'").arg(p.name));
        for (qint32 k : p.regInit)
            constIndex(k, p.name);
        Checker{code, p}.run();
    }
    // -1 means that the unit has no such block. The range test comes first because the second test
    // indexes protos.
    auto protoIndex = [&](qint32 k) {
        if (k < -1 || k >= qint32(code.protos.size()))
            loadError(QStringLiteral("routine out of range"));
        if (k >= 0 && !code.protos[size_t(k)].params.empty())
            loadError(QStringLiteral("a unit's block takes no parameters"));
    };
    protoIndex(code.mainProto);
    protoIndex(code.globalsProto);
    // mainWindow is either 0 or the number of globals. In the second case the main block's frame
    // must have one register more than there are globals: 4 globals need nregs of at least 5.
    // protoIndex has already bounded mainProto from above, and a negative one is refused here
    // before it could serve as an index.
    if (code.mainWindow != 0 && (code.mainWindow != qint32(code.globals.size()) || code.mainProto < 0 ||
                                 code.protos[size_t(code.mainProto)].nregs < 1 + qint64(code.mainWindow)))
        loadError(QStringLiteral("invalid registers of the main block"));
    for (const GlobalDecl &g : code.globals)
        constIndex(g.init, g.name);
    // Here -1 is refused: an exported constant must point at a value.
    for (const ExportedConst &c : code.consts)
        if (c.constant < 0 || c.constant >= qint32(code.constants.size()))
            loadError(QStringLiteral("constant out of range"));
    if (code.cacheCount < 0 || code.cacheCount > 0xFFFF)
        loadError(QStringLiteral("invalid cache count"));
    for (const Import &im : code.imports)
        if (quint8(im.kind) > quint8(ImportKind::UnitGlobal))
            loadError(QStringLiteral("unknown import kind"));
}

} // namespace

QByteArray SaveCode(const CompiledCode &code)
{
    Writer w;
    w.str(code.unitName);
    w.u8(quint8(code.language));
    w.u8(code.debugInfo ? 1 : 0);
    w.u32(quint32(code.uses.size()));
    for (const QString &u : code.uses)
        w.str(u);
    w.u32(quint32(code.libraryUnits.size()));
    for (const QString &u : code.libraryUnits)
        w.str(u);
    w.u32(quint32(code.constants.size()));
    for (const Value &v : code.constants)
        writeConst(w, v);
    w.u32(quint32(code.protos.size()));
    for (const Proto &p : code.protos) {
        w.str(p.name);
        w.u8(p.isFunction ? 1 : 0);
        w.u8(p.exported ? 1 : 0);
        w.u32(quint32(p.params.size()));
        for (size_t k = 0; k < p.params.size(); ++k) {
            w.u8(quint8(p.params[k]));
            // defaults runs parallel to params, so both must have the same length when the code is
            // saved.
            w.i32(p.defaults[k]);
        }
        w.u32(p.arrayParams);
        w.i32(p.nregs);
        w.i32(p.resultInit);
        w.u32(quint32(p.regInit.size()));
        for (qint32 k : p.regInit)
            w.i32(k);
        w.u32(quint32(p.code.size()));
        for (const Instr &i : p.code) {
            w.u16(i.op);
            w.u16(i.a);
            w.u16(i.b);
            w.u16(i.c);
            w.i32(i.d);
        }
        w.u32(quint32(p.lines.size()));
        for (const LineEntry &l : p.lines) {
            w.i32(l.pc);
            w.i32(l.line);
            w.i32(l.col);
        }
        w.u32(quint32(p.localNames.size()));
        for (const auto &[name, reg] : p.localNames) {
            w.str(name);
            w.i32(reg);
        }
        w.str(p.externalLibrary);
        w.str(p.externalName);
        w.u32(quint32(p.externalArgs.size()));
        for (NativeType t : p.externalArgs)
            w.u8(quint8(t));
        w.u8(quint8(p.externalResult));
    }
    w.i32(code.mainProto);
    w.i32(code.globalsProto);
    w.u32(quint32(code.globals.size()));
    for (const GlobalDecl &g : code.globals) {
        w.str(g.name);
        w.i32(g.init);
        w.u8(g.exported ? 1 : 0);
    }
    w.u32(quint32(code.imports.size()));
    for (const Import &im : code.imports) {
        w.u8(quint8(im.kind));
        w.str(im.owner);
        w.str(im.name);
        w.i32(im.minArgs);
        w.i32(im.maxArgs);
        w.u32(im.byRefMask);
    }
    w.u32(quint32(code.names.size()));
    for (const QString &n : code.names)
        w.str(n);
    w.i32(code.cacheCount);
    w.u32(quint32(code.consts.size()));
    for (const ExportedConst &c : code.consts) {
        w.str(c.name);
        w.i32(c.constant);
    }
    // Must stay behind the fields of version 1, whose payloads end just before it. A further field
    // would go after this one, under a higher version.
    w.i32(code.mainWindow);

    // The header is made after the payload because it holds the payload's length and hash. It
    // takes 4 + 2 + 4 + 32 = 42 bytes, and the hash covers the payload alone, not the version or
    // the length.
    Writer head;
    head.out.append(Magic, 4);
    head.u16(FormatVersion);
    head.u32(quint32(w.out.size()));
    head.out.append(QCryptographicHash::hash(w.out, QCryptographicHash::Sha256));
    return head.out + w.out;
}

std::shared_ptr<const CompiledCode> LoadCode(const QByteArray &data)
{
    // The size test comes first, so the magic, the 6 bytes after it and the hash are known to be
    // present.
    if (data.size() < 4 + 2 + 4 + 32 || std::memcmp(data.constData(), Magic, 4) != 0)
        loadError(QStringLiteral("not compiled script code"));
    Reader head(data.constData() + 4, 6);
    const quint16 version = head.u16();
    if (version != FormatVersion && version != 1)
        loadError(QStringLiteral("format version %1, this engine reads %2").arg(version).arg(FormatVersion));
    const quint32 length = head.u32();
    const qsizetype payloadAt = 4 + 2 + 4 + 32;
    // The payload must fill the rest exactly: 142 bytes of data need a length of 100. Trailing
    // bytes and a cut-off end are both refused.
    if (qint64(length) > MaxPayload || data.size() - payloadAt != qsizetype(length))
        loadError(QStringLiteral("the length does not match"));
    const QByteArray payload = data.mid(payloadAt);
    // The hash starts at 4 + 2 + 4 = 10. A match shows that the payload is the one that was
    // hashed, not that its contents make sense, so the checks further on still apply.
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != data.mid(10, 32))
        loadError(QStringLiteral("the checksum does not match"));

    Reader r(payload.constData(), payload.size());
    auto code = std::make_shared<CompiledCode>();
    code->unitName = r.str();
    const quint8 lang = r.u8();
    if (lang > quint8(Language::Basic))
        loadError(QStringLiteral("unknown language"));
    code->language = Language(lang);
    code->debugInfo = r.u8() != 0;
    // The count is read once, in the loop's first part. 4 is the least a text can take: its length
    // field.
    for (quint32 n = r.count(4), k = 0; k < n; ++k)
        code->uses << r.str();
    for (quint32 n = r.count(4), k = 0; k < n; ++k)
        code->libraryUnits << r.str();
    {
        const quint32 n = r.count(1);
        code->constants.reserve(n);
        for (quint32 k = 0; k < n; ++k)
            code->constants.push_back(readConst(r));
    }
    {
        // 30 is a lower bound; a routine with empty texts and tables takes 51 bytes. It limits how
        // many Proto objects resize() makes for a given amount of data.
        const quint32 n = r.count(30);
        code->protos.resize(n);
        for (Proto &p : code->protos) {
            p.name = r.str();
            p.isFunction = r.u8() != 0;
            p.exported = r.u8() != 0;
            const quint32 np = r.count(5);
            for (quint32 k = 0; k < np; ++k) {
                const quint8 kind = r.u8();
                // Compared as a number before the cast, so a value above the last ParamKind does
                // not get into the table.
                if (kind > quint8(ParamKind::Ref))
                    loadError(QStringLiteral("unknown parameter kind"));
                p.params.push_back(ParamKind(kind));
                p.defaults.push_back(r.i32());
            }
            p.arrayParams = r.u32();
            p.nregs = r.i32();
            p.resultInit = r.i32();
            for (quint32 n2 = r.count(4), k = 0; k < n2; ++k)
                p.regInit.push_back(r.i32());
            const quint32 ni = r.count(12);
            p.code.resize(ni);
            for (Instr &i : p.code) {
                i.op = r.u16();
                i.a = r.u16();
                i.b = r.u16();
                i.c = r.u16();
                i.d = r.i32();
            }
            const quint32 nl = r.count(12);
            p.lines.resize(nl);
            // Starting from -1 lets the first entry be at 0. With 10 instructions, positions 0, 4,
            // 10 pass and 0, 4, 4 is refused; markStatement keeps to this by replacing an entry at
            // an equal position.
            qint32 lastPc = -1;
            for (LineEntry &l : p.lines) {
                l.pc = r.i32();
                l.line = r.i32();
                l.col = r.i32();
                if (l.pc <= lastPc || l.pc > qint32(ni))
                    loadError(QStringLiteral("invalid line table"));
                lastPc = l.pc;
            }
            for (quint32 n2 = r.count(8), k = 0; k < n2; ++k) {
                QString name = r.str();
                const qint32 reg = r.i32();
                // p.nregs was read above but is held to MaxRegisters only later, in checkCode.
                if (reg < 0 || reg >= p.nregs)
                    loadError(QStringLiteral("invalid local of '%1'").arg(p.name));
                p.localNames.emplace_back(std::move(name), reg);
            }
            p.externalLibrary = r.str();
            p.externalName = r.str();
            auto nativeType = [&r]() {
                const quint8 t = r.u8();
                if (t > quint8(NativeType::Utf16Text))
                    loadError(QStringLiteral("unknown external type"));
                return NativeType(t);
            };
            for (quint32 n2 = r.count(1), k = 0; k < n2; ++k)
                p.externalArgs.push_back(nativeType());
            p.externalResult = nativeType();
            // An external routine needs one native type for each parameter; for other routines the
            // lengths are not compared.
            if (!p.externalLibrary.isEmpty() && p.externalArgs.size() != p.params.size())
                loadError(QStringLiteral("invalid external routine '%1'").arg(p.name));
        }
    }
    code->mainProto = r.i32();
    code->globalsProto = r.i32();
    for (quint32 n = r.count(9), k = 0; k < n; ++k) {
        GlobalDecl g;
        g.name = r.str();
        g.init = r.i32();
        g.exported = r.u8() != 0;
        code->globals.push_back(g);
    }
    for (quint32 n = r.count(21), k = 0; k < n; ++k) {
        Import im;
        const quint8 kind = r.u8();
        if (kind > quint8(ImportKind::UnitGlobal))
            loadError(QStringLiteral("unknown import kind"));
        im.kind = ImportKind(kind);
        im.owner = r.str();
        im.name = r.str();
        im.minArgs = r.i32();
        im.maxArgs = r.i32();
        im.byRefMask = r.u32();
        code->imports.push_back(im);
    }
    // Upper case is applied again on loading, so the table has the form nameIndex gives it,
    // whatever spelling was stored.
    for (quint32 n = r.count(4), k = 0; k < n; ++k)
        code->names.push_back(upperName(r.str()));
    code->cacheCount = r.i32();
    for (quint32 n = r.count(8), k = 0; k < n; ++k) {
        ExportedConst c;
        c.name = r.str();
        c.constant = r.i32();
        code->consts.push_back(c);
    }
    // A version 1 payload has no such field, and mainWindow keeps its initial value.
    if (version >= 2)
        code->mainWindow = r.i32();
    // Bytes left over mean that the data and this reader disagree about the layout, so the load
    // fails rather than ignore them.
    if (!r.atEnd())
        loadError(QStringLiteral("data after the end"));
    checkCode(*code);
    return code;
}

} // namespace detail

void ScriptUnit::SaveCodeToStream(QIODevice &stream)
{
    UnitSlot &slot = *m_core.units[size_t(m_index)];
    if (!slot.code)
        Compile();
    // The bytes are made before the stream is touched: if a constant cannot be stored and SaveCode
    // throws, the stream keeps its old contents.
    const QByteArray bytes = SaveCode(*slot.code);
    // the stream holds exactly this code afterwards
    if (auto *buffer = qobject_cast<QBuffer *>(&stream)) {
        // Clearing the array does not move the buffer's position, hence the seek after it.
        buffer->buffer().clear();
        buffer->seek(0);
    } else if (auto *file = qobject_cast<QFileDevice *>(&stream)) {
        // Shrinking a file does not move its position either; a write at the old one would leave a
        // gap at the front.
        file->resize(0);
        file->seek(0);
    } else if (!stream.isSequential()) {
        stream.seek(0);
    }
    // A short write counts as a failure, just like the -1 of an error.
    if (stream.write(bytes) != bytes.size())
        throw EScriptError(EScriptError::Load, QStringLiteral("compiled code could not be written"),
                           slot.name);
}

void ScriptUnit::LoadCodeFromStream(QIODevice &stream)
{
    QByteArray bytes;
    // Reads from the start, whatever the position was. The limit lies above the largest valid
    // size, MaxPayload + 42, so a longer stream still arrives too long and LoadCode refuses it.
    if (!stream.isSequential()) {
        stream.seek(0);
        bytes = stream.read(std::min<qint64>(stream.size(), MaxPayload + 64));
    } else {
        // The size is not known ahead here, so chunks are added until a read brings nothing or the
        // same limit is passed.
        while (bytes.size() <= MaxPayload + 64) {
            const QByteArray chunk = stream.read(65536);
            if (chunk.isEmpty())
                break;
            bytes += chunk;
        }
    }
    std::shared_ptr<const CompiledCode> code;
    try {
        code = LoadCode(bytes);
    } catch (EScriptError &e) {
        // loadError knows no unit, so the name is filled in here. The exception is caught by
        // reference and rethrown with a bare throw, which keeps the change.
        e.UnitName = m_core.units[size_t(m_index)]->name;
        throw;
    }
    // Reached only when the whole load has succeeded; a refused stream does not replace the unit's
    // code.
    SetCode(std::move(code));
}

} // namespace zq::scripter
