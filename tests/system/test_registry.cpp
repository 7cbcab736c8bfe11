/*
 * Checks how TzqRegistry maps variants to stored registry values and back, and how it lists,
 * renames and deletes keys. Each fixture test gets its own empty registry, because SetUp points
 * ZQ_REGISTRY_DIR at the test's folder and TearDown calls UseCaseHives. Several tests prepare or
 * inspect the store through TRegistry directly, so that an error made alike in SetValue and
 * GetValue cannot cancel out. Failures are expected as results, such as false or the default, not
 * as exceptions.
 */
#include "system/zqRegistry.h"

#include "platform/rtl/DateTime.h"
#include "support/TempDir.h"
#include "support/TestMain.h"

#include <QtCore/QFile>
#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::registry;
using namespace zq::test;

namespace zq {
namespace {

namespace {

const QString kKey = QStringLiteral("SOFTWARE\\talvo\\System\\");

class ZqRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.path()));
    }
    void TearDown() override { ::zq::test::UseCaseHives(); }

    // The raw stored form, read with the platform class.
    static TRegDataType storedType(const QString &name)
    {
        // KEY_READ and OpenKey with false keep the check from creating what it looks for; a
        // missing key shows up as rdUnknown.
        TRegistry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        return reg.OpenKey(kKey, false) ? reg.GetDataType(name) : TRegDataType::rdUnknown;
    }
    static QString storedText(const QString &name)
    {
        TRegistry reg(KEY_READ);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // The marker text tells a missing key from a value that is empty.
        return reg.OpenKey(kKey, false) ? reg.ReadString(name) : QStringLiteral("<no key>");
    }

    test::TempDir m_dir;
};

void expectSame(const Variant &actual, const Variant &expected)
{
    // The type is checked too, since the integer 7 and the text 7 would print alike.
    EXPECT_EQ(VarType(actual), VarType(expected)) << VarToStr(actual).toStdString();
    EXPECT_TRUE(actual.isIdentical(expected))
        << VarToStr(actual).toStdString() << " != " << VarToStr(expected).toStdString();
}

TEST_F(ZqRegistry, WritesByTheValuesTypeAndReadsItBack)
{
    const TDateTime day = EncodeDate(2024, 3, 7);
    const TDateTime withTime = EncodeDateTime(2024, 3, 7, 14, 30, 0, 0);
    const TDateTime withMs = EncodeDateTime(2024, 3, 7, 14, 30, 5, 250);
    struct Case
    {
        const char *name;
        Variant value;
        TRegDataType type;
        QString text; // stored text for string forms
        // Differs from value where the type is not kept: an unsigned 65535 returns as a signed
        // 32-bit number, and 0xFFFFFFFF returns as -1, the same 32 bits.
        Variant read; // GetValue with the value itself as default type
    };
    // Reals are stored as text with a blank in the place of the sign. Dates are stored as text
    // that shows the time only if there is one, and milliseconds only if they are not zero.
    const Case cases[] = {
        {"Int", Variant(qint32(-42)), TRegDataType::rdInteger, {}, Variant(qint32(-42))},
        {"Word", Variant(quint16(65535)), TRegDataType::rdInteger, {}, Variant(qint32(65535))},
        {"LongWord", Variant(quint32(0xFFFFFFFFu)), TRegDataType::rdInteger, {}, Variant(qint32(-1))},
        {"True", Variant(true), TRegDataType::rdInteger, {}, Variant(true)},
        // 64-bit integers keep all their bits.
        {"Int64", Variant(qint64(1) << 40), TRegDataType::rdInt64, {}, Variant(qint64(1) << 40)},
        {"Real", Variant(1.5), TRegDataType::rdString, QStringLiteral(" 1.50000000000000E+0000"),
         Variant(1.5)},
        {"Date", Variant(day), TRegDataType::rdString, QStringLiteral("2024-03-07"), Variant(day)},
        // A date keeps its time of day.
        {"DateTime", Variant(withTime), TRegDataType::rdString, QStringLiteral("2024-03-07 14:30:00"),
         Variant(withTime)},
        {"DateMs", Variant(withMs), TRegDataType::rdString, QStringLiteral("2024-03-07 14:30:05.250"),
         Variant(withMs)},
        {"Text", Variant(QStringLiteral("caf\u00e9")), TRegDataType::rdString, QStringLiteral("caf\u00e9"),
         Variant(QStringLiteral("caf\u00e9"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        ASSERT_TRUE(TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, name, c.value, true));
        EXPECT_EQ(storedType(name), c.type);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(storedText(name), c.text);
        }
        // A miss would return the default, here the value itself, so it is the storedType check
        // above that proves the value was written.
        expectSame(TzqRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, name, c.value, false), c.read);
    }
}

TEST_F(ZqRegistry, DefaultsTypeDecidesHowAStoredValueIsRead)
{
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kKey, true));
        reg.WriteInteger(QStringLiteral("Five"), 5);
        reg.WriteInteger(QStringLiteral("Zero"), 0);
        // 5 << 33 is 42949672960, and its low 32 bits are all zero: cut to 32 bits it would read
        // as 0, and as false under a boolean default.
        reg.WriteInt64(QStringLiteral("Big"), qint64(5) << 33);
        reg.WriteString(QStringLiteral("Comma"), QStringLiteral("1,5"));
        reg.WriteString(QStringLiteral("Word"), QStringLiteral("abc"));
        reg.WriteString(QStringLiteral("Seven"), QStringLiteral("7"));
        reg.WriteString(QStringLiteral("German"), QStringLiteral("07.03.2024"));
        reg.WriteString(QStringLiteral("GermanTime"), QStringLiteral("07.03.2024 08:15"));
        reg.WriteExpandString(QStringLiteral("Expand"), QStringLiteral("$HOME/x"));
        // The length is given because the zero byte would otherwise end the literal early.
        reg.WriteBinaryData(QStringLiteral("Blob"), QByteArray("\x01\x00\xff", 3));
        reg.WriteMultiString(QStringLiteral("Multi"), {QStringLiteral("a"), QStringLiteral("bc")});
    }
    const TDateTime someDay = EncodeDate(2001, 1, 1);
    struct Case
    {
        const char *name;
        Variant def;
        Variant expected;
    };
    // A boolean default turns 5 into true and 0 into false. A floating-point or date default
    // parses stored text, with a decimal comma or German day order, and is itself returned when
    // that fails. An integer or text default converts nothing: Five stays a number and Seven stays
    // text.
    const Case cases[] = {
        {"Five", Variant(false), Variant(true)},
        {"Zero", Variant(true), Variant(false)},
        {"Five", Variant(qint32(0)), Variant(qint32(5))},
        {"Five", Variant(QStringLiteral("")), Variant(qint32(5))},
        {"Big", Variant(qint32(0)), Variant(qint64(5) << 33)},
        {"Big", Variant(false), Variant(true)},
        {"Comma", Variant(0.0), Variant(1.5)},
        {"Word", Variant(2.25), Variant(2.25)},                      // no number: the default
        {"Seven", Variant(qint32(0)), Variant(QStringLiteral("7"))}, // texts stay texts
        {"German", Variant(someDay), Variant(EncodeDate(2024, 3, 7))},
        {"GermanTime", Variant(someDay), Variant(EncodeDateTime(2024, 3, 7, 8, 15, 0, 0))},
        {"Word", Variant(someDay), Variant(someDay)},                       // no date: the default
        {"Expand", Variant(QString()), Variant(QStringLiteral("$HOME/x"))}, // not expanded
        {"Blob", Variant(QString()), Variant(QByteArray("\x01\x00\xff", 3))},
        {"Multi", Variant(QString()), Variant(QStringLiteral("a\r\nbc\r\n"))},
        {"Missing", Variant(qint32(9)), Variant(qint32(9))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " as " + VarTypeAsText(VarType(c.def)).toStdString());
        expectSame(TzqRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, QString::fromLatin1(c.name), c.def, false),
                   c.expected);
    }
    expectSame(TzqRegistry::GetValue(HKEY_LOCAL_MACHINE, QStringLiteral("No\\Such\\Key"), QStringLiteral("x"),
                                     Variant(QStringLiteral("d")), false),
               Variant(QStringLiteral("d")));
    // A key path that would leave its key is only ever a miss.
    expectSame(TzqRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey + QStringLiteral("..\\..\\"),
                                     QStringLiteral("Five"), Variant(qint32(1)), false),
               Variant(qint32(1)));
    // Writing through such a path is refused as well, with false.
    EXPECT_FALSE(TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, QStringLiteral("a\\..\\b"), QStringLiteral("x"),
                                       Variant(qint32(1)), false));
}

TEST_F(ZqRegistry, CanCreateWritesTheDefaultButNeverTheKey)
{
    // With the key absent the default is returned but nothing is stored, although the last
    // argument allows writing.
    EXPECT_EQ(
        TzqRegistry::GetValue(HKEY_CURRENT_USER, kKey, QStringLiteral("Retries"), Variant(qint32(3)), true)
            .toInteger(),
        3);
    EXPECT_FALSE(TzqRegistry::KeyExists(HKEY_CURRENT_USER, kKey));

    // Brings the key into being through another value, so that the same GetValue call now has a
    // place to store 3.
    ASSERT_TRUE(TzqRegistry::SetValue(HKEY_CURRENT_USER, kKey, QStringLiteral("Other"), Variant(qint32(1))));
    EXPECT_EQ(
        TzqRegistry::GetValue(HKEY_CURRENT_USER, kKey, QStringLiteral("Retries"), Variant(qint32(3)), true)
            .toInteger(),
        3);
    // No root key is set, as TRegistry starts out at HKEY_CURRENT_USER.
    TRegistry reg(KEY_READ);
    ASSERT_TRUE(reg.OpenKey(kKey, false));
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Retries")), TRegDataType::rdInteger);
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Retries")), 3);
}

TEST_F(ZqRegistry, DeletesListsAndRenames)
{
    const HKEY cu = HKEY_CURRENT_USER;
    // A missing key counts as success, since nothing is left to delete. For a missing value in an
    // existing key the last argument decides: false reports failure, true accepts it.
    EXPECT_TRUE(TzqRegistry::DeleteValue(cu, QStringLiteral("Missing\\Key"), QStringLiteral("x"), false));
    ASSERT_TRUE(
        TzqRegistry::SetValue(cu, QStringLiteral("App\\Sub"), QStringLiteral("A"), Variant(qint32(1))));
    ASSERT_TRUE(TzqRegistry::SetValue(cu, QStringLiteral("App"), QStringLiteral("B"), Variant(qint32(2))));
    EXPECT_FALSE(TzqRegistry::DeleteValue(cu, QStringLiteral("App"), QStringLiteral("Nope"), false));
    EXPECT_TRUE(TzqRegistry::DeleteValue(cu, QStringLiteral("App"), QStringLiteral("Nope"), true));
    EXPECT_TRUE(TzqRegistry::ValueExists(cu, QStringLiteral("APP"), QStringLiteral("b")));

    TStringList list;
    // The entry is a probe: a missing key leaves the list alone, while the later calls on App
    // replace its content, so the count stays at 1.
    list.Add(QStringLiteral("untouched"));
    EXPECT_TRUE(TzqRegistry::GetAttributes(cu, QStringLiteral("Nothing"), list, false));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(TzqRegistry::KeyExists(cu, QStringLiteral("Nothing")));
    // The last argument true creates the missing key on the way, which false did not.
    EXPECT_TRUE(TzqRegistry::GetSubKeys(cu, QStringLiteral("Nothing"), list, true));
    EXPECT_TRUE(TzqRegistry::KeyExists(cu, QStringLiteral("Nothing")));
    EXPECT_TRUE(TzqRegistry::GetSubKeys(cu, QStringLiteral("App"), list, false));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], QStringLiteral("Sub"));
    EXPECT_TRUE(TzqRegistry::GetAttributes(cu, QStringLiteral("App"), list, false));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], QStringLiteral("B"));

    // Moves the whole branch, subkeys and values included; the parent Moved did not exist and is
    // created for it.
    EXPECT_TRUE(TzqRegistry::RenameKey(cu, QStringLiteral("App"), QStringLiteral("Moved\\App")));
    EXPECT_FALSE(TzqRegistry::KeyExists(cu, QStringLiteral("App")));
    EXPECT_EQ(
        TzqRegistry::GetValue(cu, QStringLiteral("Moved\\App\\Sub"), QStringLiteral("A"), Variant(qint32(0)))
            .toInteger(),
        1);
    EXPECT_TRUE(TzqRegistry::DeleteKey(cu, QStringLiteral("Moved")));
    EXPECT_FALSE(TzqRegistry::KeyExists(cu, QStringLiteral("Moved\\App\\Sub")));
    // Unlike DeleteValue on a missing key, deleting a key that is already gone reports false.
    EXPECT_FALSE(TzqRegistry::DeleteKey(cu, QStringLiteral("Moved")));
}

TEST_F(ZqRegistry, ClassIdsAreLookedUpInUpperCaseBraces)
{
    const QUuid id(QStringLiteral("{56fdf344-fd6d-11d0-958a-006097c9a090}"));
    EXPECT_FALSE(TzqRegistry::ClassIDAvailable(id));
    TRegistry reg;
    reg.SetRootKey(HKEY_CLASSES_ROOT);
    // Stored in upper case but asked for in lower case, both as QUuid and as text. Text that is no
    // class id gives false.
    ASSERT_TRUE(reg.CreateKey(QStringLiteral("CLSID\\{56FDF344-FD6D-11D0-958A-006097C9A090}")));
    EXPECT_TRUE(TzqRegistry::ClassIDAvailable(id));
    EXPECT_TRUE(TzqRegistry::ClassIDAvailable(QByteArray("{56fdf344-fd6d-11d0-958a-006097c9a090}")));
    EXPECT_FALSE(TzqRegistry::ClassIDAvailable(QByteArray("..\\..")));
}

TEST_F(ZqRegistry, UnwritableHiveGivesFalseNotAnException)
{
    // A plain file cannot have a folder below it, so the hive can be neither created nor opened,
    // even for a user whom file permissions do not stop.
    const QString blocker = m_dir.write(QStringLiteral("file"), "x");
    qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(blocker + QStringLiteral("/below")));
    EXPECT_FALSE(
        TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("x"), Variant(qint32(1)), true));
    EXPECT_EQ(TzqRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, QStringLiteral("x"), Variant(qint32(7)), true)
                  .toInteger(),
              7);
    TStringList list;
    // GetSubKeys still answers true though the key cannot be created, so its result does not prove
    // that the key exists.
    EXPECT_TRUE(TzqRegistry::GetSubKeys(HKEY_LOCAL_MACHINE, kKey, list, true));
    EXPECT_FALSE(TzqRegistry::DeleteKey(HKEY_LOCAL_MACHINE, kKey));
}

} // namespace

} // namespace
} // namespace zq
