// The client's shipped texts: every text key the sources ask for is there, in every shipped language,
// and an installation's store without texts gets them.
#include "main/zqShippedTexts.h"
#include "support/TempDir.h"
#include "ui/zqTranslation.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace zq {
namespace {

// The keys the sources ask for: literal keys handed to the lookups and to the helpers that pass a
// key on, every status key, and the key tables.
QSet<QString> keysInSources(const QString &Folder)
{
    // A key is a quoted upper-case name, either several parts joined by underscores or a single
    // word of four characters or more. "PAGE" and "A_B" match, "EN" does not. The group leaves out
    // the quotes.
    static const QRegularExpression key(
        QStringLiteral(R"re("([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+|[A-Z][A-Z0-9]{3,})")re"));
    // Ends at the opening parenthesis, so that the arguments start where the match stops. A new
    // helper that passes a key on has to be added here, or its keys are not checked.
    static const QRegularExpression lookup(QStringLiteral(
        R"re(\b(?:GetFormattedTag|GetMetaTag|zqShowMessage|confirmed|caption|fail|everyTack)\s*\()re"));
    static const QRegularExpression status(QStringLiteral(R"re("(STATUS_[A-Z0-9_]+)")re"));
    // Two ways to write a table, each with its own group for the text between the braces.
    static const QRegularExpression table(
        QStringLiteral(R"re(k\w*Tags\[\]\s*=\s*\{([^}]*)\}|ScanTag\s+k\w+\s*\{([^}]*)\})re"));
    QSet<QString> keys;
    const auto collect = [&keys](const QRegularExpression &Pattern, const QString &Text) {
        for (const QRegularExpressionMatch &m : Pattern.globalMatch(Text))
            keys.insert(m.captured(1));
    };
    QDirIterator files(Folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (QFileInfo(path).fileName().startsWith(u"zqTranslation"))
            continue; // the store itself
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpressionMatch &call : lookup.globalMatch(text)) {
            // The call's arguments, up to the end of the statement.
            const QString rest = text.mid(call.capturedEnd(), 300);
            // At most 300 characters are searched, cut at the first semicolon. Without one
            // indexOf() gives -1, for which left() returns the whole piece.
            collect(key, rest.left(rest.indexOf(u';')));
        }
        collect(status, text);
        // Only one of the two groups takes part in a match and the other is empty, so joining them
        // gives the table's body.
        for (const QRegularExpressionMatch &m : table.globalMatch(text))
            collect(key, m.captured(1) + m.captured(2));
    }
    return keys;
}

// Counts %s, %d and % with one digit; "%d / %d" gives 2.
qsizetype placeholders(const QString &Text)
{
    static const QRegularExpression p(QStringLiteral("%(?:[sd]|[0-9])"));
    return Text.count(p);
}

TEST(ShippedTexts, EveryKeyTheCodeAsksForIsShippedInEachLanguage)
{
    const QSet<QString> keys = keysInSources(QStringLiteral(ZQ_SOURCE_DIR "/src"));
    // An expression that no longer matches would only shorten the set, and the test would pass
    // with fewer keys. These known keys make that visible.
    ASSERT_TRUE(keys.contains(QStringLiteral("INPUTREQUIREDWARNING")) &&
                keys.contains(QStringLiteral("SAVEBINDINGCHANGES")) &&
                keys.contains(QStringLiteral("STATUS_WAITSCANBGPROCESS")) &&
                keys.contains(QStringLiteral("KEYSPRESSED")))
        << "the scan finds keys in each of its forms";
    zqTranslation::TzqTranslation english(ShippedTextsPath());
    ASSERT_TRUE(english.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("EN")));
    // English is in the loop as well: its placeholders are compared with themselves, but a key it
    // lacks is still found.
    for (const char *language : {"EN", "DE"}) {
        zqTranslation::TzqTranslation texts(ShippedTextsPath());
        ASSERT_TRUE(texts.Load(QStringLiteral("ZQDOVRA"), QString::fromLatin1(language)));
        for (const QString &k : keys) {
            // The empty fallback makes a missing key come back as an empty text.
            const QString text = texts.GetMetaTag(k, QString());
            EXPECT_FALSE(text.isEmpty()) << language << " lacks " << k.toStdString();
            EXPECT_EQ(placeholders(text), placeholders(english.GetMetaTag(k, QString())))
                << language << " " << k.toStdString() << " takes other arguments";
        }
    }
}

TEST(ShippedTexts, FillTheGapsOfAnInstallationsStore)
{
    zq::test::TempDir dir;
    const QString store = dir.path() + QStringLiteral("/zqlanguage.xml");
    QFile file(store);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Three cases in one store: PAGE has a text, PLEASEWAIT has an element without one, and
    // INPUTREQUIREDWARNING is absent altogether.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<zqTranslation><Applications>"
               "<ZQDOVRA Languages=\"DE\"><Messages><PAGE><DE>Blatt</DE></PAGE>"
               "<PLEASEWAIT><DE></DE></PLEASEWAIT></Messages></ZQDOVRA></Applications></zqTranslation>\n");
    // Closing writes out what is still buffered, before the store is read by its path.
    file.close();

    zqTranslation::TzqTranslation german(store);
    ASSERT_TRUE(german.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("DE")));
    // The result is the number of texts added. The bound is set low on purpose, so that new or
    // dropped keys do not break the test.
    EXPECT_GT(AddShippedTexts(german), 50);
    EXPECT_EQ(german.GetMetaTag(QStringLiteral("PAGE"), QString()), u"Blatt") << "the store's own text stays";
    // An empty element counts as a gap and is filled, unlike the text of PAGE.
    EXPECT_EQ(german.GetMetaTag(QStringLiteral("PLEASEWAIT"), QString()), u"Bitte warten...");
    EXPECT_EQ(german.GetFormattedTag(QStringLiteral("INPUTREQUIREDWARNING"), {}), u"Eingabe erforderlich");

    // A language that is not shipped gets the English texts.
    zqTranslation::TzqTranslation french(dir.path() + QStringLiteral("/none.xml"));
    // The file was never created in the folder, yet loading must succeed and give an empty store
    // that can be filled.
    ASSERT_TRUE(french.Load(QStringLiteral("ZQDOVRA"), QStringLiteral("FR")));
    EXPECT_GT(AddShippedTexts(french), 50);
    EXPECT_EQ(french.GetFormattedTag(QStringLiteral("INPUTREQUIREDWARNING"), {}), u"Input required");
}

} // namespace
} // namespace zq
