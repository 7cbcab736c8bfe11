#pragma once

// Not interface: what the dialects' lexers and parsers share. Each dialect has
// its own token kinds T (with T::Eof, T::Ident, T::Int, T::Real and T::Minus) and its own
// lexer L (derived from LexerBase, with Token<T> next()).

#include "platform/scripter/Parser_p.h"
#include "platform/scripter/ScriptError.h"

#include <QtCore/QHash>

#include <utility>
#include <vector>

namespace zq::scripter::detail {

template <class T> struct Token
{
    T type = T::Eof;
    QString text; // as written (identifiers, keywords), or a string literal's value
    qint64 ival = 0;
    double rval = 0;
    SrcPos pos;
};

class LexerBase
{
public:
    LexerBase(const QString &src, const QString &unit) : m_src(src), m_unit(unit) {}

    [[noreturn]] void fail(const QString &msg, SrcPos p) const
    {
        throw EScriptError(EScriptError::Compile, msg, m_unit, p.line, p.col);
    }

protected:
    int col() const { return int(m_i - m_lineStart) + 1; }
    void newline()
    {
        ++m_line;
        m_lineStart = m_i;
    }
    static bool isHex(QChar c) { return c.isDigit() || (c.toUpper() >= u'A' && c.toUpper() <= u'F'); }

    // The hexadecimal digits at m_i (at least one, else the error); m_i moves past them.
    qint64 hexDigits(SrcPos p, const QString &noDigits)
    {
        const qsizetype start = m_i;
        while (m_i < m_src.size() && isHex(m_src.at(m_i)))
            ++m_i;
        if (m_i == start)
            fail(noDigits, p);
        if (m_i - start > 16)
            fail(QStringLiteral("integer constant too large"), p);
        quint64 v = 0;
        for (qsizetype k = start; k < m_i; ++k) {
            const QChar ch = m_src.at(k);
            v = v * 16 + quint64(ch.isDigit() ? ch.unicode() - '0' : ch.toUpper().unicode() - 'A' + 10);
        }
        return qint64(v);
    }

    // A word at m_i: an identifier, or a keyword of the table (looked up in upper case).
    template <class T> void word(Token<T> &t, const QHash<QString, T> &keywords)
    {
        const qsizetype start = m_i;
        while (m_i < m_src.size() && (m_src.at(m_i).isLetterOrNumber() || m_src.at(m_i) == u'_'))
            ++m_i;
        t.text = m_src.mid(start, m_i - start);
        const auto it = keywords.constFind(t.text.toUpper());
        t.type = it == keywords.constEnd() ? T::Ident : it.value();
    }

    // A decimal number at m_i.
    template <class T> void number(Token<T> &t)
    {
        const LexedNumber n = LexNumber(m_src, m_i);
        if (!n.ok)
            fail(QStringLiteral("invalid number"), t.pos);
        t.type = n.real ? T::Real : T::Int;
        t.ival = n.ival;
        t.rval = n.rval;
    }

    // The symbol c (already read) from a table of one-character symbols.
    template <class T, std::size_t N>
    void single(Token<T> &t, QChar c, const std::pair<char16_t, T> (&table)[N]) const
    {
        for (const auto &[ch, type] : table)
            if (c == ch) {
                t.type = type;
                return;
            }
        fail(QStringLiteral("illegal character '%1'").arg(c), t.pos);
    }

    const QString &m_src;
    QString m_unit;
    qsizetype m_i = 0;
    int m_line = 1;
    qsizetype m_lineStart = 0;
};

// A binary operator of a dialect: its token, the operation and its precedence level.
template <class T> struct OperatorEntry
{
    T token;
    BinOp op;
    int level;
};

// One token of look-ahead, the nesting bound and the left-associative operator levels.
template <class L, class T> class ParserBase
{
public:
    ParserBase(const QString &src, const QString &unit) : m_lex(src, unit), m_unit(unit)
    {
        m_tok = m_lex.next();
        m_ahead = m_lex.next();
    }

protected:
    [[noreturn]] void fail(const QString &msg) const { m_lex.fail(msg, m_tok.pos); }
    [[noreturn]] void failAt(const QString &msg, SrcPos p) const { m_lex.fail(msg, p); }

    void advance()
    {
        m_tok = std::move(m_ahead);
        m_ahead = m_lex.next();
    }
    bool accept(T t)
    {
        if (m_tok.type == t) {
            advance();
            return true;
        }
        return false;
    }

    struct Depth
    {
        ParserBase &p;
        explicit Depth(ParserBase &parser) : p(parser)
        {
            if (++p.m_depth > MaxNesting)
                p.fail(QStringLiteral("nesting too deep"));
        }
        ~Depth() { --p.m_depth; }
    };

    ExprPtr sealed(ExprPtr e) { return Sealed(std::move(e), m_unit); }

    // An integer constant, perhaps negative (array bounds).
    qint64 constInt()
    {
        const bool neg = accept(T::Minus);
        if (m_tok.type != T::Int)
            fail(QStringLiteral("integer constant expected"));
        const qint64 v = m_tok.ival;
        advance();
        return neg ? -v : v;
    }

    // operand (op operand)* for the operators of one level of the table.
    template <std::size_t N, class Operand>
    ExprPtr leftAssociative(const OperatorEntry<T> (&table)[N], int level, Operand operand)
    {
        ExprPtr l = operand();
        for (;;) {
            const OperatorEntry<T> *found = nullptr;
            for (const OperatorEntry<T> &e : table)
                if (e.token == m_tok.type && e.level == level)
                    found = &e;
            if (!found)
                return l;
            const SrcPos p = m_tok.pos;
            advance();
            l = MakeBinary(found->op, std::move(l), operand(), p, m_unit);
        }
    }

    // array[a..b, c..d] of T is array[a..b] of array[c..d] of T.
    static TypeRef staticArrays(const std::vector<std::pair<int, int>> &dims, const TypeRef &element)
    {
        TypeRef inner = element;
        for (auto it = dims.rbegin(); it != dims.rend(); ++it) {
            TypeRef outer;
            outer.isArray = true;
            outer.isStatic = true;
            outer.low = it->first;
            outer.high = it->second;
            outer.element = std::make_shared<TypeRef>(inner);
            inner = outer;
        }
        return inner;
    }

    L m_lex;
    QString m_unit;
    Token<T> m_tok, m_ahead;
    int m_depth = 0;
};

} // namespace zq::scripter::detail
