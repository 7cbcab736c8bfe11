#pragma once

// Not interface: the compiler's code generator. It knows instructions, registers and the
// unit's tables (constants, imports, member names, caches), never names or statements: the
// compilers above it decide what to emit, it emits and numbers.

#include "platform/scripter/Ast_p.h"
#include "platform/scripter/Engine_p.h"

#include <QtCore/QHash>

#include <memory>

namespace zq::scripter::detail {

// The instruction of a binary operator (Nop for Is and As, which are no arithmetic).
quint16 binOpCode(BinOp op);

class CodeGen
{
public:
    CodeGen(const QString &unitName, bool debugPoints);

    [[noreturn]] void failAt(const QString &msg, SrcPos p) const;

    CompiledCode &code() { return *m_code; }
    bool watching() const { return m_watch; }

    // --- tables of the unit ---
    int constIndex(const Value &v);
    int importIndex(ImportKind kind, const QString &owner, const QString &name, int minArgs = 0,
                    int maxArgs = 0, quint32 mask = 0);
    int nameIndex(const QString &name);
    quint16 newCache();
    // A start value's constant, or -1 (Empty).
    int initConst(const Value &v);

    // --- emitting into the routine being compiled ---
    Proto &proto() { return *m_proto; }
    int here() const { return int(m_proto->code.size()); }
    int emit(quint16 op, int a = 0, int b = 0, int c = 0, qint32 d = 0)
    {
        Instr i;
        i.op = op;
        i.a = quint16(a);
        i.b = quint16(b);
        i.c = quint16(c);
        i.d = d;
        m_proto->code.push_back(i);
        if (m_proto->code.size() > 0x7FFFFFF)
            failAt(QStringLiteral("routine too large"), m_pos);
        return int(m_proto->code.size() - 1);
    }
    void patch(int at, int target) { m_proto->code[size_t(at)].d = target; }
    void patchAll(const std::vector<int> &list, int target)
    {
        for (int at : list)
            patch(at, target);
    }
    void loadConst(int r, const Value &v);
    // A statement starts here: a line entry, and a debug point when the code has them.
    void markStatement(SrcPos p);

    // --- registers ---
    int allocReg()
    {
        const int r = m_top++;
        if (m_top > MaxRegisters)
            failAt(QStringLiteral("expression too complex"), m_pos);
        if (m_top > m_proto->nregs)
            m_proto->nregs = m_top;
        return r;
    }
    void freeTo(int mark) { m_top = mark; }
    // A register that stays with the locals: temporaries start above it.
    int allocLocal()
    {
        const int r = allocReg();
        m_firstTemp = std::max(m_firstTemp, m_top);
        return r;
    }

protected:
    QString m_unitName;
    std::shared_ptr<CompiledCode> m_code;
    Proto *m_proto = nullptr;
    int m_top = 0;
    int m_firstTemp = 0;  // statements free their temporaries down to here, never below
    SrcPos m_pos;         // where errors without a place of their own are reported
    bool m_watch = false; // compiling a watch expression
    bool m_debugPoints = false;

private:
    QHash<QString, int> m_constIndex;
    QHash<QString, int> m_imports;
    QHash<QString, int> m_names;
};

} // namespace zq::scripter::detail
