/*
 * Tests how TzqConsoleTools reads start parameters, splits and builds command lines, and polls the
 * keyboard. The parameter tests replace the process's arguments through a static override, and the
 * fixture removes it after each test. Splitting and building work on plain strings, and the
 * keyboard test puts a pipe in the place of standard input.
 */
#include "services/zqConsoleTools.h"

#include <QtCore/QCoreApplication>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

class StartParams : public ::testing::Test
{
protected:
    // Runs after a failed assertion too, so the static arguments never reach the next test.
    void TearDown() override { TzqConsoleTools::ResetStartArguments(); }
    // Puts a program name at index 0, as in a real argument list; the given parameters therefore
    // count from 1.
    static void use(const QStringList &params)
    {
        TzqConsoleTools::SetStartArguments(QStringList{QStringLiteral("prog")} + params);
    }
};

// The prefix belongs to the match: "-x=7" is found with "-" but not with "--".
TEST_F(StartParams, FindsParametersByNameWithoutRegardToCase)
{
    use({QStringLiteral("--ServerUrl=http://host/q?a=1&b=2"), QStringLiteral("--debug=1"),
         QStringLiteral("--User=a"), QStringLiteral("--USER=b"), QStringLiteral("--Flag"),
         QStringLiteral("--Blank=a b"), QStringLiteral("-x=7"), QStringLiteral("--Empty=")});
    struct Case
    {
        const char *name;
        const char *prefix;
        // QString() is null, while QStringLiteral("") is empty but not null. This keeps
        // "--Empty=", which is found with an empty value, apart from a parameter that is missing.
        QString expected; // null: the default
    };
    const Case cases[] = {
        {"ServerUrl", "--", QStringLiteral("http://host/q?a=1&b=2")}, // everything after the first "="
        {"Debug", "--", QStringLiteral("1")},
        {"user", "--", QStringLiteral("a")}, // the first one counts
        {"Flag", "--", QString()},           // no "=": never matches
        {"Blank", "--", QStringLiteral("a b")},
        {"x", "-", QStringLiteral("7")},
        {"x", "--", QString()},
        {"Empty", "--", QStringLiteral("")},
        {"Missing", "--", QString()},
    };
    const Variant def(QStringLiteral("<default>"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Variant v = TzqConsoleTools::GetStartParam(QString::fromLatin1(c.name), def, c.prefix);
        if (c.expected.isNull()) {
            // The default must come back unchanged, including its type.
            EXPECT_TRUE(v.isIdentical(def));
        } else {
            // A value that is found is always a string here, even "1" or "7"; GetStartParamEx does
            // the conversion.
            EXPECT_EQ(VarType(v), varOleStr);
            EXPECT_EQ(VarToStr(v), c.expected);
        }
    }

    TStringList values;
    values.Add(QStringLiteral("stale"));
    // The list is cleared first, which removes "stale". All matches are then collected in their
    // order, whatever their case.
    EXPECT_TRUE(TzqConsoleTools::GetStartParams(QStringLiteral("User"), values));
    ASSERT_EQ(values.Count(), 2);
    EXPECT_EQ(values[0], QStringLiteral("a"));
    EXPECT_EQ(values[1], QStringLiteral("b"));
    // Finding nothing still returns true and leaves an empty list.
    EXPECT_TRUE(TzqConsoleTools::GetStartParams(QStringLiteral("Nobody"), values));
    EXPECT_EQ(values.Count(), 0);

    // Typed reads: the given type, or with varNull the default's type.
    EXPECT_TRUE(TzqConsoleTools::GetStartParamEx(QStringLiteral("debug"), Variant(false), "--", varBoolean)
                    .toBoolean());
    // varNull takes the type from the default, an integer here, so the text "7" becomes the number
    // 7.
    const Variant n = TzqConsoleTools::GetStartParamEx(QStringLiteral("x"), Variant(qint32(0)), "-", varNull);
    EXPECT_TRUE(VarIsOrdinal(n));
    EXPECT_EQ(n.toInteger(), 7);
    EXPECT_EQ(
        TzqConsoleTools::GetStartParamEx(QStringLiteral("Missing"), Variant(qint32(5)), "--", varInteger)
            .toInteger(),
        5);
}

// Help is reported only if the switch is the single parameter; a bare "?" without a prefix does
// not count.
TEST_F(StartParams, HelpSwitchCountsOnlyAlone)
{
    struct Case
    {
        QStringList params;
        bool help;
    };
    const Case cases[] = {
        {{QStringLiteral("/?")}, true},  {{QStringLiteral("-?")}, true},
        {{QStringLiteral("--?")}, true}, {{QStringLiteral("/?"), QStringLiteral("--Debug=1")}, false},
        {{QStringLiteral("?")}, false},  {{}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params.join(u' ').toStdString());
        use(c.params);
        EXPECT_EQ(TzqConsoleTools::GetHelpStartParamState(), c.help);
    }
}

TEST_F(StartParams, SplitsCommandLinesAndBuildsParameterStrings)
{
    struct Case
    {
        QString line;
        QStringList tokens;
    };
    // Quotes are dropped and only protect blanks, so --d="e f"g is the one token "--d=e fg".
    // Control characters such as tab, \x01 and \x1f separate like blanks. An empty pair of quotes
    // gives an empty token, and an unclosed quote runs to the end of the line.
    const Case cases[] = {
        {QStringLiteral("prog \"--a=b c\"  --d=\"e f\"g\tx"),
         {QStringLiteral("prog"), QStringLiteral("--a=b c"), QStringLiteral("--d=e fg"),
          QStringLiteral("x")}},
        {QStringLiteral("  \x01one\x1ftwo  "), {QStringLiteral("one"), QStringLiteral("two")}},
        {QStringLiteral("a \"\" b"), {QStringLiteral("a"), QString(u""_s), QStringLiteral("b")}},
        {QStringLiteral("\"unclosed rest"), {QStringLiteral("unclosed rest")}},
        {QString(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(TzqConsoleTools::SplitCommandLine(c.line), c.tokens);
    }

    // The default prefix "--" goes inside the quotes, so that splitting the result gives back one
    // token per parameter.
    const QString built = TzqConsoleTools::BuildParamString({QStringLiteral("a=1"), QStringLiteral("b")});
    EXPECT_EQ(built, QStringLiteral("\"--a=1\" \"--b\""));
    EXPECT_EQ(TzqConsoleTools::SplitCommandLine(built),
              QStringList({QStringLiteral("--a=1"), QStringLiteral("--b")}));
    EXPECT_EQ(TzqConsoleTools::BuildParamString({}, "/"), QString());
}

TEST_F(StartParams, ParamStrAndOwnCommandLine)
{
    use({QStringLiteral("--a=1"), QStringLiteral("two words")});
    // Index 0 is the real program path and not the "prog" set by use(). Indexes outside the list
    // give an empty string.
    EXPECT_EQ(TzqConsoleTools::ParamStrW(0), QCoreApplication::applicationFilePath());
    EXPECT_EQ(TzqConsoleTools::ParamStrW(2), QStringLiteral("two words"));
    EXPECT_EQ(TzqConsoleTools::ParamStrW(3), QString());
    EXPECT_EQ(TzqConsoleTools::ParamStrW(-1), QString());
    // The parts are joined with blanks and without quotes, so "two words" could not be recovered
    // as one parameter by splitting.
    EXPECT_EQ(TzqConsoleTools::GetOwnCommandLine(),
              QCoreApplication::applicationFilePath() + QStringLiteral(" --a=1 two words"));
}

TEST_F(StartParams, KeyPressedConsumesOneInputEvent)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Keeps the real standard input so that it can be put back at the end.
    const int savedStdin = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    // The pipe is empty but its write end is open, so a blocking read would hang here; the call
    // has to return at once.
    EXPECT_FALSE(TzqConsoleTools::KeyPressed());
    // Two bytes must answer exactly two calls, which shows that each successful call takes one
    // byte out of the input.
    ASSERT_EQ(::write(fds[1], "xy", 2), 2);
    EXPECT_TRUE(TzqConsoleTools::KeyPressed());
    EXPECT_TRUE(TzqConsoleTools::KeyPressed());
    EXPECT_FALSE(TzqConsoleTools::KeyPressed());
    ::close(fds[1]);
    // With the write end closed the pipe counts as readable although it holds no data, so
    // readiness alone must not be taken for a key.
    EXPECT_FALSE(TzqConsoleTools::KeyPressed()); // end of input is no key
    ::dup2(savedStdin, STDIN_FILENO);
    ::close(savedStdin);
    ::close(fds[0]);
}

} // namespace

} // namespace
} // namespace zq
