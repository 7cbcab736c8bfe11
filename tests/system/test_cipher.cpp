/*
 * Tests the cipher tools from the keys up to whole URL queries: key generators, enciphered
 * strings, stored passwords, percent escapes and each query encoding. A query is built by
 * EncodeUrlParams and read by DecodeUrlParams, which also reports the encoding it found. For the
 * enciphered encodings the parameters are first written in Base64 form with a build time, then
 * enciphered as one text. Keys, guard and clock come from settings reached through static calls,
 * so the fixtures reset them around each test. A second fixture has these values read from a
 * registry folder instead.
 */
#include "support/Raised.h"
#include "system/zqCipherToolsAvu3.h"

#include "platform/rtl/Exceptions.h"
#include "system/zqDES.h"
#include "system/zqRegistry.h"

#include "support/TempDir.h"
#include "support/TestMain.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace zq::registry;
using namespace zq::test;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

namespace {

// The settings do not belong to the test object, so a key or clock left by one test would reach
// the next. The reset before guards against earlier code, the reset after protects later tests.
class Cipher : public ::testing::Test
{
protected:
    void SetUp() override { TzqCipher::ResetCipherSettings(); }
    void TearDown() override { TzqCipher::ResetCipherSettings(); }

    // Pins the local clock for building and checking URLs.
    void setClock(TDateTime now)
    {
        // Changes a copy of the current settings, so keys installed before this call stay in
        // force.
        TzqCipherSettings s = TzqCipher::CipherSettings();
        s.Clock = [now] { return now; };
        TzqCipher::SetCipherSettings(s);
    }
};

// A TDateTime counts days: adding 1.0 is one day later, adding 1.0 / 24 one hour.
const TDateTime kNoon = EncodeDateTime(2026, 3, 1, 12, 0, 0, 0);

} // namespace

TEST_F(Cipher, KeyGeneratorsAnswerOnlyTheGuard)
{
    const QByteArray guard = TzqCipher::Guard();
    EXPECT_TRUE(QRegularExpression(u"^[a-z0-9]{67}$"_s).match(QString::fromLatin1(guard)).hasMatch());
    EXPECT_TRUE(QRegularExpression(u"^[0-9]{16}$"_s)
                    .match(QString::fromLatin1(TzqCipher::GenPassKeyLogon(guard)))
                    .hasMatch());
    EXPECT_TRUE(QRegularExpression(u"^[0-9]+$"_s)
                    .match(QString::fromLatin1(TzqCipher::GenPassKeyMega(guard)))
                    .hasMatch());
    EXPECT_NE(TzqCipher::GenPassKeyMega(guard), TzqCipher::GenPassKeyService(guard));
    EXPECT_NE(TzqCipher::GenPassKeyService(guard), TzqCipher::GenPassKeyInternal(guard));
    EXPECT_EQ(TzqCipher::GenerateCommonEncryptionKey(guard).size(), 16);
    EXPECT_EQ(TzqCipher::GenerateCommonSecurityKey(guard).size(), 67);
    // The guard must match whole and in case: empty, one character short, one too long and upper
    // case are all refused. A refusal is an empty key, not an exception.
    for (const QByteArray &wrong : {QByteArray(), guard.left(66), guard + "x", guard.toUpper()}) {
        EXPECT_EQ(TzqCipher::GenPassKeyMega(wrong), QByteArray());
        EXPECT_EQ(TzqCipher::GenPassKeyService(wrong), QByteArray());
        EXPECT_EQ(TzqCipher::GenPassKeyInternal(wrong), QByteArray());
        EXPECT_EQ(TzqCipher::GenPassKeyLogon(wrong), QByteArray());
        EXPECT_EQ(TzqCipher::GenerateCommonEncryptionKey(wrong), QByteArray());
        EXPECT_EQ(TzqCipher::GenerateCommonSecurityKey(wrong), QByteArray());
    }
}

TEST_F(Cipher, StringsAndPrivateStringsRoundTrip)
{
    // The literal is split because a hex escape takes every hex digit that follows, and the "e"
    // after \x9F is one. In UTF-8 the text has 19 bytes, as both non-ASCII letters take two.
    const QByteArray secret("Gr\xC3\xBC\xC3\x9F"
                            "e, 123 & more");
    const QByteArray enc = TzqCipher::EncodeString(secret, "pass");
    EXPECT_EQ(enc.size(), 32); // 19 bytes padded to 24, in the text form
    EXPECT_EQ(TzqCipher::DecodeString(enc, "pass"), secret);
    // A wrong key raises an error instead of returning garbled text.
    EXPECT_THROW(TzqCipher::DecodeString(enc, "other"), EInputError);
    // Empty text or an empty key gives an empty result in both directions, without an error.
    EXPECT_EQ(TzqCipher::EncodeString("", "pass"), QByteArray());
    EXPECT_EQ(TzqCipher::EncodeString("x", ""), QByteArray());
    EXPECT_EQ(TzqCipher::DecodeString("", "pass"), QByteArray());

    // The same text and key give another result in the private form, so each form must be read by
    // its own decoder.
    const QByteArray priv = TzqCipher::EncodePrivateString(secret, "k");
    EXPECT_NE(priv, TzqCipher::EncodeString(secret, "k"));
    EXPECT_EQ(TzqCipher::DecodePrivateString(priv, "k"), secret);
    EXPECT_EQ(TzqCipher::EncodePrivateString(secret, ""), QByteArray());
    EXPECT_EQ(TzqCipher::DecodePrivateString(priv, ""), QByteArray());
}

TEST_F(Cipher, StoredPasswords)
{
    // DecodeLogon changes only what EncodeLogon made; other text comes back as it is. The last
    // case is enciphered with the very logon key but by EncodeString, and still returns unchanged.
    struct Case
    {
        QByteArray stored, expected;
    } const cases[] = {
        {TzqCipher::EncodeLogon("s3cret pass!"), "s3cret pass!"},
        {TzqCipher::EncodeLogon("$$$"), "$$$"},
        {"", ""},
        // Plain passwords pass through, also those that are no valid DES text.
        {"pass word", "pass word"},
        {"secret!", "secret!"},
        {"Secret", "Secret"},
        {"Administrator2024", "Administrator2024"}, // a plain password that reads as DES text passes
        {TzqCipher::EncodeString("plain", TzqCipher::GenPassKeyLogon(TzqCipher::Guard())), // no marker
         TzqCipher::EncodeString("plain", TzqCipher::GenPassKeyLogon(TzqCipher::Guard()))},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqCipher::DecodeLogon(c.stored), c.expected) << c.stored.constData();
    EXPECT_EQ(TzqCipher::EncodeLogon(""), QByteArray());
}

TEST_F(Cipher, EncodeUrlParamsPlainForms)
{
    // Encodings other than None announce themselves in a first parameter, even when the list is
    // empty. Base64 is applied to values only and its padding is then escaped: "1" becomes "MQ=="
    // and then "MQ%3D%3D". In the strong case the enciphered password is first turned back into
    // "pw", whose Base64 form is "cHc=".
    struct Case
    {
        QStringList params;
        TzqCipherEncoding encoding;
        QByteArray expected;
    } const cases[] = {
        {{QStringLiteral("user=J\u00F6rg"), u"flag"_s}, zqCIPHENC_None, "user=J%C3%B6rg&flag"},
        {{u"a=1"_s}, zqCIPHENC_Base64, "encoding=base64&a=MQ%3D%3D"},
        {{}, zqCIPHENC_Base64, "encoding=base64"},
        {{}, zqCIPHENC_None, ""},
        {{}, zqCIPHENC_DCW, "encoding=dcw"},
        {{u"e="_s, u"x y=50%~*-._"_s}, zqCIPHENC_None, "e=&x%20y=50%25%7E*-._"},
        {{u"p="_s + QString::fromLatin1(TzqCipher::EncodeLogon("pw"))},
         zqCIPHENC_Strong,
         "encoding=strong&p=cHc%3D"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TzqCipher::EncodeUrlParams(c.params, c.encoding), c.expected) << c.expected.constData();
    // With an empty list this encoding is merely announced; one parameter to encode is enough to
    // raise.
    EXPECT_EQ(test::raised([] { TzqCipher::EncodeUrlParams({u"a=1"_s}, zqCIPHENC_DCW); }),
              QStringLiteral("unsupported encoding"));
}

TEST_F(Cipher, PercentEscapesAtTheEdges)
{
    // An escape needs two hex digits after the "%", otherwise the "%" stays as text. In "%%41" the
    // first one is followed by "%4" and stays, then "%41" becomes "A". PercentDecode leaves a "+"
    // alone.
    const struct
    {
        QByteArray in, out;
    } cases[] = {
        {"", ""},           {"%", "%"},           {"%4", "%4"},     {"%41", "A"},
        {"x%41", "xA"},     {"%41%", "A%"},       {"%%41", "%A"},   {"%g1%4g", "%g1%4g"},
        {"a+b%2B", "a+b+"}, {"%41%42%43", "ABC"}, {"ab%2", "ab%2"}, {"%0A%7E", "\n~"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TzqCipher::PercentDecode(c.in), c.out) << c.in.constData();
    // In an address a "+" is a blank, an escaped one stays a "+".
    TzqCipherEncoding enc = zqCIPHENC_None;
    // The "+" has to become a blank before the escapes are decoded, or the "+" that comes out of
    // "%2B" would be lost too. The lone "%" at the end of the value is kept.
    const TzqCipherUrlParams p = TzqCipher::DecodeUrlParams("v=a+%2B+b%&w=+", enc);
    ASSERT_EQ(p.size(), 2);
    EXPECT_EQ(p[0].RawValue, QByteArray("a + b%"));
    EXPECT_EQ(p[1].RawValue, QByteArray(" "));
}

TEST_F(Cipher, DecodeUrlParamsPlainForms)
{
    // Starts from a value that an empty query would not plausibly produce, so the check below can
    // tell "untouched" from "set to None".
    TzqCipherEncoding enc = zqCIPHENC_Service;
    EXPECT_TRUE(TzqCipher::DecodeUrlParams("", enc).isEmpty());
    EXPECT_EQ(enc, zqCIPHENC_Service); // untouched

    // Names are trimmed and put in upper case, with their escapes left as they are; values are
    // decoded. The order of the query is kept.
    TzqCipherUrlParams p = TzqCipher::DecodeUrlParams("a=b+c&B=%41&%c3=%2541& name =%C3%B6", enc);
    EXPECT_EQ(enc, zqCIPHENC_None);
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p[0].Param, QStringLiteral("A"));
    EXPECT_EQ(p[0].Value, QStringLiteral("b c"));
    EXPECT_EQ(p[1].Param, QStringLiteral("B"));
    EXPECT_EQ(p[1].Value, QStringLiteral("A"));
    EXPECT_EQ(p[2].Param, QStringLiteral("%C3")); // lower-case escapes are not decoded
    EXPECT_EQ(p[2].Value, QStringLiteral("%41")); // an escaped "%" is decoded once only
    EXPECT_EQ(p[3].Param, QStringLiteral("NAME"));
    EXPECT_EQ(p[3].RawValue, QByteArray("\xC3\xB6"));
    // Value is RawValue read as UTF-8: the two bytes C3 B6 make one character.
    EXPECT_EQ(p[3].Value, QStringLiteral("\u00F6"));

    p = TzqCipher::DecodeUrlParams(
        TzqCipher::EncodeUrlParams({u"x= padded "_s, u"y=\u20AC"_s}, zqCIPHENC_Base64), enc);
    EXPECT_EQ(enc, zqCIPHENC_Base64);
    ASSERT_EQ(p.size(), 3);
    EXPECT_EQ(p[0].Param, QStringLiteral("ENCODING"));
    // The announcing parameter is itself written plainly, so its own encoding is None while those
    // after it carry Base64.
    EXPECT_EQ(p[0].Encoding, zqCIPHENC_None);
    EXPECT_EQ(p[1].Value, QStringLiteral("padded")); // trimmed
    EXPECT_EQ(p[2].Value, QStringLiteral("\u20AC"));
    EXPECT_EQ(p[2].Encoding, zqCIPHENC_Base64);

    // Under the strong encoding the reader gets the plain password, whether the caller passed it
    // enciphered or, as in the second query, plain.
    p = TzqCipher::DecodeUrlParams(
        TzqCipher::EncodeUrlParams({u"p="_s + QString::fromLatin1(TzqCipher::EncodeLogon("pw"))},
                                   zqCIPHENC_Strong),
        enc);
    EXPECT_EQ(enc, zqCIPHENC_Strong);
    EXPECT_EQ(p[1].Value, QStringLiteral("pw"));
    p = TzqCipher::DecodeUrlParams(TzqCipher::EncodeUrlParams({u"p=plain pw"_s}, zqCIPHENC_Strong), enc);
    EXPECT_EQ(p[1].Value, QStringLiteral("plain pw"));
}

TEST_F(Cipher, MegaQueryCarriesInnerParametersAndNeverExpires)
{
    setClock(kNoon);
    const QByteArray query = TzqCipher::EncodeUrlParams({u"user=J\u00F6rg"_s, u"id=42"_s}, zqCIPHENC_Mega);
    EXPECT_TRUE(query.startsWith("encoding=mega&data="));
    // 19 is the length of "encoding=mega&data=". What follows must be letters and digits, with "="
    // only at the end.
    EXPECT_TRUE(
        QRegularExpression(u"^[A-Za-z0-9]+=*$"_s).match(QString::fromLatin1(query.mid(19))).hasMatch());

    // A thousand days later the query must still be readable.
    setClock(kNoon + 1000.0);
    TzqCipherEncoding enc = zqCIPHENC_None;
    const TzqCipherUrlParams p = TzqCipher::DecodeUrlParams(query, enc);
    EXPECT_EQ(enc, zqCIPHENC_Mega);
    // The list comes from the deciphered inner text: its own encoding, the two parameters and the
    // build time. The outer "encoding" and "data" are not in it, which is why the first value is
    // "base64" while enc says Mega.
    ASSERT_EQ(p.size(), 4);
    EXPECT_EQ(p[0].Param, QStringLiteral("ENCODING"));
    EXPECT_EQ(p[0].Value, QStringLiteral("base64"));
    EXPECT_EQ(p[0].Encoding, zqCIPHENC_None);
    EXPECT_EQ(p[1].Value, QStringLiteral("J\u00F6rg"));
    EXPECT_EQ(p[1].Encoding, zqCIPHENC_Base64);
    EXPECT_EQ(p[2].Param, QStringLiteral("ID"));
    EXPECT_EQ(p[3].Param, QStringLiteral("BUILDTIME"));
    EXPECT_EQ(p[3].Encoding, zqCIPHENC_Base64);
    // The stamp is the day number and the milliseconds since midnight, each as eight upper-case
    // hex digits and an "h". Noon is 43200000 ms, so its second half reads "02932E00h".
    const TTimeStamp ts = DateTimeToTimeStamp(kNoon);
    const QString date = QString::number(ts.Date, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    const QString time = QString::number(ts.Time, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    EXPECT_EQ(p[3].Value, date + QLatin1Char('h') + time + QLatin1Char('h'));
}

TEST_F(Cipher, InternalQueryExpiresAfterOneDay)
{
    // Both queries are built at the same moment, so the encoding alone decides which of them
    // expires.
    setClock(kNoon);
    const QByteArray internal = TzqCipher::EncodeUrlParams({u"a=1"_s}, zqCIPHENC_Internal);
    const QByteArray service = TzqCipher::EncodeUrlParams({u"a=1"_s}, zqCIPHENC_Service);
    struct Case
    {
        double hoursLater;
        // The limit itself is outside: at 23.9 hours the query is valid, at exactly 24 it has
        // expired.
        bool expired;
    } const cases[] = {{0, false}, {23.9, false}, {24.0, true}, {25, true}};
    for (const Case &c : cases) {
        setClock(kNoon + c.hoursLater / 24.0);
        TzqCipherEncoding enc = zqCIPHENC_None;
        if (c.expired) {
            EXPECT_EQ(test::raised([&] { TzqCipher::DecodeUrlParams(internal, enc); }),
                      QStringLiteral("url expired"));
        } else {
            const TzqCipherUrlParams p = TzqCipher::DecodeUrlParams(internal, enc);
            EXPECT_EQ(enc, zqCIPHENC_Internal);
            // Inner encoding, the parameter and the build time.
            ASSERT_EQ(p.size(), 3);
            EXPECT_EQ(p[1].Value, QStringLiteral("1"));
        }
        EXPECT_EQ(TzqCipher::DecodeUrlParams(service, enc).size(), 3) << c.hoursLater; // no expiry
    }
    // An internal query whose inner text has no readable build time counts as expired.
    const QByteArray noTime =
        "encoding=internal&data=" +
        QByteArray(TzqCipher::EncodeString("encoding=base64&a=MQ==",
                                           TzqCipher::GenPassKeyInternal(TzqCipher::Guard()))
                       .toBase64());
    TzqCipherEncoding enc = zqCIPHENC_None;
    EXPECT_EQ(test::raised([&] { TzqCipher::DecodeUrlParams(noTime, enc); }), QStringLiteral("url expired"));
    // A plain date text of today is no stamp: it must not make the query valid.
    const QByteArray dateOnly =
        "encoding=internal&data=" +
        QByteArray(
            TzqCipher::EncodeString(
                "encoding=base64&a=MQ==&buildtime=" +
                    QByteArray(FormatDateTime(QStringLiteral("yyyy-mm-dd"), kNoon).toLatin1().toBase64()),
                TzqCipher::GenPassKeyInternal(TzqCipher::Guard()))
                .toBase64());
    EXPECT_EQ(test::raised([&] { TzqCipher::DecodeUrlParams(dateOnly, enc); }),
              QStringLiteral("url expired"));
}

TEST_F(Cipher, InstalledKeysReplaceTheBuiltInOnes)
{
    setClock(kNoon);
    // Made under the built-in keys, to be tried again once other keys are installed and after the
    // reset.
    const QByteArray withDefaults = TzqCipher::EncodeUrlParams({u"a=1"_s}, zqCIPHENC_Mega);
    const QByteArray logonDefault = TzqCipher::EncodeLogon("pw");

    TzqCipherSettings s = TzqCipher::CipherSettings();
    s.PassKeyMega = "1234567890";
    s.PassKeyLogon = "0987654321098765";
    // The generators compare with this guard from now on, so the next call has to pass the new one
    // to get a key.
    s.Guard = QByteArray(67, 'g');
    TzqCipher::SetCipherSettings(s);
    EXPECT_EQ(TzqCipher::GenPassKeyMega(QByteArray(67, 'g')), QByteArray("1234567890"));
    const QByteArray withOwn = TzqCipher::EncodeUrlParams({u"a=1"_s}, zqCIPHENC_Mega);
    EXPECT_NE(withOwn, withDefaults);
    TzqCipherEncoding enc;
    EXPECT_EQ(TzqCipher::DecodeUrlParams(withOwn, enc)[1].Value, QStringLiteral("1"));
    // A query enciphered under the former key cannot be read with the new one and raises, instead
    // of giving wrong parameters.
    EXPECT_THROW(TzqCipher::DecodeUrlParams(withDefaults, enc), EInputError);
    EXPECT_EQ(TzqCipher::DecodeLogon(TzqCipher::EncodeLogon("pw")), QByteArray("pw"));
    EXPECT_NE(TzqCipher::EncodeLogon("pw"), logonDefault);

    TzqCipher::ResetCipherSettings();
    // The reset brings back the built-in logon key, so the password enciphered at the start can be
    // read again.
    EXPECT_EQ(TzqCipher::DecodeLogon(logonDefault), QByteArray("pw"));
}

// The enciphered query as the server reads it, built from scratch: the parameters' Base64 form and
// the build time, enciphered whole under the encoding's key.
QByteArray queryFromScratch(const QStringList &params, TzqCipherEncoding encoding, TDateTime now)
{
    const TTimeStamp ts = DateTimeToTimeStamp(now);
    const QString stamp =
        QString::number(ts.Date, 16).toUpper().rightJustified(8, QLatin1Char('0')) + QLatin1Char('h') +
        QString::number(ts.Time, 16).toUpper().rightJustified(8, QLatin1Char('0')) + QLatin1Char('h');
    // The stamp has 18 characters, a multiple of three, so its Base64 form has no "=" that would
    // need escaping.
    const QByteArray inner =
        TzqCipher::EncodeUrlParams(params, zqCIPHENC_Base64) + "&buildtime=" + stamp.toLatin1().toBase64();
    const QByteArray guard = TzqCipher::Guard();
    // Any encoding but Mega and Service falls through to the internal key and word, so call this
    // only with the three enciphered encodings.
    const QByteArray key = encoding == zqCIPHENC_Mega      ? TzqCipher::GenPassKeyMega(guard)
                           : encoding == zqCIPHENC_Service ? TzqCipher::GenPassKeyService(guard)
                                                           : TzqCipher::GenPassKeyInternal(guard);
    const QByteArray word = encoding == zqCIPHENC_Mega      ? "mega"
                            : encoding == zqCIPHENC_Service ? "service"
                                                            : "internal";
    // EncodeString already returns text; that text goes through Base64 once more for the query.
    return "encoding=" + word + "&data=" + TzqCipher::EncodeString(inner, key).toBase64();
}

// A thread keeps what it enciphered last and enciphers anew only what changed: each query is still
// the one built from scratch, whatever the thread built before it (other parameters of every length
// against the blocks and character groups, another time, encoding or key).
TEST_F(Cipher, EncipheredQueriesAreTheSameWhateverTheThreadBuiltBefore)
{
    // One millisecond as a fraction of a day, the smallest step the build time can show.
    const double ms = 1.0 / 86400000.0;
    struct Query
    {
        QStringList params;
        TzqCipherEncoding encoding;
        TDateTime now;
        QByteArray megaKey; // empty: the built-in one
    };
    QList<Query> queries;
    // The queue name grows by one character a round, from none to 25 extra, which moves everything
    // behind it to new positions in the enciphered text. Each round adds six queries, so
    // neighbours differ in time, encoding, key or parameters.
    for (int n = 0; n < 26; ++n) {
        const QStringList params = {u"queue=/YONX/"_s + QString(n, u'q'), u"sessionid=5EB0000000000000BE7C"_s,
                                    u"user=J\u00F6rg"_s};
        queries.append({params, zqCIPHENC_Mega, kNoon + n * ms, {}});
        // One millisecond on, with all else equal. The next round starts at this same time with a
        // longer queue name.
        queries.append({params, zqCIPHENC_Mega, kNoon + (n + 1) * ms, {}});
        queries.append({params, zqCIPHENC_Mega, kNoon + 1.0 + n * ms, {}}); // a day later
        queries.append({params, n % 2 ? zqCIPHENC_Service : zqCIPHENC_Internal, kNoon + n * ms, {}});
        // Parameters and time match the first query of the round, but the key differs: anything
        // kept from the built-in key must not be used again.
        queries.append({params, zqCIPHENC_Mega, kNoon + n * ms, "1234567890"});
        // Drops the queue, so the text differs from its first parameter on while key and time stay
        // the same.
        queries.append({params.mid(1), zqCIPHENC_Mega, kNoon + n * ms, "1234567890"});
    }
    // With no parameters the inner text is just its encoding and the build time.
    queries.append({{}, zqCIPHENC_Mega, kNoon, {}});
    for (const Query &q : queries) {
        TzqCipherSettings s = TzqCipher::CipherSettings();
        s.Clock = [now = q.now] { return now; };
        // Set on every pass, also when empty, because the copied settings still hold the key of
        // the query before.
        s.PassKeyMega = q.megaKey;
        TzqCipher::SetCipherSettings(s);
        const QByteArray query = TzqCipher::EncodeUrlParams(q.params, q.encoding);
        EXPECT_EQ(query, queryFromScratch(q.params, q.encoding, q.now))
            << q.params.join(u'&').toStdString() << " at "
            << FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), q.now).toStdString() << " key "
            << q.megaKey.constData();
    }
}

// The installation's values, read from a registry folder of the test's own.
class CipherInstalled : public Cipher
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The folder is named before the base class resets the settings, so their next first use
        // reads from it.
        qputenv("ZQ_REGISTRY_DIR", QFile::encodeName(m_dir.path()));
        Cipher::SetUp();
    }
    void TearDown() override
    {
        ::zq::test::UseCaseHives();
        // Drops the values read from this test's folder, so that later tests do not keep them.
        Cipher::TearDown();
    }
    // Returns whether the value was written, so a test can stop at once instead of failing later
    // on a missing key.
    static bool install(const QString &name, const QString &value)
    {
        return TzqRegistry::SetValue(HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\talvo\\System\\Cipher\\"),
                                     name, Variant(value));
    }

    // Lives as long as the test object, so the folder is there from SetUp to the end of TearDown.
    test::TempDir m_dir;
};

TEST_F(CipherInstalled, RegistryValuesReplaceTheBuiltInOnesAndMissingOnesKeepThem)
{
    // No key at all: the built-in values.
    const QByteArray guard = TzqCipher::Guard();
    // Taken while nothing is installed, to show later which values were replaced and which were
    // kept.
    const QByteArray mega = TzqCipher::GenPassKeyMega(guard);
    const QByteArray service = TzqCipher::GenPassKeyService(guard);
    const QByteArray logonDefault = TzqCipher::EncodeLogon("pw");
    EXPECT_TRUE(QRegularExpression(u"^[a-z0-9]{67}$"_s).match(QString::fromLatin1(guard)).hasMatch());
    EXPECT_FALSE(mega.isEmpty());

    const QByteArray ownGuard(67, 'k');
    ASSERT_TRUE(install(QStringLiteral("Guard"), QString::fromLatin1(ownGuard)));
    ASSERT_TRUE(install(QStringLiteral("PassKeyMega"), QStringLiteral("5550001112")));
    ASSERT_TRUE(install(QStringLiteral("PassKeyLogon"), QStringLiteral("1111222233334444")));
    ASSERT_TRUE(install(QStringLiteral("PassKeyService"), QString())); // empty: built-in

    // Read once, at first use: the values written after it wait for a fresh start.
    EXPECT_EQ(TzqCipher::Guard(), guard);
    // Forgets the values in use, so the next call reads the registry again.
    TzqCipher::ResetCipherSettings();

    EXPECT_EQ(TzqCipher::Guard(), ownGuard);
    EXPECT_EQ(TzqCipher::GenPassKeyMega(ownGuard), QByteArray("5550001112"));
    // The new guard is needed to ask, yet the key is still the built-in one, as an empty entry
    // does not replace it.
    EXPECT_EQ(TzqCipher::GenPassKeyService(ownGuard), service);
    EXPECT_EQ(TzqCipher::GenPassKeyMega(guard), QByteArray()); // the old guard no longer answers
    EXPECT_NE(TzqCipher::EncodeLogon("pw"), logonDefault);
    EXPECT_EQ(TzqCipher::DecodeLogon(TzqCipher::EncodeLogon("pw")), QByteArray("pw"));

    // Tests still put their own settings over the installed ones.
    TzqCipherSettings s = TzqCipher::CipherSettings();
    // The copy already holds the installed values, so changing one key and setting it back keeps
    // the others, such as the guard checked last.
    EXPECT_EQ(s.PassKeyMega, QByteArray("5550001112"));
    s.PassKeyMega = "42";
    TzqCipher::SetCipherSettings(s);
    EXPECT_EQ(TzqCipher::GenPassKeyMega(ownGuard), QByteArray("42"));
    EXPECT_EQ(TzqCipher::Guard(), ownGuard);
}

TEST_F(Cipher, DcwDecoderShiftsBackThroughTheAlphabet)
{
    // The last character is the key, once surrounding blanks and line breaks are gone. In both
    // samples one character is left to decode, and it yields three.
    EXPECT_EQ(TzqCipher::DCWEncDecoder("B1"), QByteArray("shQ"));       // key "1" names no row: row 0
    EXPECT_EQ(TzqCipher::DCWEncDecoder(" x@D\r\n"), QByteArray("Mch")); // key "D" names row 3; "@" is dropped
    EXPECT_EQ(TzqCipher::DCWEncDecoder(""), QByteArray());
    TzqCipherEncoding enc;
    // Queries in this encoding can be read, though EncodeUrlParams refuses to write parameters in
    // it. The value decodes as in the direct call above.
    const TzqCipherUrlParams p = TzqCipher::DecodeUrlParams("encoding=dcw&v=B1", enc);
    EXPECT_EQ(enc, zqCIPHENC_DCW);
    EXPECT_EQ(p[1].Value, QStringLiteral("shQ"));
}

} // namespace
} // namespace zq
