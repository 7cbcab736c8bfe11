/*
 * Tests the expansion of percent place holders in texts and paths, and the small plural helpers.
 * The expansion depends on the clock, the format settings and the system's names, so the fixture
 * pins the settings and puts in a provider with fixed names, which it takes out again after each
 * test. Texts with a date or time go through expectTimed, which accepts the result of any moment
 * during the call. Texts without them are compared directly.
 */
#include "text/zqStrings.h"

#include "../platform/rtl/PinnedFormatSettings.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StrUtils.h"
#include "text/zqDateTime.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace zq::rtl;
namespace zq {
namespace {

using test::PinnedFormatSettings;

using namespace Qt::StringLiterals;
using S = TzqStrings;

// Fixed names for the system's user and computer while a test runs.
class PlaceHolders : public ::testing::Test
{
protected:
    // The provider is set for the whole process and not for this object, so it has to be in place
    // before the test body runs and be removed afterwards.
    void SetUp() override
    {
        SetSystemNameProvider([](TzqSystemName name) -> QString {
            switch (name) {
            case TzqSystemName::UserName:
                return u"sysuser"_s;
            case TzqSystemName::UserPrincipalName:
                return u"sysuser@example.test"_s;
            case TzqSystemName::ComputerName:
                return u"station"_s;
            case TzqSystemName::ComputerNameFullyQualified:
                break;
            }
            // Reached by the break above for the fully qualified name.
            return u"station.example.test"_s;
        });
    }
    // An empty provider brings back the default answers; otherwise the made-up names would leak
    // into later tests.
    void TearDown() override { SetSystemNameProvider({}); }

    // The clock ticks during the call (milliseconds too, on a busy machine): the expansion
    // must match the expected text of some millisecond between the moments before and after it.
    static void expectTimed(const QString &text, const std::function<QString(TDateTime)> &expected,
                            bool inPath = false)
    {
        const TDateTime before = Now();
        const QString result = S::CheckDefaultPlaceHolders(text, QString(), QString(), inPath);
        const TDateTime after = Now();
        // A TDateTime counts in days, so a millisecond is one 86400000th of 1.
        constexpr double oneMs = 1.0 / 86400000.0;
        bool matched = false;
        // Tries each millisecond from before to after and stops at the first match. The limit of
        // 60000 steps covers one minute, so a stalled machine cannot keep the loop going for long.
        for (int step = 0; !matched && step <= 60000; ++step) {
            // Each moment is counted from before and not from the previous step, so rounding
            // errors do not add up. The last one is cut to after, so that the end itself is tried
            // too.
            const double moment = std::min(double(before) + step * oneMs, double(after));
            matched = result == expected(TDateTime(moment));
            if (moment >= double(after))
                break;
        }
        EXPECT_TRUE(matched) << text.toStdString() << " gave " << result.toStdString() << ", expected "
                             << expected(before).toStdString();
    }

    // Holds for the lifetime of the fixture, so the expansion and the expected text use the same
    // formats on any machine.
    PinnedFormatSettings m_settings{TFormatSettings::Create(u"en-US"_s)};
};

TEST_F(PlaceHolders, TextWithoutPercentComesBackUnchanged)
{
    // QString treats null and empty as equal, so the first text does not tell which of the two
    // comes back.
    for (const QString &text : {QString(), u"plain/path/file.txt"_s, u"date user id"_s})
        EXPECT_EQ(S::CheckDefaultPlaceHolders(text, QString(), QString()), text);
}

TEST_F(PlaceHolders, DatePartsInLowerOrUpperCase)
{
    const auto fmt = [](const QString &format) {
        // The format is captured by copy, so the returned function does not depend on the argument
        // staying alive.
        return [format](TDateTime now) { return FormatDateTime(format, now); };
    };
    struct Case
    {
        QString text, format;
    };
    // Quoted parts of a format are literal text, and nn stands for minutes because mm is the
    // month. The last row needs the longer names to be handled first: if "%m" came before "%mmmm",
    // it would leave "mmm" behind it.
    const Case cases[] = {
        {u"Log_%YYYY%MM%DD.txt"_s, u"'Log_'yyyymmdd'.txt'"_s},
        {u"Log_%yyyy%mm%dd.txt"_s, u"'Log_'yyyymmdd'.txt'"_s},
        {u"%timestamp"_s, u"yyyymmddhhnnsszzz"_s},
        {u"%date|%DATE|%shortdate"_s, u"ddddd'|'ddddd'|'ddddd"_s},
        {u"%longdate %dddddd"_s, u"dddddd' 'dddddd"_s},
        {u"%time %longtime %shorttime"_s, u"tt' 'tt' 't"_s},
        {u"%day %dayname %month %year"_s, u"dddd' 'dddd'name 'mmmm' 'yyyy"_s},
        {u"%hour:%minute %hh:%nn:%ss.%zzz"_s, u"hh':'nn' 'hh':'nn':'ss'.'zzz"_s},
        {u"%ddd %d %mmmm %mmm %m %yy"_s, u"ddd' 'd' 'mmmm' 'mmm' 'm' 'yy"_s},
    };
    for (const Case &c : cases)
        expectTimed(c.text, fmt(c.format));
    expectTimed(u"Q%quarter"_s, [](TDateTime) { return u"Q"_s + IntToStr(TzqDateTime::GetQuarter()); });
}

TEST_F(PlaceHolders, DayNameIsTheDayFollowedByName)
{
    // "%day" comes first in the order and consumes the beginning of "%dayname".
    const QString result = S::CheckDefaultPlaceHolders(u"%dayname"_s, QString(), QString());
    const auto &days = FormatSettings().LongDayNames;
    EXPECT_TRUE(result.endsWith(u"name"_s));
    // Cutting the four letters of "name" leaves the day, as in "Mondayname", and that must be one
    // of the pinned day names.
    EXPECT_NE(std::find(days.begin(), days.end(), result.chopped(4)), days.end()) << result.toStdString();
}

TEST_F(PlaceHolders, MixedSpellingsAreNotPlaceHolders)
{
    // A place holder counts only in all lower or all upper case. The user and host are given so
    // that a wrong replacement would show in the result. A single percent sign at the end stays
    // too.
    for (const QString &text : {u"Log_%Yyyy.txt"_s, u"%Quarter"_s, u"%Guid%Id"_s, u"%User"_s, u"100%"_s})
        EXPECT_EQ(S::CheckDefaultPlaceHolders(text, u"op"_s, u"pc"_s), text) << text.toStdString();
}

TEST_F(PlaceHolders, NamesComeFromTheArgumentsOrTheSystem)
{
    struct Case
    {
        QString text, user, host, expected;
    };
    // An empty argument falls back to the system's name. "%userprincipal" and
    // "%hostdnsfullqualified" take the system's answer even with arguments given. They must also
    // be replaced before "%user" and "%host", or the texts would become "opprincipal" and
    // "pcdnsfullqualified".
    const Case cases[] = {
        {u"%user-%host"_s, u"operator"_s, QString(), u"operator-station"_s},
        {u"%USERNAME@%COMPUTERNAME"_s, QString(), u"scan01"_s, u"sysuser@scan01"_s},
        {u"%username/%user/%computer"_s, u"op"_s, u"pc"_s, u"op/op/pc"_s},
        {u"%userprincipal"_s, u"op"_s, u"pc"_s, u"sysuser@example.test"_s},
        {u"%hostdnsfullqualified %host"_s, u"op"_s, u"pc"_s, u"station.example.test pc"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(S::CheckDefaultPlaceHolders(c.text, c.user, c.host), c.expected) << c.text.toStdString();
}

TEST_F(PlaceHolders, IdsAreNewEveryTime)
{
    // One value per call, shared by every occurrence; a new one on the next call.
    const QString ids = S::CheckDefaultPlaceHolders(u"%id %ID"_s, QString(), QString());
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{32} [0-9A-F]{32}$"_s).match(ids).hasMatch())
        << ids.toStdString();
    // The first id fills positions 0 to 31 and the blank is at 32, so the second one starts at 33.
    EXPECT_EQ(ids.left(32), ids.mid(33));
    EXPECT_NE(S::CheckDefaultPlaceHolders(u"%id"_s, QString(), QString()), ids.left(32));
    const QString guid = S::CheckDefaultPlaceHolders(u"%guid"_s, QString(), QString());
    EXPECT_TRUE(
        QRegularExpression(u"^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"_s).match(guid).hasMatch())
        << guid.toStdString();
}

TEST_F(PlaceHolders, ValuesInAPathCannotAddFoldersOrStepOut)
{
    struct Case
    {
        QString user, host, expected;
    };
    // Each slash or backslash in a value becomes one underscore and each pair of dots two:
    // "../../" gives six. A single dot stays, so "..." ends as "__." and "john.doe" is not
    // changed. The slashes of the text itself are kept.
    const Case cases[] = {
        {u"../../etc"_s, u"a/b\\c"_s, u"/data/______etc/a_b_c/x"_s},
        {u".."_s, u"..."_s, u"/data/__/__./x"_s},
        {u"john.doe"_s, u"pc.local"_s, u"/data/john.doe/pc.local/x"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(S::CheckDefaultPlaceHolders(u"/data/%user/%host/x"_s, c.user, c.host, true), c.expected);
        // Outside paths the values stand as they are.
        EXPECT_EQ(S::CheckDefaultPlaceHolders(u"%user"_s, c.user, c.host), c.user);
    }
    // A date format with slashes must not make folders either.
    TFormatSettings fs = TFormatSettings::Create(u"en-US"_s);
    // The slash in a format stands for the date separator, so DateSeparator has to be set as well
    // to get real slashes.
    fs.ShortDateFormat = u"dd/mm/yyyy"_s;
    fs.DateSeparator = u'/';
    const PinnedFormatSettings slashes(fs);
    // In a path 05/03/2021 has to come out as 05_03_2021.
    expectTimed(
        u"/in/%date/f"_s,
        [](TDateTime now) { return u"/in/"_s + FormatDateTime(u"dd'_'mm'_'yyyy"_s, now) + u"/f"_s; }, true);
    expectTimed(u"%date"_s, [](TDateTime now) { return FormatDateTime(u"dd/mm/yyyy"_s, now); });
}

TEST(PlaceHolderNames, DefaultAnswersWithoutAProvider)
{
    // No fixture here: the names come from the machine itself, so only their form can be checked.
    SetSystemNameProvider({});
    EXPECT_FALSE(GetSystemName(TzqSystemName::ComputerName).isEmpty());
    // The short name has no domain part, which is what sets it apart from the fully qualified one.
    EXPECT_FALSE(GetSystemName(TzqSystemName::ComputerName).contains(u'.'));
    EXPECT_EQ(S::CheckDefaultPlaceHolders(u"%computer"_s, QString(), QString()),
              GetSystemName(TzqSystemName::ComputerName));
}

TEST(Plurals, OnlyOneIsSingular)
{
    // Zero and negative numbers take the plural ending as well, -1 included.
    for (const qint32 n : {-1, 0, 2, 1000}) {
        EXPECT_EQ(S::ShowPluralS(n), "s");
        EXPECT_EQ(S::Sps(n), "s");
        EXPECT_EQ(S::ShowPluralSW(n), u"s"_s);
        EXPECT_EQ(S::SpsW(n), u"s"_s);
        EXPECT_EQ(S::ShowPluralStr(n, "es"), "es");
        EXPECT_EQ(S::ShowPluralStrW(n, u"en"_s), u"en"_s);
    }
    // For 1 the ending is empty, also when the caller brings his own.
    EXPECT_TRUE(S::ShowPluralS(1).isEmpty());
    EXPECT_TRUE(S::Sps(1).isEmpty());
    EXPECT_TRUE(S::ShowPluralSW(1).isEmpty());
    EXPECT_TRUE(S::SpsW(1).isEmpty());
    EXPECT_TRUE(S::ShowPluralStr(1, "es").isEmpty());
    EXPECT_TRUE(S::ShowPluralStrW(1, u"en"_s).isEmpty());
}

} // namespace
} // namespace zq
