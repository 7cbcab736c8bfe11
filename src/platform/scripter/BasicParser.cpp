/*
 * Turns Basic source text into a syntax tree, either for a whole unit or for a single expression.
 * The lexer cuts the text into tokens on demand, and the recursive-descent parser looks at the
 * current token and, for two-word closers such as End If, at the one after it. Statement methods
 * call the expression methods, which climb through a table of operator levels down to names, calls
 * and literals. A few members carry context between them: the routine being parsed, the name that
 * stands for its result, and the stack of open loops. Each parser object serves one source and one
 * call.
 */
#include "platform/scripter/ParserBase_p.h"

// The Basic dialect's front end: line-oriented statements that become the same
// nodes as Pascal's, so both dialects share the compiler, the machine and the
// debug hook. What Basic writes differently is settled here: a(i) reads an
// array element or calls a routine (the compiler knows which), a function's
// result is assigned to its name, Exit names what it leaves.

namespace zq::scripter::detail {

namespace {

// Basic's token kinds (named apart from Pascal's: both front ends may share one unity batch).
enum class BT {
    // The order of the kinds matters: parseDesignator takes everything from KAnd onwards as a
    // keyword, so symbols must stay above KAnd and keywords must not be put before it. At the end
    // of the source next() hands back a fresh Token with its type untouched, and the parser has to
    // read that as Eof.
    Eof,
    Newline,
    Ident,
    Int,
    Real,
    Str,
    // symbols
    Plus,
    Minus,
    Star,
    Slash,
    Backslash,
    Amp,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    LParen,
    RParen,
    Comma,
    Dot,
    Colon,
    // keywords
    KAnd,
    KAs,
    KByRef,
    KByVal,
    KCall,
    KCase,
    KConst,
    KDim,
    KDo,
    KElse,
    KElseIf,
    KEnd,
    KExcept,
    KExit,
    KFinally,
    KFor,
    KFunction,
    KIf,
    KIs,
    KLoop,
    KMod,
    KNext,
    KNot,
    KNothing,
    KOr,
    KRaise,
    KSelect,
    KSet,
    KStep,
    KSub,
    KThen,
    KTo,
    KTry,
    KUntil,
    KUses,
    KWend,
    KWhile,
    KXor,
};

// Maps upper-case spellings to keyword kinds, so a word has to be brought to upper case before the
// lookup. End If and its relatives have no entry of their own: they arrive as two tokens. Rem,
// Long, True and False are missing too and come out as identifiers; next() deals with Rem and
// typeName() with Long.
const QHash<QString, BT> &basicKeywords()
{
    // Built once, on the first call, and shared by later lexers.
    static const QHash<QString, BT> k = {
        {QStringLiteral("AND"), BT::KAnd},
        {QStringLiteral("AS"), BT::KAs},
        {QStringLiteral("BYREF"), BT::KByRef},
        {QStringLiteral("BYVAL"), BT::KByVal},
        {QStringLiteral("CALL"), BT::KCall},
        {QStringLiteral("CASE"), BT::KCase},
        {QStringLiteral("CONST"), BT::KConst},
        {QStringLiteral("DIM"), BT::KDim},
        {QStringLiteral("DO"), BT::KDo},
        {QStringLiteral("ELSE"), BT::KElse},
        {QStringLiteral("ELSEIF"), BT::KElseIf},
        {QStringLiteral("END"), BT::KEnd},
        {QStringLiteral("EXCEPT"), BT::KExcept},
        {QStringLiteral("EXIT"), BT::KExit},
        {QStringLiteral("FINALLY"), BT::KFinally},
        {QStringLiteral("FOR"), BT::KFor},
        {QStringLiteral("FUNCTION"), BT::KFunction},
        {QStringLiteral("IF"), BT::KIf},
        {QStringLiteral("IS"), BT::KIs},
        {QStringLiteral("LOOP"), BT::KLoop},
        {QStringLiteral("MOD"), BT::KMod},
        {QStringLiteral("NEXT"), BT::KNext},
        {QStringLiteral("NOT"), BT::KNot},
        {QStringLiteral("NOTHING"), BT::KNothing},
        {QStringLiteral("OR"), BT::KOr},
        {QStringLiteral("RAISE"), BT::KRaise},
        {QStringLiteral("SELECT"), BT::KSelect},
        {QStringLiteral("SET"), BT::KSet},
        {QStringLiteral("STEP"), BT::KStep},
        {QStringLiteral("SUB"), BT::KSub},
        {QStringLiteral("THEN"), BT::KThen},
        {QStringLiteral("TO"), BT::KTo},
        {QStringLiteral("TRY"), BT::KTry},
        {QStringLiteral("UNTIL"), BT::KUntil},
        {QStringLiteral("USES"), BT::KUses},
        {QStringLiteral("WEND"), BT::KWend},
        {QStringLiteral("WHILE"), BT::KWhile},
        {QStringLiteral("XOR"), BT::KXor},
    };
    return k;
}

class BasicLexer : public LexerBase
{
public:
    using LexerBase::LexerBase;

    // Delivers the next token, with its position taken after blanks and comments are skipped so
    // that errors point at the token itself. The tests run from the most specific to the least:
    // words, numbers, hex literals and strings first, then two-character symbols, then single
    // ones.
    Token<BT> next()
    {
        skipBlanks();
        Token<BT> t;
        t.pos = {m_line, col()};
        if (m_i >= m_src.size())
            return t;
        const QChar c = m_src.at(m_i);
        // The line end is a token because it closes a statement. The index moves past it before
        // newline() is called, the same order skipBlanks uses for a continued line.
        if (c == u'\n') {
            ++m_i;
            newline();
            t.type = BT::Newline;
            return t;
        }
        if (c.isLetter() || c == u'_') {
            word(t, basicKeywords());
            // Rem is recognised as a whole word, so Remark stays an identifier. The skip stops in
            // front of the line end, so the recursive call returns Newline or Eof and goes no
            // deeper, and the statement before the comment is still closed.
            if (t.type == BT::Ident && t.text.compare(QLatin1String("Rem"), Qt::CaseInsensitive) == 0) {
                while (m_i < m_src.size() && m_src.at(m_i) != u'\n') // a comment to the end of the line
                    ++m_i;
                return next();
            }
            return t;
        }
        if (c.isDigit()) {
            number(t);
            return t;
        }
        // A hex literal needs &H and at least one hex digit. &HFF is an Int token, while in a&Home
        // the letter after H is no hex digit, so & falls through to the table below and becomes
        // the concatenation operator.
        if (c == u'&' && m_i + 2 < m_src.size() && m_src.at(m_i + 1).toUpper() == u'H' &&
            isHex(m_src.at(m_i + 2))) {
            m_i += 2;
            t.type = BT::Int;
            t.ival = hexDigits(t.pos, QString());
            return t;
        }
        if (c == u'"')
            return string(t);
        // The first character is consumed here, so peek below tests the one after it and consumes
        // that one just when it matches.
        ++m_i;
        auto peek = [&](char16_t x) {
            if (m_i < m_src.size() && m_src.at(m_i) == x) {
                ++m_i;
                return true;
            }
            return false;
        };
        switch (c.unicode()) {
        case '<':
            // <> is tried before <=, and a bare < is what remains. The nested conditional matters
            // because a successful peek has already moved the index.
            t.type = peek('>') ? BT::Ne : (peek('=') ? BT::Le : BT::Lt);
            return t;
        case '>':
            t.type = peek('=') ? BT::Ge : BT::Gt;
            return t;
        default:
            break;
        }
        // There is one Eq token for both assignment and comparison; the parser tells them apart by
        // where they stand. & and < or > are settled above as far as they can start something
        // longer, so what gets here is one character wide.
        static constexpr std::pair<char16_t, BT> singles[] = {
            {u'+', BT::Plus},       {u'-', BT::Minus}, {u'*', BT::Star}, {u'/', BT::Slash},
            {u'\\', BT::Backslash}, {u'&', BT::Amp},   {u'=', BT::Eq},   {u'(', BT::LParen},
            {u')', BT::RParen},     {u',', BT::Comma}, {u'.', BT::Dot},  {u':', BT::Colon},
        };
        single(t, c, singles);
        return t;
    }

private:
    // Blanks, comments and line continuations ("_" ending a line); never the line end itself.
    void skipBlanks()
    {
        // Runs until something that is not blank, because a comment, a continuation and further
        // blanks may follow one another. A NUL character counts as blank as well.
        while (m_i < m_src.size()) {
            const QChar c = m_src.at(m_i);
            if (c == u'\n') {
                return;
            } else if (c.isSpace() || c == QChar(0)) {
                ++m_i;
            } else if (c == u'\'') {
                while (m_i < m_src.size() && m_src.at(m_i) != u'\n')
                    ++m_i;
            } else if (c == u'_' && continuesLine()) {
                // This loop needs no bounds check: continuesLine() has just found a line end
                // ahead. Stepping over it here instead of returning is what hides the Newline
                // token from the parser and joins the two lines.
                while (m_src.at(m_i) != u'\n')
                    ++m_i;
                ++m_i;
                newline();
            } else {
                break;
            }
        }
    }

    // An underscore continues the line if nothing but white space lies between it and the line
    // end. Directly followed by a letter, digit or another underscore it starts an identifier such
    // as _name, and with no line end after it, as on the last line of the source, it is no
    // continuation either.
    bool continuesLine() const
    {
        if (m_i + 1 < m_src.size() && (m_src.at(m_i + 1).isLetterOrNumber() || m_src.at(m_i + 1) == u'_'))
            return false;
        for (qsizetype j = m_i + 1; j < m_src.size(); ++j) {
            if (m_src.at(j) == u'\n')
                return true;
            if (!m_src.at(j).isSpace())
                return false;
        }
        return false;
    }

    // Reads a string literal whose opening quote is at the current index. A doubled quote stands
    // for one quote character, so "a""b" yields a"b; a backslash has no special meaning. A string
    // cannot run over a line end.
    Token<BT> &string(Token<BT> &t)
    {
        t.type = BT::Str;
        ++m_i;
        for (;;) {
            // The at() below relies on fail() not returning, since the index may be at the end of
            // the source here.
            if (m_i >= m_src.size() || m_src.at(m_i) == u'\n')
                fail(QStringLiteral("unterminated string"), t.pos);
            const QChar ch = m_src.at(m_i++);
            if (ch == u'"') {
                if (m_i < m_src.size() && m_src.at(m_i) == u'"') {
                    t.text += u'"';
                    ++m_i;
                    continue;
                }
                return t;
            }
            t.text += ch;
        }
    }
};

class BasicParser : public ParserBase<BasicLexer, BT>
{
public:
    using ParserBase::ParserBase;

    // The whole source must be one expression: whatever is left over is an error, a line end
    // included. m_ast stays null on this path, which works because the expression methods do not
    // touch it.
    ExprPtr parseExpressionOnly()
    {
        ExprPtr e = parseExpr();
        if (m_tok.type != BT::Eof)
            fail(QStringLiteral("end of the expression expected but %1 found").arg(found()));
        return e;
    }

    // Collects routines, uses clauses and loose statements in whatever order they come. The loose
    // statements become the unit's main block in source order, even if routines stand between
    // them.
    std::unique_ptr<UnitAst> parseUnit()
    {
        auto u = std::make_unique<UnitAst>();
        // Set before anything is parsed, because top-level Dim and Const write straight into the
        // unit through this pointer.
        m_ast = u.get();
        std::vector<StmtPtr> mainStmts;
        SrcPos mainPos = m_tok.pos;
        bool sawMain = false;
        for (;;) {
            skipSeparators();
            if (m_tok.type == BT::Eof)
                break;
            if (m_tok.type == BT::KUses) {
                parseUses(*u);
            } else if (m_tok.type == BT::KSub || m_tok.type == BT::KFunction) {
                u->routines.push_back(parseRoutine());
            } else {
                const SrcPos p = m_tok.pos;
                StmtPtr s = parseStatement();
                // A plain declaration gives no statement and so does not create a main block: Dim
                // x alone leaves main null, while Dim x = 1 makes a block positioned at that Dim.
                if (s) {
                    if (!sawMain)
                        mainPos = p;
                    sawMain = true;
                    mainStmts.push_back(std::move(s));
                }
            }
            endOfStatement();
        }
        if (sawMain) {
            auto block = std::make_unique<Stmt>(StmtKind::Block, mainPos);
            block->body = std::move(mainStmts);
            u->main = std::move(block);
            u->mainPos = mainPos;
        }
        return u;
    }

private:
    QString found() const
    {
        switch (m_tok.type) {
        case BT::Eof:
            return QStringLiteral("end of file");
        case BT::Newline:
            return QStringLiteral("end of line");
        default:
            break;
        }
        // A string's content is kept out of the message, and tokens without text fall through to
        // the general wording.
        if (!m_tok.text.isEmpty() && m_tok.type != BT::Str)
            return QStringLiteral("'%1'").arg(m_tok.text);
        return QStringLiteral("another token");
    }
    void expect(BT t, const char *what)
    {
        if (!accept(t))
            fail(QStringLiteral("%1 expected but %2 found").arg(QLatin1String(what), found()));
    }
    // Checks both words before consuming either, using the lookahead token. Blocks therefore stop
    // at a bare End, and it is here that End If is told from End Sub.
    void expectEnd(BT t, const char *what)
    {
        if (m_tok.type != BT::KEnd || m_ahead.type != t)
            fail(QStringLiteral("%1 expected but %2 found").arg(QLatin1String(what), found()));
        advance();
        advance();
    }
    QString ident()
    {
        if (m_tok.type != BT::Ident)
            fail(QStringLiteral("identifier expected but %1 found").arg(found()));
        QString s = m_tok.text;
        advance();
        return s;
    }
    // Else counts as an end because of the single-line If: in If a Then Foo Else Bar, Foo would
    // otherwise try to read Else as its first argument.
    bool atStatementEnd() const
    {
        return m_tok.type == BT::Newline || m_tok.type == BT::Colon || m_tok.type == BT::Eof ||
               m_tok.type == BT::KElse;
    }
    void skipSeparators()
    {
        while (m_tok.type == BT::Newline || m_tok.type == BT::Colon)
            advance();
    }
    // Consumes one separator; runs of empty lines or colons are left to skipSeparators at the top
    // of the callers' loops. The end of the source is accepted as well, so the last line needs no
    // line end.
    void endOfStatement()
    {
        if (m_tok.type == BT::Eof)
            return;
        if (m_tok.type != BT::Newline && m_tok.type != BT::Colon)
            fail(QStringLiteral("end of statement expected but %1 found").arg(found()));
        advance();
    }

    // --- declarations ---

    void parseUses(UnitAst &u)
    {
        advance();
        do {
            // usesPos and uses grow in step, one entry for each unit name, so the same index finds
            // a name and its position. A name is either a quoted string or a dotted identifier,
            // which is joined back together with its dots.
            u.usesPos.push_back(m_tok.pos);
            QString name;
            if (m_tok.type == BT::Str) {
                name = m_tok.text;
                advance();
            } else {
                name = ident();
                while (accept(BT::Dot))
                    name += u'.' + ident();
            }
            u.uses << name;
        } while (accept(BT::Comma));
    }

    // Variables have no block scope: a Dim deep inside an If or a loop still lands in the list of
    // its routine, or of the unit if no routine is open.
    std::vector<VarDecl> &varSink() { return m_routine ? m_routine->vars : m_ast->vars; }

    // Only the last part of a dotted name is kept. The test for Long comes after the dots have
    // been read, so it sees that last part, in whatever case it is written.
    TypeRef typeName()
    {
        TypeRef t;
        t.name = ident();
        while (accept(BT::Dot))
            t.name = ident(); // Unit.TypeName
        if (t.name.compare(QLatin1String("Long"), Qt::CaseInsensitive) == 0)
            t.name = QStringLiteral("Integer");
        return t;
    }

    // Dim a, b As BT, c(10) As BT = value: the declarations go to the routine (or the unit);
    // what the statement does is assigning the initial values where it stands.
    StmtPtr parseDim()
    {
        // Returns a block of assignments, or null when no name in the list has an initial value.
        // Because that block stays among the statements, an initial value inside a loop is
        // assigned again on each pass.
        const SrcPos p = m_tok.pos;
        advance();
        auto inits = std::make_unique<Stmt>(StmtKind::Block, p);
        do {
            VarDecl v;
            v.pos = m_tok.pos;
            v.name = ident();
            std::vector<std::pair<int, int>> dims;
            bool isArray = false;
            if (accept(BT::LParen)) {
                isArray = true;
                if (m_tok.type != BT::RParen) {
                    do {
                        // A single number is the upper bound with 0 below it: c(10) covers 0 to
                        // 10, eleven elements. With To, the number already read becomes the lower
                        // bound, so c(5 To 8) covers 5 to 8, four elements.
                        qint64 lo = 0;
                        qint64 hi = constInt();
                        if (accept(BT::KTo)) {
                            lo = hi;
                            hi = constInt();
                        }
                        // Keeps both bounds within 32 bits, which the casts to int below depend
                        // on, and the distance between them at ten million or less. The check is
                        // made for each dimension by itself. c(-1) is refused here, as its range
                        // would be 0 to -1.
                        if (hi < lo || hi - lo > 10000000 || lo < INT32_MIN || hi > INT32_MAX)
                            fail(QStringLiteral("invalid array bounds"));
                        dims.emplace_back(int(lo), int(hi));
                    } while (accept(BT::Comma));
                }
                expect(BT::RParen, "')'");
            }
            // As belongs to the one name in front of it: in Dim a, b As Long, b becomes Integer
            // and a keeps an empty type name.
            TypeRef elem;
            if (accept(BT::KAs))
                elem = typeName();
            if (!isArray) {
                v.type = elem;
            } else if (dims.empty()) {
                // Empty parentheses, as in a(), declare an array type that knows its element type
                // but carries no bounds.
                v.type.isArray = true;
                v.type.element = std::make_shared<TypeRef>(elem);
            } else {
                v.type = staticArrays(dims, elem); // a(2, 3): upper bounds included
            }
            if (m_tok.type == BT::Eq) {
                const SrcPos ap = m_tok.pos;
                advance();
                // The assignment is positioned at the equals sign and its target at the variable's
                // name. The target is built from v.name, which must happen before v is moved into
                // the list below.
                auto s = std::make_unique<Stmt>(StmtKind::Assign, ap);
                auto target = std::make_unique<Expr>(ExprKind::Name, v.pos);
                target->name = v.name;
                s->target = std::move(target);
                s->expr = parseExpr();
                inits->body.push_back(std::move(s));
            }
            varSink().push_back(std::move(v));
        } while (accept(BT::Comma));
        if (inits->body.empty())
            return nullptr;
        return inits;
    }

    void parseConst()
    {
        // A type after As is read for its syntax and then dropped, so the declaration carries just
        // position, name and value. The value may be whatever parseExpr accepts; nothing here
        // checks that it is constant.
        advance();
        do {
            ConstDecl c;
            c.pos = m_tok.pos;
            c.name = ident();
            if (accept(BT::KAs))
                typeName();
            expect(BT::Eq, "'='");
            c.value = parseExpr();
            (m_routine ? m_routine->consts : m_ast->consts).push_back(std::move(c));
        } while (accept(BT::Comma));
    }

    std::unique_ptr<RoutineDecl> parseRoutine()
    {
        auto r = std::make_unique<RoutineDecl>();
        // Remembered because the opening keyword decides the closing one, and because Exit Sub and
        // Exit Function are checked against it.
        const BT kind = m_tok.type;
        r->isFunction = kind == BT::KFunction;
        r->pos = m_tok.pos;
        advance();
        r->name = ident();
        if (accept(BT::LParen)) {
            if (m_tok.type != BT::RParen) {
                do {
                    ParamDecl pd;
                    // ByRef selects the Var mode. ByVal is merely consumed, so writing it and
                    // leaving it out give the same default mode.
                    if (accept(BT::KByRef))
                        pd.mode = ParamMode::Var;
                    else
                        accept(BT::KByVal);
                    pd.name = ident();
                    bool isArray = false;
                    if (accept(BT::LParen)) {
                        expect(BT::RParen, "')'");
                        isArray = true;
                    }
                    TypeRef type;
                    if (accept(BT::KAs))
                        type = typeName();
                    if (isArray) {
                        pd.type.isArray = true;
                        pd.type.element = std::make_shared<TypeRef>(type);
                    } else {
                        pd.type = type;
                    }
                    if (accept(BT::Eq))
                        pd.defaultValue = parseExpr();
                    r->params.push_back(std::move(pd));
                } while (accept(BT::Comma));
            }
            expect(BT::RParen, "')'");
        }
        // A Sub has no result type: As after its header is left unread and then refused by
        // endOfStatement.
        if (r->isFunction && accept(BT::KAs))
            r->resultType = typeName();
        endOfStatement();
        // The context is opened after the header, so a default value that mentions the function's
        // name is not turned into its result, and before the body, so that Dim and Const inside it
        // reach the routine. Routines cannot nest, which is why a single pointer is enough.
        m_routine = r.get();
        m_routineKind = kind;
        m_resultName = r->isFunction ? r->name.toUpper() : QString();
        auto body = std::make_unique<Stmt>(StmtKind::Block, m_tok.pos);
        parseBlock(body->body, {BT::KEnd});
        expectEnd(kind, kind == BT::KSub ? "'End Sub'" : "'End Function'");
        r->body = std::move(body);
        // Closed again so that a later top-level Dim goes to the unit, and so that the function's
        // name outside its body is an ordinary name.
        m_routine = nullptr;
        m_resultName.clear();
        return r;
    }

    // --- statements ---

    void parseBlock(std::vector<StmtPtr> &out, std::initializer_list<BT> enders)
    {
        // Stops in front of an ender and leaves it for the caller to check and consume. The end of
        // the source also returns quietly, and the caller's expect or expectEnd then reports which
        // closer was wanted. Enders are looked for just at the start of a statement, after
        // separators.
        for (;;) {
            skipSeparators();
            if (m_tok.type == BT::Eof)
                return;
            for (BT e : enders)
                if (m_tok.type == e)
                    return;
            StmtPtr s = parseStatement();
            if (s)
                out.push_back(std::move(s));
            endOfStatement();
        }
    }

    // Null for a declaration that does nothing where it stands.
    StmtPtr parseStatement()
    {
        // Every recursive cycle of the parser passes through a function that opens with a Depth:
        // this one, parseExpr, parseUnary or parseDesignator. A new recursive path needs one too.
        Depth d(*this);
        const SrcPos p = m_tok.pos;
        switch (m_tok.type) {
        case BT::KDim:
            return parseDim();
        case BT::KConst:
            parseConst();
            return nullptr;
        case BT::KIf:
            return parseIf();
        case BT::KFor:
            return parseFor();
        case BT::KDo:
            return parseDo();
        case BT::KWhile: {
            advance();
            auto s = std::make_unique<Stmt>(StmtKind::While, p);
            s->expr = parseExpr();
            s->thenS = loopBody(BT::KWhile, {BT::KWend});
            expect(BT::KWend, "'Wend'");
            return s;
        }
        case BT::KSelect:
            return parseSelect();
        case BT::KExit:
            return parseExit();
        case BT::KTry:
            return parseTry();
        case BT::KRaise: {
            advance();
            auto s = std::make_unique<Stmt>(StmtKind::Raise, p);
            // A bare Raise leaves expr null, which is how it differs from raising a given value.
            if (!atStatementEnd())
                s->expr = parseExpr();
            return s;
        }
        case BT::KCall: {
            advance();
            auto s = std::make_unique<Stmt>(StmtKind::Call, p);
            // After Call, arguments must be in parentheses: Call Foo(1) is complete here, whereas
            // Call Foo 1 leaves the 1 unread and fails at the end of the statement.
            s->expr = parseDesignator();
            return s;
        }
        case BT::KSet: {
            advance();
            auto s = std::make_unique<Stmt>(StmtKind::Assign, p);
            s->target = asTarget(parseDesignator());
            expect(BT::Eq, "'='");
            s->expr = parseExpr();
            return s;
        }
        case BT::KSub:
        case BT::KFunction:
            fail(QStringLiteral("a routine cannot be declared inside a block"));
        case BT::KUses:
            fail(QStringLiteral("uses is only allowed outside routines"));
        case BT::Ident:
        case BT::LParen:
            break;
        default:
            fail(QStringLiteral("statement expected but %1 found").arg(found()));
        }
        // What kind of statement this is shows only after its first designator. parseDesignator
        // does not consume an equals sign, so the first one at this level means assignment and
        // later ones compare: a = b = c stores the result of b = c in a.
        ExprPtr lhs = parseDesignator();
        if (accept(BT::Eq)) {
            auto s = std::make_unique<Stmt>(StmtKind::Assign, p);
            s->target = asTarget(std::move(lhs));
            s->expr = parseExpr();
            return s;
        }
        auto s = std::make_unique<Stmt>(StmtKind::Call, p);
        if (atStatementEnd()) {
            s->expr = std::move(lhs);
            return s;
        }
        // Name a, b: a call whose arguments are not in parentheses
        auto c = std::make_unique<Expr>(ExprKind::Call, lhs->pos);
        c->left = std::move(lhs);
        // Marked as if parentheses had been written, so Foo a, b gives the same kind of node as
        // Foo(a, b). Foo -1 also ends up here, as a call with the argument -1, because a
        // designator stops before the minus.
        c->hasParens = true;
        do
            c->args.push_back(parseExpr());
        while (accept(BT::Comma));
        s->expr = sealed(std::move(c));
        return s;
    }

    // a(i) = v stores into an element or an indexed property; a call cannot be assigned to.
    ExprPtr asTarget(ExprPtr e)
    {
        // Just the outermost node is changed. In a(1).b = v the target is the member b, and a(1)
        // below it stays a Call.
        if (e->kind == ExprKind::Call && !e->args.empty())
            e->kind = ExprKind::Index;
        return e;
    }

    // Statements up to an ender, separated by ":" only (the single-line If).
    StmtPtr lineStatements(SrcPos p)
    {
        // The caller must already stand on a statement, since leading separators are not skipped.
        // Whatever follows a colon still belongs to this branch, so in If a Then b : c both b and
        // c depend on a.
        auto blk = std::make_unique<Stmt>(StmtKind::Block, p);
        for (;;) {
            StmtPtr s = parseStatement();
            if (s)
                blk->body.push_back(std::move(s));
            if (m_tok.type != BT::Colon)
                return blk;
            advance();
            // A colon may trail at the end of the line or before Else without a statement after
            // it.
            if (m_tok.type == BT::Newline || m_tok.type == BT::Eof || m_tok.type == BT::KElse)
                return blk;
        }
    }

    StmtPtr parseIf()
    {
        auto s = std::make_unique<Stmt>(StmtKind::If, m_tok.pos);
        advance();
        s->expr = parseExpr();
        expect(BT::KThen, "'Then'");
        // What follows Then decides the form: something on the same line means a single-line If,
        // which has no End If. A comment after Then makes no difference, as the lexer has already
        // dropped it. In nested single-line Ifs an Else goes to the innermost one, which returns
        // first.
        if (m_tok.type != BT::Newline && m_tok.type != BT::Eof) {
            s->thenS = lineStatements(m_tok.pos);
            if (m_tok.type == BT::KElse) {
                const SrcPos ep = m_tok.pos;
                advance();
                s->elseS = lineStatements(ep);
            }
            return s;
        }
        s->thenS = block({BT::KElseIf, BT::KElse, BT::KEnd});
        // Each ElseIf becomes an If in the else branch of the one before, and one End If closes
        // the whole chain. If a, ElseIf b, Else gives If(a, else If(b, else ...)). current follows
        // the innermost If without owning it, and is used for the final Else.
        Stmt *current = s.get();
        while (m_tok.type == BT::KElseIf) {
            auto nested = std::make_unique<Stmt>(StmtKind::If, m_tok.pos);
            advance();
            nested->expr = parseExpr();
            expect(BT::KThen, "'Then'");
            nested->thenS = block({BT::KElseIf, BT::KElse, BT::KEnd});
            // Taken before the move, which leaves nested empty while the node itself stays where
            // it is.
            Stmt *next = nested.get();
            current->elseS = std::move(nested);
            current = next;
        }
        if (accept(BT::KElse))
            current->elseS = block({BT::KEnd});
        expectEnd(BT::KIf, "'End If'");
        return s;
    }

    StmtPtr block(std::initializer_list<BT> enders)
    {
        auto blk = std::make_unique<Stmt>(StmtKind::Block, m_tok.pos);
        parseBlock(blk->body, enders);
        return blk;
    }

    StmtPtr loopBody(BT kind, std::initializer_list<BT> enders)
    {
        // The stack lets parseExit see which loop is innermost. The condition of a loop is parsed
        // outside this call; the push covers the body alone.
        m_loops.push_back(kind);
        StmtPtr body = block(enders);
        m_loops.pop_back();
        return body;
    }

    StmtPtr parseFor()
    {
        auto s = std::make_unique<Stmt>(StmtKind::For, m_tok.pos);
        advance();
        auto var = std::make_unique<Expr>(ExprKind::Name, m_tok.pos);
        var->name = ident();
        // Copied because var is moved into the statement, while the name is needed again to check
        // the word after Next.
        const QString varName = var->name;
        s->target = std::move(var);
        expect(BT::Eq, "'='");
        s->expr = parseExpr();
        expect(BT::KTo, "'To'");
        s->expr2 = parseExpr();
        // always the stepped loop: its variable behaves as Basic's does
        s->step = accept(BT::KStep) ? parseExpr() : MakeIntLiteral(1, s->expr2->pos);
        s->thenS = loopBody(BT::KFor, {BT::KNext});
        expect(BT::KNext, "'Next'");
        // The name after Next is optional, but if given it must be this loop's variable, ignoring
        // case. One Next closes one loop; a list such as Next i, j is not accepted.
        if (m_tok.type == BT::Ident) {
            if (m_tok.text.compare(varName, Qt::CaseInsensitive) != 0)
                fail(QStringLiteral("'Next %1' expected but %2 found").arg(varName, found()));
            advance();
        }
        return s;
    }

    ExprPtr negated(ExprPtr cond)
    {
        auto n = std::make_unique<Expr>(ExprKind::Unary, cond->pos);
        n->unOp = UnOp::Not;
        n->left = std::move(cond);
        return sealed(std::move(n));
    }

    // Do [While|Until c] ... Loop [While|Until c]
    StmtPtr parseDo()
    {
        // Maps four spellings onto two nodes. A condition after Do gives a While, with Until
        // negated; a condition after Loop gives a Repeat; with no condition at all it is a While
        // over the literal True. The condition must share the line with Do or Loop, since a line
        // end in between is a token of its own.
        const SrcPos p = m_tok.pos;
        advance();
        ExprPtr pre;
        if (m_tok.type == BT::KWhile || m_tok.type == BT::KUntil) {
            const bool until = m_tok.type == BT::KUntil;
            advance();
            pre = parseExpr();
            if (until)
                pre = negated(std::move(pre));
        }
        StmtPtr body = loopBody(BT::KDo, {BT::KLoop});
        expect(BT::KLoop, "'Loop'");
        if (m_tok.type == BT::KWhile || m_tok.type == BT::KUntil) {
            if (pre)
                fail(QStringLiteral("a loop condition at both ends"));
            const bool until = m_tok.type == BT::KUntil;
            advance();
            ExprPtr post = parseExpr();
            // Repeat runs until its condition holds, so here it is While that needs the negation:
            // Loop While x < 5 becomes a repeat until Not (x < 5).
            auto s = std::make_unique<Stmt>(StmtKind::Repeat, p);
            s->expr = until ? std::move(post) : negated(std::move(post));
            // Repeat keeps its statements in a list of its own rather than in a block, so they are
            // moved out of the block that loopBody built.
            s->body = std::move(body->body);
            return s;
        }
        auto s = std::make_unique<Stmt>(StmtKind::While, p);
        s->expr = pre ? std::move(pre) : MakeLiteral(rtl::Variant(true), p);
        s->thenS = std::move(body);
        return s;
    }

    StmtPtr parseSelect()
    {
        auto s = std::make_unique<Stmt>(StmtKind::Case, m_tok.pos);
        advance();
        expect(BT::KCase, "'Case'");
        s->expr = parseExpr();
        skipSeparators();
        // Nothing may stand between the selector and the first Case except separators; other input
        // ends the loop and fails at expectEnd. Case Else must come last, because its block runs
        // up to End.
        while (m_tok.type == BT::KCase) {
            advance();
            if (accept(BT::KElse)) {
                s->elseS = block({BT::KEnd});
                break;
            }
            if (m_tok.type == BT::KIs)
                fail(QStringLiteral("Case Is is not supported: use ranges or If"));
            CaseBranch b;
            do {
                ExprPtr lo = parseExpr();
                // Labels are plain expressions or ranges, mixed freely: Case 1 To 5, 9 gives two
                // labels, a Range from 1 to 5 and the literal 9.
                if (m_tok.type == BT::KTo) {
                    const SrcPos rp = m_tok.pos;
                    advance();
                    auto r = std::make_unique<Expr>(ExprKind::Range, rp);
                    r->left = std::move(lo);
                    r->right = parseExpr();
                    b.labels.push_back(sealed(std::move(r)));
                } else {
                    b.labels.push_back(std::move(lo));
                }
            } while (accept(BT::Comma));
            b.body = block({BT::KCase, BT::KEnd});
            s->branches.push_back(std::move(b));
        }
        expectEnd(BT::KSelect, "'End Select'");
        return s;
    }

    StmtPtr parseExit()
    {
        const SrcPos p = m_tok.pos;
        advance();
        const BT what = m_tok.type;
        switch (what) {
        case BT::KSub:
        case BT::KFunction:
            // m_routine is tested first because m_routineKind keeps its old value after a routine
            // has ended.
            if (!m_routine || m_routineKind != what)
                fail(QStringLiteral("'Exit %1' outside a %1").arg(m_tok.text));
            advance();
            return std::make_unique<Stmt>(StmtKind::Exit, p);
        case BT::KFor:
        case BT::KDo:
        case BT::KWhile:
            // Break carries no target, so the word after Exit must name the innermost loop. Exit
            // For inside a Do that is itself inside a For is refused. If and Select do not touch
            // the stack, so leaving a loop from within them works.
            if (m_loops.empty() || m_loops.back() != what)
                fail(QStringLiteral("'Exit %1' outside a %1 loop").arg(m_tok.text));
            advance();
            return std::make_unique<Stmt>(StmtKind::Break, p);
        default:
            fail(QStringLiteral("Sub, Function, For, Do or While expected after Exit but %1 found")
                     .arg(found()));
        }
    }

    StmtPtr parseTry()
    {
        auto s = std::make_unique<Stmt>(StmtKind::Try, m_tok.pos);
        advance();
        // Body first, then exactly one of Finally or Except; a Try that needs both has to be
        // written as two nested ones. The Except part is one block for all exceptions, held in
        // exceptElse, as this syntax has no handlers by type.
        parseBlock(s->body, {BT::KExcept, BT::KFinally, BT::KEnd});
        if (accept(BT::KFinally)) {
            s->hasFinally = true;
            parseBlock(s->finallyBody, {BT::KEnd});
        } else if (accept(BT::KExcept)) {
            s->hasExcept = true;
            s->exceptElse = block({BT::KEnd});
        } else {
            fail(QStringLiteral("'Except' or 'Finally' expected but %1 found").arg(found()));
        }
        expectEnd(BT::KTry, "'End Try'");
        return s;
    }

    // --- expressions ---

    // Levels from the loosest: Xor, Or, And, comparison, &, + -, Mod, \, * /.
    static constexpr OperatorEntry<BT> operators[] = {
        {BT::KXor, BinOp::Xor, 0},  {BT::KOr, BinOp::Or, 1},     {BT::KAnd, BinOp::And, 2},
        {BT::Eq, BinOp::Eq, 3},     {BT::Ne, BinOp::Ne, 3},      {BT::Lt, BinOp::Lt, 3},
        {BT::Le, BinOp::Le, 3},     {BT::Gt, BinOp::Gt, 3},      {BT::Ge, BinOp::Ge, 3},
        {BT::KIs, BinOp::Eq, 3},    {BT::Amp, BinOp::Concat, 4}, {BT::Plus, BinOp::Add, 5},
        {BT::Minus, BinOp::Sub, 5}, {BT::KMod, BinOp::Mod, 6},   {BT::Backslash, BinOp::IntDiv, 7},
        {BT::Star, BinOp::Mul, 8},  {BT::Slash, BinOp::Div, 8},
    };
    // Both constants must follow the table above: the level of the comparison operators and its
    // highest level. The order shows in mixed terms: 10 Mod 3 * 2 is 10 Mod 6, which is 4, and "a"
    // & 1 + 2 joins "a" with 3.
    static constexpr int ComparisonLevel = 3;
    static constexpr int TightestLevel = 8;

    // Handles the operators of one level and takes its operands from the next tighter one, ending
    // at parseUnary. Equal levels group to the left: 10 - 4 - 3 is (10 - 4) - 3, which is 3.
    ExprPtr parseLevel(int level)
    {
        return leftAssociative(operators, level,
                               [&] { return level == TightestLevel ? parseUnary() : parseLevel(level + 1); });
    }

    ExprPtr parseExpr()
    {
        Depth d(*this);
        return parseLevel(0);
    }

    ExprPtr parseUnary()
    {
        Depth d(*this);
        const SrcPos p = m_tok.pos;
        if (m_tok.type == BT::Minus || m_tok.type == BT::Plus) {
            const bool neg = m_tok.type == BT::Minus;
            advance();
            // The sign takes just the next unary operand, so -a * b is (-a) * b. The recursion
            // allows several signs in a row.
            return MakeSigned(parseUnary(), neg, p, m_unit);
        }
        if (m_tok.type == BT::KNot) {
            // Not takes a whole comparison: Not a = b is Not (a = b)
            advance();
            auto e = std::make_unique<Expr>(ExprKind::Unary, p);
            e->unOp = UnOp::Not;
            // Reading from the comparison level leaves And, Or and Xor to the callers: Not a = b
            // And c is (Not (a = b)) And c.
            e->left = parseLevel(ComparisonLevel);
            return sealed(std::move(e));
        }
        return parsePrimary();
    }

    ExprPtr parsePrimary()
    {
        const SrcPos p = m_tok.pos;
        switch (m_tok.type) {
        case BT::Int: {
            // The value is taken out of m_tok before advance() puts the next token there; the
            // cases below do the same.
            const qint64 v = m_tok.ival;
            advance();
            return MakeIntLiteral(v, p);
        }
        case BT::Real: {
            const double v = m_tok.rval;
            advance();
            return MakeLiteral(rtl::Variant(v), p);
        }
        case BT::Str: {
            QString s = m_tok.text;
            advance();
            return MakeLiteral(rtl::Variant(std::move(s)), p);
        }
        case BT::KNothing:
            advance();
            return std::make_unique<Expr>(ExprKind::Nil, p);
        case BT::LParen:
        case BT::Ident:
            return parseDesignator();
        default:
            fail(QStringLiteral("expression expected but %1 found").arg(found()));
        }
    }

    // Reads a name or a parenthesised expression followed by a chain of members and argument
    // lists. It serves assignment targets, call statements and operands alike, so it must stop at
    // the first token that cannot extend the chain and leave the rest to the caller.
    ExprPtr parseDesignator()
    {
        Depth d(*this);
        ExprPtr e;
        const SrcPos p = m_tok.pos;
        if (accept(BT::LParen)) {
            e = parseExpr();
            expect(BT::RParen, "')'");
        } else {
            e = std::make_unique<Expr>(ExprKind::Name, p);
            // The replacement below applies to the leading name alone, not to members after a dot.
            // With an opening parenthesis the name stays a call, so within function F a recursive
            // call is written F(n - 1), or F() without arguments, while plain F reads or sets the
            // result.
            e->name = ident();
            // a function's own name without arguments is its result
            if (!m_resultName.isEmpty() && m_tok.type != BT::LParen && e->name.toUpper() == m_resultName)
                e->name = QStringLiteral("Result");
        }
        // Each turn wraps what has been read so far, so the last link ends up outermost: a.b(1).c
        // becomes member c of the call with argument 1 of member b of a.
        for (;;) {
            const SrcPos q = m_tok.pos;
            if (accept(BT::Dot)) {
                // keywords may name members (obj.Text, obj.Next...)
                if (m_tok.type != BT::Ident && (m_tok.type < BT::KAnd || m_tok.text.isEmpty()))
                    fail(QStringLiteral("identifier expected but %1 found").arg(found()));
                auto m = std::make_unique<Expr>(ExprKind::Member, q);
                m->name = m_tok.text;
                advance();
                m->left = std::move(e);
                e = sealed(std::move(m));
            } else if (accept(BT::LParen)) {
                auto c = std::make_unique<Expr>(ExprKind::Call, q);
                c->left = std::move(e);
                // Set even for an empty list, so that f() can be told from a plain f.
                c->hasParens = true;
                if (m_tok.type != BT::RParen) {
                    do
                        c->args.push_back(parseExpr());
                    while (accept(BT::Comma));
                }
                expect(BT::RParen, "')'");
                e = sealed(std::move(c));
            } else {
                return e;
            }
        }
    }

    // Points into the unit that parseUnit owns; null when a lone expression is parsed.
    UnitAst *m_ast = nullptr;
    // Not owning, and set just while a routine's body is being parsed; null means declarations go
    // to the unit.
    RoutineDecl *m_routine = nullptr;
    BT m_routineKind = BT::Eof;
    QString m_resultName; // upper-case name of the function being parsed
    // Kinds of the open loops, innermost last.
    std::vector<BT> m_loops;
};

} // namespace

// The parser lives for this call alone; the tree is handed to the caller, who owns it.
std::unique_ptr<UnitAst> ParseBasic(const QString &source, const QString &unitName)
{
    BasicParser p(source, unitName);
    return p.parseUnit();
}

// Parses with an empty unit name and outside a routine, so no name is replaced by Result and Exit
// or Dim cannot occur.
ExprPtr ParseBasicExpression(const QString &source)
{
    BasicParser p(source, QString());
    return p.parseExpressionOnly();
}

} // namespace zq::scripter::detail
