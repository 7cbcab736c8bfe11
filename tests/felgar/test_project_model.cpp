/*
 * Checks the words under which the project's enumerations are stored, and the copying of a whole
 * project in memory. The readers mostly take a fallback, but they differ in when they use it, so
 * each family has its own expectations. The loops write each member and read it back, which shows
 * that no two members share a word. The second test changes the compiler objects of a project
 * before copying it, so that a fresh target can be told from a filled one.
 */
#include "felgar/zqFelgarProject.h"
#include "felgar/zqFelgarTools.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

using FT = TzqFelgarTools;

TEST(ProjectModel, StoredWordsOfTheEnumerations)
{
    // Letter case is ignored. The second argument is returned when nothing matches.
    EXPECT_EQ(FT::GetFelgarZoneTypeFromStr(u"omr_oval"_s, zqXZT_Text), zqXZT_OMR_Oval);
    EXPECT_EQ(FT::GetFelgarZoneTypeFromStr(u" Text"_s, zqXZT_Barcode),
              zqXZT_Barcode); // blanks prevent a match
    EXPECT_EQ(FT::GetFelgarZoneTypeStr(zqXZT_Classify), u"Classify"_s);
    EXPECT_EQ(FT::GetFelgarZoneTypeStr(TzqFelgarZoneType(99)), u""_s);

    // zqXSE_None cannot be stored and read back: it is written as an empty text, and neither that
    // nor "NONE" is recognised, so the reader returns its fallback.
    EXPECT_EQ(FT::GetFelgarSplitEventStr(zqXSE_None), u""_s);
    EXPECT_EQ(FT::GetFelgarSplitEventFromStr(u""_s, zqXSE_OnFind), zqXSE_OnFind);
    EXPECT_EQ(FT::GetFelgarSplitEventFromStr(u"NONE"_s, zqXSE_OnChange), zqXSE_OnChange);
    EXPECT_EQ(FT::GetFelgarSplitEventFromStr(u"onfind"_s, zqXSE_None), zqXSE_OnFind);

    EXPECT_EQ(FT::GetFelgarCoordinatesModeStr(TzqFelgarCoordinatesMode::zqXCM_Twips), u"Twips"_s);
    // A value outside the enumeration is written as "Twips", whereas an unknown zone type above
    // gives an empty text.
    EXPECT_EQ(FT::GetFelgarCoordinatesModeStr(TzqFelgarCoordinatesMode(7)), u"Twips"_s);
    EXPECT_EQ(FT::GetFelgarCoordinatesModeStr(TzqFelgarCoordinatesMode::zqXCM_Dynamic), u"Dynamic"_s);

    // The word is taken from the "Type=" part of a list separated by semicolons, wherever that
    // part stands. The same in small letters is not recognised.
    EXPECT_EQ(FT::GetFelgarVerfierTypeFromStr(u"server=x;Type=Database;db=y"_s, zqXVT_None), zqXVT_Database);
    EXPECT_EQ(FT::GetFelgarVerfierTypeFromStr(u"type=database"_s, zqXVT_None), zqXVT_None);

    // This reader takes no fallback; an unknown word gives zqAL_Unknown.
    EXPECT_EQ(FT::GetFelgarAlignmentFromStr(u"centre"_s), zqAL_Unknown);
    EXPECT_EQ(FT::GetFelgarAlignmentFromStr(u"Center"_s), zqAL_Center);
    EXPECT_EQ(FT::GetFelgarAlignmentStr(zqAL_Unknown), u"Unknown"_s);

    // For the business field types the fallback covers the empty text only. An unknown word gives
    // NoEnumMember, as the "ZQXBT_" line shows, so callers cannot count on getting the fallback.
    EXPECT_EQ(FT::GetFelgarBusinessFieldTypeFromStr(u""_s, zqXBT_Quantity), zqXBT_Quantity);
    for (const QString &text : {u"TaxRate"_s, u"[TaxRate]"_s, u"zqXBT_TaxRate"_s})
        EXPECT_EQ(FT::GetFelgarBusinessFieldTypeFromStr(text, zqXBT_Undefined), zqXBT_TaxRate);
    EXPECT_EQ(quint8(FT::GetFelgarBusinessFieldTypeFromStr(u"ZQXBT_TaxRate"_s, zqXBT_Undefined)),
              NoEnumMember);
    EXPECT_EQ(FT::GetFelgarBusinessFieldTypeStr(zqXBT_MaterialNumber), u"MaterialNumber"_s);
    EXPECT_EQ(FT::GetFelgarDataFieldTypeStr(zqDT_Identifier_IBAN), u"Identifier_IBAN"_s);
    EXPECT_EQ(FT::GetFelgarDataFieldTypeFromStr(u"Identifier_IBAN"_s, zqDT_Undefined), zqDT_Identifier_IBAN);

    EXPECT_EQ(FT::GetFelgarSearchAlgorithmTypeStr(zqXSA_talvoPatternMatching), u"talvo_Pattern_Matching"_s);
    for (int i = 0; i <= zqXSA_FuzzyStringCompare; ++i) {
        const auto a = TzqFelgarSearchAlgorithm(i);
        // The fallback is itself a member, so a word that cannot be read shows up for every member
        // except zqXSA_RegularExpression.
        EXPECT_EQ(FT::GetFelgarSearchAlgorithmFromStr(FT::GetFelgarSearchAlgorithmTypeStr(a),
                                                      zqXSA_RegularExpression),
                  a);
    }
    for (int i = 0; i <= zqXXT_Keyword; ++i) {
        const auto x = TzqFelgarFelgarType(i);
        EXPECT_EQ(FT::GetFelgarFelgarTypeFromStr(FT::GetFelgarFelgarTypeStr(x), zqXXT_Complete), x);
    }
    for (int i = 0; i <= int(TzqFelgarClassifyMethod::zqXCM_Template); ++i) {
        const auto c = TzqFelgarClassifyMethod(i);
        EXPECT_EQ(FT::GetFelgarClassifyMethodFromStr(FT::GetFelgarClassifyMethodTypeStr(c),
                                                     TzqFelgarClassifyMethod::zqXCM_Bayes),
                  c);
    }
    EXPECT_EQ(FT::GetFelgarFieldScopeFromStr(u"position"_s, zqXFS_None), zqXFS_Position);
    EXPECT_EQ(FT::GetFelgarFieldTypeFromStr(u"Splitter"_s, zqXFT_Unknown), zqXFT_Splitter);
    EXPECT_EQ(FT::GetFelgarZoneAccuracyFromStr(u"loose"_s, TzqFelgarZoneAccuracy::zqXZA_Strict),
              TzqFelgarZoneAccuracy::zqXZA_Loose);
    EXPECT_EQ(FT::GetFelgarUnitsFromStr(u"dynamic"_s, zqXU_Unknown), zqXU_Dynamic);
    // "Pixel" is not among the stored words, so the fallback comes back.
    EXPECT_EQ(FT::GetFelgarUnitsFromStr(u"Pixel"_s, zqXU_Unknown), zqXU_Unknown);
    EXPECT_EQ(EnumToStr(zqFGR_Mandatory, false, false), "zqFGR_Mandatory");
}

TEST(ProjectModel, AssignCopiesFormsAndCompilerObjectsButNotTheDefinitionName)
{
    TzqFelgarProject source;
    source.Name = u"Invoices"_s;
    source.Id = TIdType("0123456789ABCDEF0123456789ABCDEF");
    TzqFelgarFormDefinition form;
    form.Name = u"Form A"_s;
    TzqFelgarField field;
    field.Name = u"Total"_s;
    form.Fields.append(field);
    form.Anchors.append(TzqFelgarFormAnchor{u"Invoice"_s, TRect{1, 2, 3, 4}});
    source.Forms.append(form);
    // Leaves 29 of the 30 built-in definitions. A new project starts with 30, so the count proves
    // that the target's own set was replaced.
    source.PageCompilerSettings().MergeDefinitions().Remove(u"DateMerge"_s);
    source.PageCompilerSettings().TableColumns().AddColumn(u"Amount"_s, zqMT_Number, true);

    TzqFelgarProject target;
    target.PageCompilerSettings().SetDefinition(QString());
    target.Assign(source);
    EXPECT_EQ(target.Name, u"Invoices"_s);
    EXPECT_EQ(target.Id, source.Id);
    // Stops the test here if no form was copied, since the next lines index into the list.
    ASSERT_EQ(target.Forms.size(), 1);
    EXPECT_EQ(target.Forms[0].Fields[0].Name, u"Total"_s);
    // The four numbers are left, top, right and bottom.
    EXPECT_EQ(target.Forms[0].Anchors[0].Zone.Right, 3);
    EXPECT_EQ(target.PageCompilerSettings().MergeDefinitions().Count(), 29);
    EXPECT_TRUE(target.PageCompilerSettings().TableColumns().ContainsKey(u"Amount"_s));

    TzqFelgarProjects projects;
    auto *p = new TzqFelgarProject;
    projects.Add(u"/Invoices"_s, p);
    // The list returns the very object it was given, not a copy. Keys start with a slash.
    EXPECT_EQ(projects.Project(u"/Invoices"_s), p);
}

} // namespace
} // namespace zq
