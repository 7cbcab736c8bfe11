/*
 * Turns Pascal source text into the syntax tree that the rest of the scripter works on. The lexer
 * hands out one token at a time, and a recursive-descent parser looks at the current token and the
 * one after it to choose a rule. Declarations go into the unit's lists, while statements found at
 * unit level are gathered into a single main block. Constructs of the full language that scripts
 * do not support are recognised by name, so that the script's author gets a specific message
 * instead of a general syntax error. Expressions climb through three operator levels down to
 * factors and designators.
 */
#include "platform/scripter/ParserBase_p.h"

namespace zq::scripter::detail {

namespace {

// Order matters here: the keywords form one run from KAnd to the end, and found() and
// parseDesignator() test type >= T::KAnd to ask whether a token is a keyword. A new symbol belongs
// before KAnd, a new keyword after it and also in keywords().
enum class T {
    Eof,
    Ident,
    Int,
    Real,
    Str,
    // symbols
    Assign,
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    LParen,
    RParen,
    LBrack,
    RBrack,
    Comma,
    Semi,
    Colon,
    Dot,
    DotDot,
    Caret,
    At,
    // keywords
    KAnd,
    KArray,
    KAs,
    KBegin,
    KCase,
    KClass,
    KConst,
    KConstructor,
    KDestructor,
    KDiv,
    KDo,
    KDownto,
    KElse,
    KEnd,
    KExcept,
    KFile,
    KFinalization,
    KFinally,
    KFor,
    KFunction,
    KGoto,
    KIf,
    KImplementation,
    KIn,
    KInherited,
    KInitialization,
    KInterface,
    KIs,
    KLabel,
    KMod,
    KNil,
    KNot,
    KOf,
    KOr,
    KOut,
    KPacked,
    KProcedure,
    KProgram,
    KRaise,
    KRecord,
    KRepeat,
    KSet,
    KShl,
    KShr,
    KThen,
    KTo,
    KTry,
    KType,
    KUnit,
    KUntil,
    KUses,
    KVar,
    KWhile,
    KWith,
    KXor,
};

// Reserved words only. Directives and context words such as forward, external, name, on, at, break
// and exit are left out on purpose of the grammar: they arrive as plain identifiers and are
// matched with isIdent(), so a script can still use them as names elsewhere.
const QHash<QString, T> &keywords()
{
    // Keys are upper case, so a word has to be folded to upper case before it is looked up; that
    // is what makes Begin, BEGIN and begin the same keyword. The table is built once, on first
    // use.
    static const QHash<QString, T> k = {
        {QStringLiteral("AND"), T::KAnd},
        {QStringLiteral("ARRAY"), T::KArray},
        {QStringLiteral("AS"), T::KAs},
        {QStringLiteral("BEGIN"), T::KBegin},
        {QStringLiteral("CASE"), T::KCase},
        {QStringLiteral("CLASS"), T::KClass},
        {QStringLiteral("CONST"), T::KConst},
        {QStringLiteral("CONSTRUCTOR"), T::KConstructor},
        {QStringLiteral("DESTRUCTOR"), T::KDestructor},
        {QStringLiteral("DIV"), T::KDiv},
        {QStringLiteral("DO"), T::KDo},
        {QStringLiteral("DOWNTO"), T::KDownto},
        {QStringLiteral("ELSE"), T::KElse},
        {QStringLiteral("END"), T::KEnd},
        {QStringLiteral("EXCEPT"), T::KExcept},
        {QStringLiteral("FILE"), T::KFile},
        {QStringLiteral("FINALIZATION"), T::KFinalization},
        {QStringLiteral("FINALLY"), T::KFinally},
        {QStringLiteral("FOR"), T::KFor},
        {QStringLiteral("FUNCTION"), T::KFunction},
        {QStringLiteral("GOTO"), T::KGoto},
        {QStringLiteral("IF"), T::KIf},
        {QStringLiteral("IMPLEMENTATION"), T::KImplementation},
        {QStringLiteral("IN"), T::KIn},
        {QStringLiteral("INHERITED"), T::KInherited},
        {QStringLiteral("INITIALIZATION"), T::KInitialization},
        {QStringLiteral("INTERFACE"), T::KInterface},
        {QStringLiteral("IS"), T::KIs},
        {QStringLiteral("LABEL"), T::KLabel},
        {QStringLiteral("MOD"), T::KMod},
        {QStringLiteral("NIL"), T::KNil},
        {QStringLiteral("NOT"), T::KNot},
        {QStringLiteral("OF"), T::KOf},
        {QStringLiteral("OR"), T::KOr},
        {QStringLiteral("OUT"), T::KOut},
        {QStringLiteral("PACKED"), T::KPacked},
        {QStringLiteral("PROCEDURE"), T::KProcedure},
        {QStringLiteral("PROGRAM"), T::KProgram},
        {QStringLiteral("RAISE"), T::KRaise},
        {QStringLiteral("RECORD"), T::KRecord},
        {QStringLiteral("REPEAT"), T::KRepeat},
        {QStringLiteral("SET"), T::KSet},
        {QStringLiteral("SHL"), T::KShl},
        {QStringLiteral("SHR"), T::KShr},
        {QStringLiteral("THEN"), T::KThen},
        {QStringLiteral("TO"), T::KTo},
        {QStringLiteral("TRY"), T::KTry},
        {QStringLiteral("TYPE"), T::KType},
        {QStringLiteral("UNIT"), T::KUnit},
        {QStringLiteral("UNTIL"), T::KUntil},
        {QStringLiteral("USES"), T::KUses},
        {QStringLiteral("VAR"), T::KVar},
        {QStringLiteral("WHILE"), T::KWhile},
        {QStringLiteral("WITH"), T::KWith},
        {QStringLiteral("XOR"), T::KXor},
    };
    return k;
}

// Each call of next() skips blanks and comments, notes the position and then reads one token
// chosen by its first character. The only state is the read index and the line bookkeeping
// inherited from the base, so tokens must be asked for in source order.
class Lexer : public LexerBase
{
public:
    using LexerBase::LexerBase;

    // Checks run from the most specific first character to the least: words, numbers, $ for
    // hexadecimal, quotes or # for strings, then symbols. The position is taken after the blanks
    // are skipped, so errors point at the token itself and not at the space before it.
    Token<T> next()
    {
        skipBlanks();
        Token<T> t;
        t.pos = {m_line, col()};
        // At the end of the source the token goes back as it was created. The parser stops on
        // T::Eof, so that has to be the type of a fresh token, and asking again at the end gives
        // the same answer.
        if (m_i >= m_src.size())
            return t;
        const QChar c = m_src.at(m_i);
        if (c.isLetter() || c == u'_') {
            word(t, keywords());
            return t;
        }
        if (c.isDigit()) {
            number(t);
            return t;
        }
        // The $ is stepped over first, because hexDigits() starts reading at the current index:
        // $FF gives an Int token with the value 255.
        if (c == u'$') {
            ++m_i;
            t.type = T::Int;
            t.ival = hexDigits(t.pos, QStringLiteral("hexadecimal digits expected"));
            return t;
        }
        if (c == u'\'' || c == u'#')
            return string(t);
        // The first symbol character is consumed here, so the helper below looks at the one after
        // it. It moves on only when it matches; otherwise that character stays for the next token.
        ++m_i;
        auto peek = [&](char16_t x) {
            if (m_i < m_src.size() && m_src.at(m_i) == x) {
                ++m_i;
                return true;
            }
            return false;
        };
        // two-character symbols first, then the single ones
        switch (c.unicode()) {
        case ':':
            t.type = peek('=') ? T::Assign : T::Colon;
            return t;
        case '<':
            // The tests run in turn on the same following character: <> gives Ne, <= gives Le, and
            // for <5 neither matches, so Lt is returned and 5 is left unread.
            t.type = peek('>') ? T::Ne : (peek('=') ? T::Le : T::Lt);
            return t;
        case '>':
            t.type = peek('=') ? T::Ge : T::Gt;
            return t;
        case '.':
            t.type = peek('.') ? T::DotDot : T::Dot;
            return t;
        default:
            break;
        }
        static constexpr std::pair<char16_t, T> singles[] = {
            {u'+', T::Plus},   {u'-', T::Minus},  {u'*', T::Star},   {u'/', T::Slash},  {u'=', T::Eq},
            {u'(', T::LParen}, {u')', T::RParen}, {u'[', T::LBrack}, {u']', T::RBrack}, {u',', T::Comma},
            {u';', T::Semi},   {u'^', T::Caret},  {u'@', T::At},
        };
        single(t, c, singles);
        return t;
    }

private:
    // Loops until something that is neither blank nor comment is found, since blanks and comments
    // may follow each other in any mix. Every line break passed on the way has to go through
    // newline(), also inside comments, or all later error positions would be off.
    void skipBlanks()
    {
        while (m_i < m_src.size()) {
            const QChar c = m_src.at(m_i);
            // The index moves past the break before newline() is called, here and in both comment
            // loops, so a column counted from that point starts with the first character of the
            // new line.
            if (c == u'\n') {
                ++m_i;
                newline();
            } else if (c.isSpace() || c == QChar(0)) {
                ++m_i;
            } else if (c == u'{') {
                // The start is remembered so that an unterminated comment is reported where it
                // opens, not at the end of the source. Brace comments do not nest: the first
                // closing brace ends them. Compiler directives written in braces are skipped as
                // comments too.
                const SrcPos p{m_line, col()};
                ++m_i;
                while (m_i < m_src.size() && m_src.at(m_i) != u'}') {
                    if (m_src.at(m_i++) == u'\n')
                        newline();
                }
                if (m_i >= m_src.size())
                    fail(QStringLiteral("unterminated comment"), p);
                ++m_i;
            } else if (c == u'(' && m_i + 1 < m_src.size() && m_src.at(m_i + 1) == u'*') {
                const SrcPos p{m_line, col()};
                // Both opening characters are skipped before the search for the closing pair
                // begins, so the star in (*) cannot serve as opener and closer at once.
                m_i += 2;
                while (m_i + 1 < m_src.size() && !(m_src.at(m_i) == u'*' && m_src.at(m_i + 1) == u')')) {
                    if (m_src.at(m_i++) == u'\n')
                        newline();
                }
                if (m_i + 1 >= m_src.size())
                    fail(QStringLiteral("unterminated comment"), p);
                m_i += 2;
            } else if (c == u'/' && m_i + 1 < m_src.size() && m_src.at(m_i + 1) == u'/') {
                // Stops in front of the line break and leaves it to the first branch of the loop,
                // which counts the line.
                while (m_i < m_src.size() && m_src.at(m_i) != u'\n')
                    ++m_i;
            } else {
                break;
            }
        }
    }

    // A Pascal string may be made of quoted parts and character codes written without space
    // between them, and all of it becomes one Str token. For example 'a'#66'c' runs through the
    // loop three times and yields aBc. The loop ends at the first character that is neither a
    // quote nor #.
    Token<T> &string(Token<T> &t)
    {
        t.type = T::Str;
        QString out;
        for (;;) {
            if (m_i < m_src.size() && m_src.at(m_i) == u'\'') {
                ++m_i;
                for (;;) {
                    // A quoted part may not run over a line end, so a forgotten quote is reported
                    // at the start of the string instead of swallowing the following lines.
                    if (m_i >= m_src.size() || m_src.at(m_i) == u'\n')
                        fail(QStringLiteral("unterminated string"), t.pos);
                    const QChar ch = m_src.at(m_i++);
                    if (ch == u'\'') {
                        // Two quotes in a row inside a string stand for one. In '''' the first
                        // quote opens, the second and third add a single quote to the text, and
                        // the fourth closes. In '' the second quote has no partner, so the string
                        // is empty.
                        if (m_i < m_src.size() && m_src.at(m_i) == u'\'') {
                            out += u'\'';
                            ++m_i;
                            continue;
                        }
                        break;
                    }
                    out += ch;
                }
            } else if (m_i < m_src.size() && m_src.at(m_i) == u'#') {
                ++m_i;
                qint64 code = 0;
                const SrcPos p{m_line, col()};
                if (m_i < m_src.size() && m_src.at(m_i) == u'$') {
                    ++m_i;
                    code = hexDigits(p, QStringLiteral("character code expected"));
                } else {
                    const qsizetype start = m_i;
                    // Reading at most eight digits keeps the sum far from overflowing; the range
                    // check below then rejects what is too large.
                    while (m_i < m_src.size() && m_src.at(m_i).isDigit() && m_i - start < 8)
                        code = code * 10 + (m_src.at(m_i++).unicode() - '0');
                    if (m_i == start)
                        fail(QStringLiteral("character code expected"), p);
                }
                // One code makes one UTF-16 unit, hence the limit of 0xFFFF. A character beyond
                // that is written as its two surrogates, for example #$D83D#$DE00, and the two
                // units end up side by side in the text.
                if (code < 0 || code > 0xFFFF)
                    fail(QStringLiteral("character code out of range"), p);
                out += QChar(char16_t(code));
            } else {
                break;
            }
        }
        t.text = out;
        return t;
    }
};

// Every parse method starts with m_tok on the first token of its construct and leaves it on the
// first token after it; m_ahead shows one token further and is used only where the current one
// does not decide. Errors leave by an exception from fail(), so no method has to pass a failure
// on, and half-built nodes are freed by their unique pointers.
class Parser : public ParserBase<Lexer, T>
{
public:
    using ParserBase::ParserBase;

    // One expression and nothing after it (a watch).
    ExprPtr parseExpressionOnly()
    {
        ExprPtr e = parseExpr();
        if (m_tok.type != T::Eof)
            fail(QStringLiteral("end of the expression expected but %1 found").arg(found()));
        return e;
    }

    // Reads sections in whatever order they come until the source ends, so a full program, a unit
    // and a bare list of statements all go through the same loop. Only Eof leaves it; the closing
    // end. is just one more token group. The unit gets a main block only if a begin, an
    // initialization or a loose statement was seen.
    std::unique_ptr<UnitAst> parseUnit()
    {
        auto u = std::make_unique<UnitAst>();
        // The type rules look up enumerations and constants already read through this pointer, so
        // it has to be set before any section is parsed. It does not own the unit.
        m_ast = u.get();
        std::vector<StmtPtr> mainStmts;
        SrcPos mainPos = m_tok.pos;
        bool sawMain = false;
        if (m_tok.type == T::KProgram) {
            advance();
            u->name = ident();
            if (accept(T::LParen)) { // program X(input, output);
                // The parameter list of a program heading has no meaning for a script, so its
                // tokens are skipped. The Eof test keeps a missing parenthesis from looping
                // forever; expect() then reports it.
                while (m_tok.type != T::RParen && m_tok.type != T::Eof)
                    advance();
                expect(T::RParen);
            }
            expect(T::Semi);
        } else if (m_tok.type == T::KUnit) {
            advance();
            u->name = ident();
            while (accept(T::Dot))
                u->name += u'.' + ident();
            u->isUnit = true;
            expect(T::Semi);
        }
        // Between interface and implementation, routines are headings without a body. A source
        // that has neither word stays at false, so its routines are expected to bring their bodies
        // at once.
        bool inInterface = false;
        for (;;) {
            switch (m_tok.type) {
            case T::Eof:
                goto done;
            case T::KInterface:
                advance();
                inInterface = true;
                break;
            case T::KImplementation:
                advance();
                inInterface = false;
                break;
            case T::KUses:
                parseUses(*u);
                break;
            case T::KVar:
                advance();
                parseVarSection(u->vars, true);
                break;
            case T::KConst:
                advance();
                // Typed constants are stored among the variables, because they are parsed as
                // variables with an initial value.
                parseConstSection(u->consts, &u->vars);
                break;
            case T::KType:
                advance();
                parseTypeSection(*u);
                break;
            case T::KProcedure:
            case T::KFunction: {
                auto r = parseRoutine(inInterface);
                u->routines.push_back(std::move(r));
                break;
            }
            case T::KConstructor:
            case T::KDestructor:
            case T::KClass:
                // fail() throws, so neither this case nor the next one falls through.
                fail(QStringLiteral("classes declared in scripts are not supported"));
            case T::KLabel:
                fail(QStringLiteral("labels are not supported"));
            case T::KBegin: {
                // Several blocks and loose statements can add to the same main block, in source
                // order. Only the first one sets its position.
                if (!sawMain)
                    mainPos = m_tok.pos;
                sawMain = true;
                mainStmts.push_back(parseCompound());
                // After the block's end a dot, a semicolon or nothing is accepted, so a begin
                // block can also stand between other sections.
                if (!accept(T::Dot))
                    accept(T::Semi);
                break;
            }
            case T::KInitialization:
                advance();
                if (!sawMain)
                    mainPos = m_tok.pos;
                sawMain = true;
                parseStatementList(mainStmts, {T::KEnd, T::KFinalization});
                if (m_tok.type == T::KFinalization) {
                    advance();
                    // Finalization statements are parsed, so syntax errors in them are still
                    // reported, but they are not kept in the tree.
                    std::vector<StmtPtr> ignored;
                    parseStatementList(ignored, {T::KEnd});
                }
                break;
            case T::KEnd:
                // the closing "end." of a unit or of a main block's tail
                advance();
                accept(T::Dot);
                accept(T::Semi);
                break;
            default:
                // statements outside any block form the main block
                if (!sawMain)
                    mainPos = m_tok.pos;
                sawMain = true;
                // The enders are the tokens that the outer loop handles itself, so declarations
                // may follow loose statements: after x := 1; a procedure heading returns control
                // to the switch above. An ender is not consumed here.
                parseStatementList(mainStmts,
                                   {T::KVar, T::KConst, T::KType, T::KProcedure, T::KFunction, T::KBegin,
                                    T::KUses, T::KEnd, T::KImplementation, T::KInitialization});
                break;
            }
        }
    done:
        if (sawMain) {
            // The block is made only now, when all the parts of the main program have been
            // collected. Without any of them u->main stays null, which is how a unit of
            // declarations only can be told from one with an empty begin end.
            auto block = std::make_unique<Stmt>(StmtKind::Block, mainPos);
            block->body = std::move(mainStmts);
            u->main = std::move(block);
            u->mainPos = mainPos;
        }
        return u;
    }

private:
    // Wording for the tokens that expect() is most often called with. Others fall back to a
    // general word, so a token newly passed to expect() may deserve an entry here.
    static QString describe(T t)
    {
        switch (t) {
        case T::Semi:
            return QStringLiteral("';'");
        case T::RParen:
            return QStringLiteral("')'");
        case T::RBrack:
            return QStringLiteral("']'");
        case T::Colon:
            return QStringLiteral("':'");
        case T::Eq:
            return QStringLiteral("'='");
        case T::Assign:
            return QStringLiteral("':='");
        case T::KEnd:
            return QStringLiteral("'end'");
        case T::KThen:
            return QStringLiteral("'then'");
        case T::KDo:
            return QStringLiteral("'do'");
        case T::KOf:
            return QStringLiteral("'of'");
        case T::KUntil:
            return QStringLiteral("'until'");
        case T::Ident:
            return QStringLiteral("identifier");
        default:
            return QStringLiteral("token");
        }
    }
    QString found() const
    {
        if (m_tok.type == T::Eof)
            return QStringLiteral("end of file");
        // Identifiers and keywords are quoted as the token's text has them; for symbols, numbers
        // and strings the message stays general.
        if (m_tok.type == T::Ident || (m_tok.type >= T::KAnd && !m_tok.text.isEmpty()))
            return QStringLiteral("'%1'").arg(m_tok.text);
        return QStringLiteral("another token");
    }
    void expect(T t)
    {
        if (!accept(t))
            fail(QStringLiteral("%1 expected but %2 found").arg(describe(t), found()));
    }
    QString ident()
    {
        if (m_tok.type != T::Ident)
            fail(QStringLiteral("identifier expected but %1 found").arg(found()));
        QString s = m_tok.text;
        advance();
        return s;
    }
    // Compares without regard to case, and only for identifier tokens. A reserved word never
    // matches here, because the lexer has already given it its own type.
    bool isIdent(const char *word) const
    {
        return m_tok.type == T::Ident && m_tok.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }

    void parseUses(UnitAst &u)
    {
        advance();
        do {
            // Pushed once for each name, before the name is read, so usesPos and uses stay
            // parallel: the same index gives a unit and the place where it was named.
            u.usesPos.push_back(m_tok.pos);
            QString name = ident();
            while (accept(T::Dot))
                name += u'.' + ident();
            // The file name after in is required to be a string but is not stored; units are known
            // by name alone.
            if (accept(T::KIn)) { // uses X in 'file'
                if (m_tok.type != T::Str)
                    fail(QStringLiteral("file name expected"));
                advance();
            }
            u.uses << name;
        } while (accept(T::Comma));
        expect(T::Semi);
    }

    // An array index given by an ordinal type's name: an enumeration of this unit (all its
    // members) or Boolean.
    bool indexType(qint64 &lo, qint64 &hi)
    {
        if (m_tok.type != T::Ident || m_ahead.type == T::DotDot)
            return false;
        const QString name = ident();
        lo = 0;
        if (name.compare(QStringLiteral("Boolean"), Qt::CaseInsensitive) == 0) {
            hi = 1;
            return true;
        }
        // Searches only what has been read so far, so an enumeration must be declared before the
        // array type that uses it.
        for (const EnumDecl &e : m_ast->enums)
            if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
                hi = e.members.size() - 1;
                return true;
            }
        fail(QStringLiteral("an array index must be an integer range or an enumeration of this unit: '%1'")
                 .arg(name));
    }

    // One bound of an array index range: an integer, a member of an enumeration or an
    // integer constant declared before in this unit.
    qint64 indexBound()
    {
        if (m_tok.type != T::Ident)
            return constInt();
        const QString name = m_tok.text;
        for (const EnumDecl &e : m_ast->enums)
            for (qsizetype k = 0; k < e.members.size(); ++k)
                if (e.members.at(k).compare(name, Qt::CaseInsensitive) == 0) {
                    advance();
                    return k;
                }
        for (const ConstDecl &c : m_ast->consts)
            if (c.name.compare(name, Qt::CaseInsensitive) == 0 && c.value &&
                c.value->kind == ExprKind::Literal && rtl::VarIsOrdinal(c.value->value)) {
                advance();
                return c.value->value.toInt64();
            }
        fail(QStringLiteral("integer constant expected"));
    }

    // Parses one type and calls itself for the element type of arrays and sets. Details that the
    // tree does not carry are checked for syntax and then dropped: packed, the element type of a
    // set, the bounds of a subrange and the length in string[20].
    TypeRef parseType()
    {
        Depth d(*this);
        TypeRef t;
        accept(T::KPacked);
        if (m_tok.type == T::KArray) {
            advance();
            t.isArray = true;
            std::vector<std::pair<int, int>> dims;
            if (accept(T::LBrack)) {
                do {
                    // Each dimension adds one pair of bounds, so array[0..1, 1..3] collects (0,1)
                    // and (1,3), and the element type after of is read once for all of them.
                    qint64 lo = 0, hi = -1;
                    if (!indexType(lo, hi)) {
                        lo = indexBound();
                        expect(T::DotDot);
                        hi = indexBound();
                    }
                    if (hi < lo || hi - lo > 10000000)
                        fail(QStringLiteral("invalid array bounds"));
                    dims.emplace_back(int(lo), int(hi));
                } while (accept(T::Comma));
                expect(T::RBrack);
            }
            expect(T::KOf);
            TypeRef elem;
            if (m_tok.type == T::KConst) { // array of const
                // For array of const the element stays an empty TypeRef, as there is no type name
                // to record.
                advance();
            } else {
                elem = parseType();
            }
            // No brackets means an open or dynamic array, which is described by its element type
            // alone. With brackets, the element type is combined with the collected dimensions.
            if (dims.empty()) {
                t.element = std::make_shared<TypeRef>(elem);
                return t;
            }
            return staticArrays(dims, elem);
        }
        if (m_tok.type == T::KSet) {
            advance();
            expect(T::KOf);
            parseType();
            t.name = QStringLiteral("set");
            return t;
        }
        if (m_tok.type == T::KRecord || m_tok.type == T::KClass)
            fail(QStringLiteral("records and classes declared in scripts are not supported"));
        if (m_tok.type == T::KFile || m_tok.type == T::Caret)
            fail(QStringLiteral("file and pointer types are not supported"));
        // Only a subrange that starts with a number or a minus is recognised here; a name in this
        // place is taken as a type name. The type 1..10 becomes plain Integer.
        if (m_tok.type == T::Int || m_tok.type == T::Minus) { // subrange lo..hi
            constInt();
            expect(T::DotDot);
            constInt();
            t.name = QStringLiteral("Integer");
            return t;
        }
        t.name = ident();
        // Each further part replaces the one before, so System.Integer is stored as Integer.
        while (accept(T::Dot))
            t.name = ident();    // Unit.TypeName
        if (accept(T::LBrack)) { // string[20]
            constInt();
            expect(T::RBrack);
        }
        return t;
    }

    // Reads groups such as a, b: Integer; for as long as the token after a name shows a
    // declaration, and otherwise stops without consuming the name. The type may be left out, in
    // which case the variables keep an empty TypeRef. allowInit tells whether = and a value may
    // follow.
    void parseVarSection(std::vector<VarDecl> &out, bool allowInit)
    {
        // a statement may follow a section directly (scripts without begin): "x := 1" ends it
        while (m_tok.type == T::Ident &&
               (m_ahead.type == T::Colon || m_ahead.type == T::Comma || m_ahead.type == T::Semi)) {
            std::vector<std::pair<QString, SrcPos>> names;
            do {
                const SrcPos p = m_tok.pos;
                names.emplace_back(ident(), p);
            } while (accept(T::Comma));
            TypeRef type;
            if (accept(T::Colon))
                type = parseType();
            ExprPtr init;
            if (allowInit && accept(T::Eq))
                init = parseInitialValue(type);
            expect(T::Semi);
            for (size_t k = 0; k < names.size(); ++k) {
                VarDecl v;
                v.name = names[k].first;
                v.pos = names[k].second;
                v.type = type;
                // The value is a unique pointer and can be handed over only once; it goes to the
                // last name of the group.
                if (init && k == names.size() - 1)
                    v.init = std::move(init);
                out.push_back(std::move(v));
            }
        }
    }

    // The value of an initialised variable: an expression, or ( a, b, ... ) for arrays.
    ExprPtr parseInitialValue(const TypeRef &type)
    {
        Depth d(*this);
        // A parenthesis opens a list only where an array is expected. For an Integer the value (1
        // + 2) * 3 must go to the expression parser as a whole.
        if (!type.isArray || m_tok.type != T::LParen)
            return parseExpr();
        auto lit = std::make_unique<Expr>(ExprKind::ArrayLit, m_tok.pos);
        advance();
        // The element type steers the recursion. For an array of array of Integer, ((1, 2), (3,
        // 4)) gives an ArrayLit holding two ArrayLits: the inner lists are read with the inner
        // array type, and the numbers with Integer, where a parenthesis is ordinary grouping
        // again.
        const TypeRef element = type.element ? *type.element : TypeRef();
        do
            lit->args.push_back(parseInitialValue(element));
        while (accept(T::Comma));
        expect(T::RParen);
        // Sealing comes last, because the height is worked out from the arguments already
        // attached.
        return sealed(std::move(lit));
    }

    // An equals sign or a colon after the name decides whether this is still a constant. Plain
    // constants go to out; those with a type go to typedVars, which the caller points at the
    // variable list of the same scope.
    void parseConstSection(std::vector<ConstDecl> &out, std::vector<VarDecl> *typedVars)
    {
        while (m_tok.type == T::Ident && (m_ahead.type == T::Eq || m_ahead.type == T::Colon)) {
            const SrcPos p = m_tok.pos;
            QString name = ident();
            if (accept(T::Colon)) { // typed constant: an initialised variable
                TypeRef type = parseType();
                expect(T::Eq);
                VarDecl v;
                v.name = name;
                v.pos = p;
                v.type = type;
                v.init = parseInitialValue(type);
                expect(T::Semi);
                if (!typedVars)
                    failAt(QStringLiteral("typed constants are not allowed here"), p);
                typedVars->push_back(std::move(v));
                continue;
            }
            expect(T::Eq);
            ConstDecl c;
            c.name = name;
            c.pos = p;
            c.value = parseExpr();
            expect(T::Semi);
            out.push_back(std::move(c));
        }
    }

    // The section goes on while a name is followed by an equals sign. Enumerations are stored in a
    // list of their own, since array bounds are looked up there; other types are stored as an
    // alias of what parseType() returns.
    void parseTypeSection(UnitAst &u)
    {
        while (m_tok.type == T::Ident && m_ahead.type == T::Eq) {
            const SrcPos p = m_tok.pos;
            QString name = ident();
            expect(T::Eq);
            // In T = type Integer the second type keyword is accepted and has no further effect.
            accept(T::KType);
            if (m_tok.type == T::LParen) {
                advance();
                EnumDecl e;
                e.name = name;
                e.pos = p;
                do {
                    e.members << ident();
                    if (accept(T::Eq))
                        fail(QStringLiteral("enumerations with explicit values are not supported"));
                } while (accept(T::Comma));
                expect(T::RParen);
                expect(T::Semi);
                u.enums.push_back(std::move(e));
                continue;
            }
            // A class reference such as TFooClass = class of TFoo is accepted so that existing
            // sources parse, but nothing is recorded for it. The test needs the token ahead,
            // because class alone leads to the error for class declarations in parseType().
            if (m_tok.type == T::KClass && m_ahead.type == T::KOf) { // class reference type
                advance();
                advance();
                ident();
                expect(T::Semi);
                continue;
            }
            if (m_tok.type == T::KProcedure || m_tok.type == T::KFunction)
                fail(QStringLiteral("procedural types are not supported"));
            TypeDecl td;
            td.name = name;
            td.pos = p;
            td.type = parseType();
            expect(T::Semi);
            u.types.push_back(std::move(td));
        }
    }

    // Handles every form of a routine: heading, directives, then either nothing more or local
    // sections and a body. The body stays null for forward and external routines and for headings
    // in the interface, so users of the tree have to expect that. Nested routines and local types
    // are refused.
    std::unique_ptr<RoutineDecl> parseRoutine(bool inInterface)
    {
        auto r = std::make_unique<RoutineDecl>();
        r->isFunction = m_tok.type == T::KFunction;
        r->pos = m_tok.pos;
        r->inInterface = inInterface;
        advance();
        r->name = ident();
        if (m_tok.type == T::Dot)
            fail(QStringLiteral("methods of classes declared in scripts are not supported"));
        if (accept(T::LParen)) {
            if (m_tok.type != T::RParen) {
                do {
                    // The mode, the type and the default are written once per group but stored per
                    // parameter: var a, b: Integer gives two entries, both with mode Var and type
                    // Integer. Without a keyword the mode is Value.
                    ParamMode mode = ParamMode::Value;
                    if (accept(T::KVar))
                        mode = ParamMode::Var;
                    else if (accept(T::KConst))
                        mode = ParamMode::Const;
                    else if (accept(T::KOut))
                        mode = ParamMode::Out;
                    QStringList names;
                    do
                        names << ident();
                    while (accept(T::Comma));
                    TypeRef type;
                    if (accept(T::Colon))
                        type = parseType();
                    ExprPtr def;
                    if (accept(T::Eq))
                        def = parseExpr();
                    for (int k = 0; k < names.size(); ++k) {
                        ParamDecl pd;
                        pd.name = names[k];
                        pd.mode = mode;
                        pd.type = type;
                        if (def && k == names.size() - 1)
                            pd.defaultValue = std::move(def);
                        r->params.push_back(std::move(pd));
                    }
                } while (accept(T::Semi));
            }
            expect(T::RParen);
        }
        // The result type is optional for a function. For a procedure the colon is not accepted,
        // so writing one fails at the semicolon check that follows.
        if (r->isFunction && accept(T::Colon))
            r->resultType = parseType();
        expect(T::Semi);
        // directives
        for (;;) {
            // Forward and external end the routine at once, as no body may follow them. The other
            // directives are skipped and the loop looks for the next one, so stdcall; external
            // 'x'; works as well.
            if (isIdent("forward")) {
                advance();
                expect(T::Semi);
                r->isForward = true;
                return r;
            }
            if (isIdent("external")) {
                advance();
                r->isExternal = true;
                if (m_tok.type == T::Str) {
                    r->externalLibrary = m_tok.text;
                    advance();
                } else if (m_tok.type == T::Ident) {
                    r->externalLibrary = ident();
                } else {
                    fail(QStringLiteral("library name expected"));
                }
                // The routine's own name is used unless a name clause gives another. For example,
                // procedure Beep; external 'lib' name 'DoBeep' is called Beep in the script and
                // has DoBeep as its external name.
                r->externalName = r->name;
                if (isIdent("name")) {
                    advance();
                    if (m_tok.type != T::Str)
                        fail(QStringLiteral("routine name expected"));
                    r->externalName = m_tok.text;
                    advance();
                }
                expect(T::Semi);
                // Calling conventions may also be written after the external clause. They are
                // consumed here, since the unit loop would otherwise take them for statements of
                // the main block.
                while (isIdent("stdcall") || isIdent("cdecl") || isIdent("register") || isIdent("pascal") ||
                       isIdent("safecall")) {
                    advance();
                    expect(T::Semi);
                }
                return r;
            }
            if (isIdent("stdcall") || isIdent("cdecl") || isIdent("overload") || isIdent("register") ||
                isIdent("pascal") || isIdent("safecall") || isIdent("inline")) {
                advance();
                expect(T::Semi);
                continue;
            }
            break;
        }
        if (inInterface)
            return r; // heading only; the body follows in the implementation
        // Var and const sections may come in any order and more than once. Typed constants join
        // the routine's own variables.
        for (;;) {
            if (m_tok.type == T::KVar) {
                advance();
                parseVarSection(r->vars, true);
            } else if (m_tok.type == T::KConst) {
                advance();
                parseConstSection(r->consts, &r->vars);
            } else if (m_tok.type == T::KType) {
                fail(QStringLiteral("local types are not supported"));
            } else if (m_tok.type == T::KProcedure || m_tok.type == T::KFunction) {
                fail(QStringLiteral("nested routines are not supported"));
            } else if (m_tok.type == T::KLabel) {
                fail(QStringLiteral("labels are not supported"));
            } else {
                break;
            }
        }
        if (m_tok.type != T::KBegin)
            fail(QStringLiteral("'begin' expected but %1 found").arg(found()));
        r->body = parseCompound();
        expect(T::Semi);
        return r;
    }

    // Expects begin as the current token and consumes the matching end, but not what follows: the
    // dot, the semicolon or the next keyword is the caller's business.
    StmtPtr parseCompound()
    {
        auto b = std::make_unique<Stmt>(StmtKind::Block, m_tok.pos);
        expect(T::KBegin);
        parseStatementList(b->body, {T::KEnd});
        expect(T::KEnd);
        return b;
    }

    // Collects statements until one of the enders is the current token and leaves that token for
    // the caller to consume. The end of the source counts as an ender in every call; the caller's
    // expect() then reports the missing end or until.
    void parseStatementList(std::vector<StmtPtr> &out, std::initializer_list<T> enders)
    {
        auto isEnder = [&](T t) {
            if (t == T::Eof)
                return true;
            for (T e : enders)
                if (e == t)
                    return true;
            return false;
        };
        for (;;) {
            if (isEnder(m_tok.type))
                return;
            // Extra semicolons are empty statements and leave no node behind.
            if (m_tok.type == T::Semi) {
                advance();
                continue;
            }
            out.push_back(parseStatement());
            // Checked again before the semicolon is demanded, because the last statement in front
            // of an ender may do without one.
            if (isEnder(m_tok.type))
                return;
            if (!accept(T::Semi))
                fail(QStringLiteral("';' expected but %1 found").arg(found()));
        }
    }

    // The first token picks the statement. What remains starts with a name or a parenthesis and is
    // a designator, which turns into an assignment if := follows and a call if not. The closing
    // semicolon is never consumed here, so the same method serves lists and single bodies.
    StmtPtr parseStatement()
    {
        Depth d(*this);
        const SrcPos p = m_tok.pos;
        switch (m_tok.type) {
        case T::KBegin:
            return parseCompound();
        case T::KIf: {
            advance();
            auto s = std::make_unique<Stmt>(StmtKind::If, p);
            s->expr = parseExpr();
            expect(T::KThen);
            s->thenS = optionalStatement();
            // else if ... is a chain, not nesting: read link by link
            Stmt *last = s.get();
            // Each else if becomes a new If node hung into elseS of the previous one. An if inside
            // thenS has already taken the else words that belong to it, so an else seen here is
            // for the current link.
            while (accept(T::KElse)) {
                if (m_tok.type != T::KIf) {
                    last->elseS = optionalStatement();
                    break;
                }
                auto link = std::make_unique<Stmt>(StmtKind::If, m_tok.pos);
                advance();
                link->expr = parseExpr();
                expect(T::KThen);
                link->thenS = optionalStatement();
                last->elseS = std::move(link);
                last = last->elseS.get();
            }
            return s;
        }
        case T::KCase:
            return parseCase();
        case T::KFor: {
            advance();
            // The loop variable is a plain name and not a designator. The token after it separates
            // the two forms: in gives ForIn with the collection in expr, while := gives For with
            // the start in expr and the limit in expr2.
            const SrcPos vp = m_tok.pos;
            auto var = std::make_unique<Expr>(ExprKind::Name, vp);
            var->name = ident();
            if (accept(T::KIn)) {
                auto s = std::make_unique<Stmt>(StmtKind::ForIn, p);
                s->target = std::move(var);
                s->expr = parseExpr();
                expect(T::KDo);
                s->thenS = optionalStatement();
                return s;
            }
            auto s = std::make_unique<Stmt>(StmtKind::For, p);
            s->target = std::move(var);
            expect(T::Assign);
            s->expr = parseExpr();
            if (accept(T::KDownto))
                s->downTo = true;
            else
                expect(T::KTo);
            s->expr2 = parseExpr();
            expect(T::KDo);
            s->thenS = optionalStatement();
            return s;
        }
        case T::KWhile: {
            advance();
            auto s = std::make_unique<Stmt>(StmtKind::While, p);
            s->expr = parseExpr();
            expect(T::KDo);
            s->thenS = optionalStatement();
            return s;
        }
        case T::KRepeat: {
            advance();
            auto s = std::make_unique<Stmt>(StmtKind::Repeat, p);
            // The body needs no begin and end, as until closes it. The condition follows the body
            // in the source and is parsed after it.
            parseStatementList(s->body, {T::KUntil});
            expect(T::KUntil);
            s->expr = parseExpr();
            return s;
        }
        case T::KTry:
            return parseTry();
        case T::KRaise: {
            advance();
            auto s = std::make_unique<Stmt>(StmtKind::Raise, p);
            // A raise followed by a token that can end a statement has no expression, and expr
            // stays null; that is the form that raises the current exception again. The address
            // after at is parsed and dropped.
            if (m_tok.type != T::Semi && m_tok.type != T::KEnd && m_tok.type != T::KElse &&
                m_tok.type != T::KExcept && m_tok.type != T::KFinally && m_tok.type != T::KUntil &&
                m_tok.type != T::Eof) {
                s->expr = parseExpr();
                if (isIdent("at")) {
                    advance();
                    parseExpr();
                }
            }
            return s;
        }
        case T::KWith: {
            advance();
            auto s = std::make_unique<Stmt>(StmtKind::With, p);
            do
                s->withObjects.push_back(parseExpr());
            while (accept(T::Comma));
            expect(T::KDo);
            s->thenS = optionalStatement();
            return s;
        }
        case T::KGoto:
            fail(QStringLiteral("goto is not supported"));
        case T::KInherited:
            fail(QStringLiteral("inherited is not supported in scripts"));
        default:
            break;
        }
        if (m_tok.type == T::Ident) {
            // Break and continue are not reserved, so the token ahead is checked: break := 1 and
            // break(2) treat the word as an ordinary name.
            if (isIdent("break") && m_ahead.type != T::Assign && m_ahead.type != T::LParen) {
                advance();
                return std::make_unique<Stmt>(StmtKind::Break, p);
            }
            if (isIdent("continue") && m_ahead.type != T::Assign && m_ahead.type != T::LParen) {
                advance();
                return std::make_unique<Stmt>(StmtKind::Continue, p);
            }
            if (isIdent("exit") && m_ahead.type != T::Assign) {
                advance();
                auto s = std::make_unique<Stmt>(StmtKind::Exit, p);
                // Exit may carry a result: exit(5) stores 5 in expr, while exit and exit() leave
                // it null.
                if (accept(T::LParen)) {
                    if (m_tok.type != T::RParen)
                        s->expr = parseExpr();
                    expect(T::RParen);
                }
                return s;
            }
        }
        if (m_tok.type != T::Ident && m_tok.type != T::LParen && m_tok.type != T::At)
            fail(QStringLiteral("statement expected but %1 found").arg(found()));
        ExprPtr lhs = parseDesignator();
        if (accept(T::Assign)) {
            auto s = std::make_unique<Stmt>(StmtKind::Assign, p);
            s->target = std::move(lhs);
            s->expr = parseExpr();
            return s;
        }
        // A lone name is a call statement as well: for Foo; the expression is just the Name node,
        // with no Call node around it, whereas Foo(); has one.
        auto s = std::make_unique<Stmt>(StmtKind::Call, p);
        s->expr = std::move(lhs);
        return s;
    }

    // A statement that may be empty (then ; else ...)
    StmtPtr optionalStatement()
    {
        if (m_tok.type == T::Semi || m_tok.type == T::KElse || m_tok.type == T::KEnd ||
            m_tok.type == T::KUntil || m_tok.type == T::KExcept || m_tok.type == T::KFinally ||
            m_tok.type == T::Eof)
            return std::make_unique<Stmt>(StmtKind::Empty, m_tok.pos);
        return parseStatement();
    }

    // A branch is a list of labels and one body: 1, 3..5: Foo; gives the labels 1 and Range(3, 5).
    // The part after else is a statement list up to end and needs no begin. elseS is null when
    // there is no such part, and an empty block when it is there but holds nothing.
    StmtPtr parseCase()
    {
        auto s = std::make_unique<Stmt>(StmtKind::Case, m_tok.pos);
        advance();
        s->expr = parseExpr();
        expect(T::KOf);
        while (m_tok.type != T::KEnd && m_tok.type != T::KElse && !isIdent("otherwise")) {
            if (m_tok.type == T::Eof)
                fail(QStringLiteral("'end' expected but end of file found"));
            CaseBranch b;
            do {
                ExprPtr lo = parseExpr();
                // The two dots are not an operator, so the expression for the lower bound stops in
                // front of them by itself.
                if (m_tok.type == T::DotDot) {
                    const SrcPos rp = m_tok.pos;
                    advance();
                    auto r = std::make_unique<Expr>(ExprKind::Range, rp);
                    r->left = std::move(lo);
                    r->right = parseExpr();
                    b.labels.push_back(sealed(std::move(r)));
                } else {
                    b.labels.push_back(std::move(lo));
                }
            } while (accept(T::Comma));
            expect(T::Colon);
            b.body = optionalStatement();
            s->branches.push_back(std::move(b));
            // Without a semicolon no further branch can follow, only else or end. The semicolon
            // may be left out before either of them.
            if (!accept(T::Semi))
                break;
        }
        if (m_tok.type == T::KElse || isIdent("otherwise")) {
            const SrcPos ep = m_tok.pos;
            advance();
            auto blk = std::make_unique<Stmt>(StmtKind::Block, ep);
            parseStatementList(blk->body, {T::KEnd});
            s->elseS = std::move(blk);
        }
        expect(T::KEnd);
        return s;
    }

    // A try has either a finally part or an except part, never both in one node; a script that
    // needs both nests two. The flags say which it is, since the lists may be empty in either
    // case.
    StmtPtr parseTry()
    {
        auto s = std::make_unique<Stmt>(StmtKind::Try, m_tok.pos);
        advance();
        parseStatementList(s->body, {T::KExcept, T::KFinally});
        if (accept(T::KFinally)) {
            s->hasFinally = true;
            parseStatementList(s->finallyBody, {T::KEnd});
            expect(T::KEnd);
            return s;
        }
        if (m_tok.type != T::KExcept)
            fail(QStringLiteral("'except' or 'finally' expected but %1 found").arg(found()));
        advance();
        s->hasExcept = true;
        if (isIdent("on")) {
            while (isIdent("on")) {
                ExceptHandler h;
                h.pos = m_tok.pos;
                advance();
                // The first name can be the variable or the class, and only the colon after it
                // tells: on E: EAbort do sets both, on EAbort do sets the class alone.
                QString first = ident();
                if (accept(T::Colon)) {
                    h.varName = first;
                    h.className = ident();
                } else {
                    h.className = first;
                }
                // Of a qualified class name the last part is kept, so SysUtils.EAbort is stored as
                // EAbort.
                while (accept(T::Dot))
                    h.className = ident();
                expect(T::KDo);
                h.body = optionalStatement();
                s->handlers.push_back(std::move(h));
                if (!accept(T::Semi))
                    break;
            }
            if (accept(T::KElse)) {
                auto blk = std::make_unique<Stmt>(StmtKind::Block, m_tok.pos);
                parseStatementList(blk->body, {T::KEnd});
                s->exceptElse = std::move(blk);
            }
        } else {
            // An except part without any on is stored in the same field as the else after
            // handlers. Both mean what to do when no handler matches, and here there are none.
            auto blk = std::make_unique<Stmt>(StmtKind::Block, m_tok.pos);
            parseStatementList(blk->body, {T::KEnd});
            s->exceptElse = std::move(blk);
        }
        expect(T::KEnd);
        return s;
    }

    // --- Expressions ---

    // Operators by precedence level: 0 relational, 1 adding, 2 multiplying.
    static constexpr OperatorEntry<T> operators[] = {
        {T::Eq, BinOp::Eq, 0},     {T::Ne, BinOp::Ne, 0},     {T::Lt, BinOp::Lt, 0},
        {T::Le, BinOp::Le, 0},     {T::Gt, BinOp::Gt, 0},     {T::Ge, BinOp::Ge, 0},
        {T::KIn, BinOp::In, 0},    {T::KIs, BinOp::Is, 0},    {T::Plus, BinOp::Add, 1},
        {T::Minus, BinOp::Sub, 1}, {T::KOr, BinOp::Or, 1},    {T::KXor, BinOp::Xor, 1},
        {T::Star, BinOp::Mul, 2},  {T::Slash, BinOp::Div, 2}, {T::KDiv, BinOp::IntDiv, 2},
        {T::KMod, BinOp::Mod, 2},  {T::KAnd, BinOp::And, 2},  {T::KShl, BinOp::Shl, 2},
        {T::KShr, BinOp::Shr, 2},  {T::KAs, BinOp::As, 2},
    };

    // One method for all binary levels: its operands come from the next higher level, and at level
    // 2 they are factors. In a + b * c level 1 reads a, sees the plus and asks level 2 for its
    // right side, which returns b * c as a whole. Operators of one level group to the left, so a -
    // b - c is (a - b) - c. A new level means changing the 2 here.
    ExprPtr parseLevel(int level)
    {
        return leftAssociative(operators, level,
                               [&] { return level == 2 ? parseFactor() : parseLevel(level + 1); });
    }

    // The entry point for a full expression, also inside parentheses, brackets and argument lists.
    // Each such re-entry counts as one level of nesting.
    ExprPtr parseExpr()
    {
        Depth d(*this);
        return parseLevel(0);
    }

    // Reads one operand. The unary operators take a factor and not an expression, so they bind
    // more tightly than any binary operator: not a = b is (not a) = b, and a comparison has to be
    // put in parentheses to be negated. Names and parentheses go on to parseDesignator().
    ExprPtr parseFactor()
    {
        Depth d(*this);
        const SrcPos p = m_tok.pos;
        switch (m_tok.type) {
        case T::Int: {
            const qint64 v = m_tok.ival;
            advance();
            return MakeIntLiteral(v, p);
        }
        case T::Real: {
            const double v = m_tok.rval;
            advance();
            return MakeLiteral(rtl::Variant(v), p);
        }
        case T::Str: {
            QString s = m_tok.text;
            advance();
            ExprPtr lit = MakeLiteral(rtl::Variant(std::move(s)), p);
            // A string literal does not pass through parseDesignator(), so its index brackets are
            // handled here.
            while (m_tok.type == T::LBrack) { // 'abc'[2]
                const SrcPos q = m_tok.pos;
                advance();
                auto ix = std::make_unique<Expr>(ExprKind::Index, q);
                ix->left = std::move(lit);
                parseArgs(*ix, T::RBrack);
                lit = sealed(std::move(ix));
            }
            return lit;
        }
        case T::KNil:
            advance();
            return std::make_unique<Expr>(ExprKind::Nil, p);
        case T::KNot: {
            advance();
            auto e = std::make_unique<Expr>(ExprKind::Unary, p);
            e->unOp = UnOp::Not;
            e->left = parseFactor();
            return sealed(std::move(e));
        }
        case T::Minus:
        case T::Plus: {
            const bool neg = m_tok.type == T::Minus;
            advance();
            // The operand includes its members, indexes and arguments, so -a.b[1] negates the
            // element and not a.
            return MakeSigned(parseFactor(), neg, p, m_unit);
        }
        case T::At:
            fail(QStringLiteral("addresses are not supported"));
        // A set constructor holds single values and ranges side by side: [1, 3..5] gets the
        // argument 1 and a Range from 3 to 5. An empty pair of brackets is the empty set.
        case T::LBrack: {
            advance();
            auto e = std::make_unique<Expr>(ExprKind::SetCtor, p);
            if (m_tok.type != T::RBrack) {
                do {
                    ExprPtr lo = parseExpr();
                    if (m_tok.type == T::DotDot) {
                        const SrcPos rp = m_tok.pos;
                        advance();
                        auto r = std::make_unique<Expr>(ExprKind::Range, rp);
                        r->left = std::move(lo);
                        r->right = parseExpr();
                        e->args.push_back(std::move(r));
                    } else {
                        e->args.push_back(std::move(lo));
                    }
                } while (accept(T::Comma));
            }
            expect(T::RBrack);
            return sealed(std::move(e));
        }
        case T::LParen:
        case T::Ident:
            return parseDesignator();
        case T::KInherited:
            fail(QStringLiteral("inherited is not supported in scripts"));
        default:
            fail(QStringLiteral("expression expected but %1 found").arg(found()));
        }
    }

    // The caller has already consumed the opening token; the closing one is consumed here. All
    // arguments go into the one node, so a[1, 2] is a single Index with two arguments, while
    // a[1][2] becomes two Index nodes.
    void parseArgs(Expr &call, T closer)
    {
        if (m_tok.type != closer) {
            do
                call.args.push_back(parseExpr());
            while (accept(T::Comma));
        }
        expect(closer);
    }

    // Starts with a name or a parenthesised expression and then wraps it once per suffix, with
    // what was read so far in left. For a.b[1](2) the result is Call(Index(Member(a, b), 1), 2),
    // so the outermost node is the last suffix. The loop does not recurse, which is why a long
    // chain is limited by the height check in sealed() and not by the nesting count.
    ExprPtr parseDesignator()
    {
        Depth d(*this);
        ExprPtr e;
        const SrcPos p = m_tok.pos;
        if (accept(T::LParen)) {
            e = parseExpr();
            expect(T::RParen);
        } else {
            e = std::make_unique<Expr>(ExprKind::Name, p);
            e->name = ident();
        }
        for (;;) {
            const SrcPos q = m_tok.pos;
            if (accept(T::Dot)) {
                auto m = std::make_unique<Expr>(ExprKind::Member, q);
                if (m_tok.type == T::Ident || m_tok.type >= T::KAnd) {
                    // keywords may name members (obj.Type, sl.Text...)
                    if (m_tok.type == T::Eof)
                        fail(QStringLiteral("identifier expected"));
                    // Taken from the token's text, as the type of a keyword token would not give
                    // the name as written.
                    m->name = m_tok.text;
                    if (m->name.isEmpty())
                        fail(QStringLiteral("identifier expected but %1 found").arg(found()));
                    advance();
                } else {
                    fail(QStringLiteral("identifier expected but %1 found").arg(found()));
                }
                m->left = std::move(e);
                e = sealed(std::move(m));
            } else if (m_tok.type == T::LBrack) {
                advance();
                auto ix = std::make_unique<Expr>(ExprKind::Index, q);
                ix->left = std::move(e);
                parseArgs(*ix, T::RBrack);
                e = sealed(std::move(ix));
            } else if (m_tok.type == T::LParen) {
                advance();
                auto c = std::make_unique<Expr>(ExprKind::Call, q);
                c->left = std::move(e);
                // Lets later stages tell Foo() from a bare Foo, which stays a Name node.
                c->hasParens = true;
                parseArgs(*c, T::RParen);
                e = sealed(std::move(c));
            } else if (m_tok.type == T::Caret) {
                fail(QStringLiteral("pointers are not supported"));
            } else {
                return e;
            }
        }
    }

    // The unit being built, owned by the local pointer in parseUnit(). It is null when only an
    // expression is parsed, which works because no expression rule reads types; a rule that did
    // would have to check it.
    UnitAst *m_ast = nullptr;
};

} // namespace

// The parser lives only for this call, and the caller owns the returned tree. A syntax error
// throws, so a returned unit is complete and never null.
std::unique_ptr<UnitAst> ParsePascal(const QString &source, const QString &unitName)
{
    Parser p(source, unitName);
    return p.parseUnit();
}

// For an expression outside any unit. Names in it are not resolved here; the result is only its
// tree.
ExprPtr ParsePascalExpression(const QString &source)
{
    Parser p(source, QString());
    return p.parseExpressionOnly();
}

} // namespace zq::scripter::detail
