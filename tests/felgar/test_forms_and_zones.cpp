/*
 * Checks how TzqFelgarTools maintains the forms and fields of a project and converts zones from
 * percent of the page to twips. Forms and fields are addressed by name or by index into their
 * lists. The add calls create what is missing and update what exists, and disabling clears Active
 * but leaves the entry in place, so indexes stay valid. CalculateDynamicZones reads ZoneArea and
 * writes CompiledZoneArea.
 */
#include "felgar/zqFelgarTools.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {
namespace {

TEST(FormsAndFields, AddFindChangeAndDisable)
{
    TzqFelgarTools tools;
    TzqFelgarProject p;
    // Asking for the options of an unknown field is not a pure read: on this empty project it
    // creates both the form and the field, with default values.
    const TzqFelgarField f = tools.GetFelgarFieldOptions(u"Invoice"_s, u"Total"_s, p);
    EXPECT_TRUE(f.Active);
    EXPECT_EQ(f.Name, u"Total"_s);
    EXPECT_EQ(f.CoordinatesMode, TzqFelgarCoordinatesMode::zqXCM_Twips);
    ASSERT_EQ(p.Forms.size(), 1);
    EXPECT_EQ(p.Forms[0].BackgroundForm.ImageQuality, 90);
    EXPECT_EQ(p.Forms[0].Id.size(), 32);

    ASSERT_TRUE(tools.AddFelgarFormDefinition(u"INVOICE"_s, u"upper"_s, u""_s, u""_s, u""_s, false, 80, p));
    EXPECT_EQ(p.Forms.size(), 2); // names compare exactly
    // The "definition id" is the index in p.Forms, or -1 when nothing matches. It is not the
    // 32-character Id of the form.
    EXPECT_EQ(tools.GetFelgarFormDefinitionId(u"INVOICE"_s, p), 1);
    EXPECT_EQ(tools.GetFelgarFormDefinitionId(u"invoice"_s, p), -1);

    ASSERT_TRUE(tools.DisableFelgarFieldDefinition(u"Invoice"_s, u"Total"_s, p));
    // The last argument restricts the search to active fields, so the disabled one is found at
    // index 0 only when it is false.
    EXPECT_EQ(tools.GetFelgarFieldDefinitionId(u"Invoice"_s, u"Total"_s, p, true), -1);
    EXPECT_EQ(tools.GetFelgarFieldDefinitionId(u"Invoice"_s, u"Total"_s, p, false), 0);
    EXPECT_EQ(tools.GetFelgarFieldDefinitionId(u"Nope"_s, u"Total"_s, p, false), -1);
    // Adding a field under the name of a disabled one revives that entry: the description is
    // replaced, but members the call does not take, such as Keywords, keep their values.
    p.Forms[0].Fields[0].Keywords = u"kept"_s;
    ASSERT_TRUE(tools.AddFelgarFieldDefinition(u"Invoice"_s, u"Total"_s, u"again"_s, p));
    EXPECT_TRUE(p.Forms[0].Fields[0].Active);
    EXPECT_EQ(p.Forms[0].Fields[0].Description, u"again"_s);
    EXPECT_EQ(p.Forms[0].Fields[0].Keywords, u"kept"_s);

    // BackupName follows the latest rename: after Total, Sum, Amount it holds "Sum", not the first
    // name. Renaming this way does not set Changed.
    ASSERT_TRUE(tools.ChangeFelgarFieldName(0, 0, u"Sum"_s, p));
    ASSERT_TRUE(tools.ChangeFelgarFieldName(0, 0, u"Amount"_s, p));
    EXPECT_EQ(p.Forms[0].Fields[0].BackupName, u"Sum"_s);
    EXPECT_FALSE(p.Forms[0].Fields[0].Changed);
    ASSERT_TRUE(tools.ChangeFelgarFormName(0, u"Bill"_s, p));
    EXPECT_EQ(p.Forms[0].Name, u"Bill"_s);

    // Indexes outside their lists are refused, whichever operation.
    for (qint32 bad : {-1, 2, 99}) {
        // There are two forms and one field here, so 2 is the first index past the form list.
        EXPECT_FALSE(tools.DisableFelgarFormDefinition(bad, p)) << bad;
        EXPECT_FALSE(tools.ChangeFelgarFormName(bad, u"x"_s, p)) << bad;
        EXPECT_FALSE(tools.ChangeFelgarFieldName(0, bad, u"x"_s, p)) << bad;
        EXPECT_FALSE(tools.ChangeFelgarFieldName(bad, 0, u"x"_s, p)) << bad;
        EXPECT_FALSE(tools.DisableFelgarFieldDefinition(0, bad, p)) << bad;
    }
    // The overloads that take names return false for an unknown name and, unlike the add calls,
    // create nothing.
    EXPECT_FALSE(tools.DisableFelgarFormDefinition(u"Nope"_s, p));
    EXPECT_FALSE(tools.DisableFelgarFieldDefinition(u"Bill"_s, u"Nope"_s, p));
    ASSERT_TRUE(tools.DisableFelgarFormDefinition(1, p));
    EXPECT_FALSE(p.Forms[1].Active);
}

TEST(FormsAndFields, OptionsOfFieldsAndForms)
{
    TzqFelgarTools tools;
    TzqFelgarProject p;
    ASSERT_TRUE(tools.AddFelgarFieldDefinition(u"F"_s, u"Old"_s, u""_s, p));
    // Two members are preset to show how setting options treats them: IsInherited is reset,
    // because the field now has values of its own, while ExternalField is left alone.
    p.Forms[0].Fields[0].IsInherited = true;
    p.Forms[0].Fields[0].ExternalField = u"scheme"_s;
    TzqFelgarField options;
    options.Name = u"New"_s;
    options.Keywords = u"Total"_s;
    options.ZoneArea = TRelRect{1, 2, 3, 4, 2, 2};
    options.SplitEvent = zqXSE_OnFind;
    options.ExternalField = u"ignored"_s;
    ASSERT_TRUE(tools.SetFelgarFieldOptions(u"F"_s, u"Old"_s, options, p));
    // A reference into the list, taken after the call and last used before the project is changed
    // again.
    const TzqFelgarField &f = p.Forms[0].Fields[0];
    EXPECT_EQ(f.Name, u"New"_s);
    EXPECT_EQ(f.BackupName, u"Old"_s); // renamed through its options: the next save removes "Old"
    EXPECT_TRUE(f.Active && f.Changed);
    EXPECT_FALSE(f.IsInherited);
    EXPECT_EQ(f.Keywords, u"Total"_s);
    EXPECT_EQ(f.ZoneArea.Right, 3);
    EXPECT_EQ(f.SplitEvent, zqXSE_OnFind);
    EXPECT_EQ(f.ExternalField, u"scheme"_s); // scheme members are not options

    test::TempDir dir;
    const QString background = dir.write(u"form.pdf"_s, "%PDF-1.4");
    // The form exists already, so this updates it: the background file is read into FormData and
    // the field list is untouched.
    ASSERT_TRUE(tools.AddFelgarFormDefinition(u"F"_s, u"d"_s, u"P"_s, u"s"_s, background, true, 70, p));
    EXPECT_EQ(p.Forms[0].BackgroundForm.FormData, QByteArray("%PDF-1.4"));
    EXPECT_EQ(p.Forms[0].Fields.size(), 1);
    // A background file that cannot be found is no error: the call succeeds and stores the file
    // name, but the data of the previous background is dropped.
    ASSERT_TRUE(
        tools.AddFelgarFormDefinition(u"F"_s, u"d"_s, u"P"_s, u"s"_s, dir.file(u"gone.pdf"_s), true, 70, p));
    EXPECT_TRUE(p.Forms[0].BackgroundForm.FormData.isEmpty());
    EXPECT_EQ(p.Forms[0].BackgroundForm.FileName, dir.file(u"gone.pdf"_s));

    TzqFelgarFormDefinition formOptions;
    formOptions.Name = u"G"_s;
    formOptions.Description = u"copied"_s;
    formOptions.Fields.append(TzqFelgarField{});
    // The form is looked up by its current name, "F", and takes the new one from the options.
    ASSERT_TRUE(tools.SetFelgarFormOptions(u"F"_s, formOptions, p));
    EXPECT_EQ(p.Forms[0].Name, u"G"_s);
    EXPECT_EQ(p.Forms[0].Description, u"copied"_s);
    EXPECT_EQ(p.Forms[0].Fields.size(), 1); // fields stay
}

TEST(DynamicZones, PercentOfThePageToTwips)
{
    struct Case
    {
        TRelRect zone;
        qint32 width, height;
        TRelRect expected;
    };
    // In the first case Left is 10% of 12240 = 1224 and Width is 50% = 6120, so Right is 7344. Top
    // is 20% of 15840 = 3168 and Height is 5% = 792, so Bottom is 3960. Results are whole twips,
    // with halves rounded to the even neighbour. A page without a size gives an all-zero zone.
    const Case cases[] = {
        {{10, 20, 0, 0, 50, 5}, 12240, 15840, {1224, 3168, 7344, 3960, 6120, 792}},
        {{10, 20, 999, -5, 50, 5},
         12240,
         15840,
         {1224, 3168, 7344, 3960, 6120, 792}},            // Right and Bottom unused
        {{50, 0, 0, 0, 0, 0}, 1, 1, {0, 0, 0, 0, 0, 0}},  // 0.5 to even
        {{150, 0, 0, 0, 0, 0}, 1, 1, {2, 0, 2, 0, 0, 0}}, // 1.5 to even
        {{10, 20, 0, 0, 50, 5}, 0, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        const TRelRect r = TzqFelgarTools::DynamicToTwips(c.zone, c.width, c.height);
        EXPECT_EQ(r.Left, c.expected.Left);
        EXPECT_EQ(r.Top, c.expected.Top);
        EXPECT_EQ(r.Right, c.expected.Right);
        EXPECT_EQ(r.Bottom, c.expected.Bottom);
        EXPECT_EQ(r.Width, c.expected.Width);
        EXPECT_EQ(r.Height, c.expected.Height);
    }
    const TFloatPoint point = TzqFelgarTools::DynamicToTwips(TFloatPoint{25, 50}, 1000, 2001);
    EXPECT_EQ(point.Left, 250);
    EXPECT_EQ(point.Top, 1000); // 1000.5 to even
}

TEST(DynamicZones, EveryFieldByTheFirstPage)
{
    TzqFelgarTools tools;
    TzqFelgarProject p;
    ASSERT_TRUE(tools.AddFelgarFieldDefinition(u"F"_s, u"First"_s, u""_s, p));
    ASSERT_TRUE(tools.AddFelgarFieldDefinition(u"F"_s, u"Second"_s, u""_s, p));
    ASSERT_TRUE(tools.AddFelgarFieldDefinition(u"F"_s, u"Twips"_s, u""_s, p));
    ASSERT_TRUE(tools.AddFelgarFieldDefinition(u"F"_s, u"Beyond"_s, u""_s, p));
    for (TzqFelgarField &f : p.Forms[0].Fields) {
        // Each field starts with the same zone in percent. The -1 is a marker that no conversion
        // here produces, so it shows whether CompiledZoneArea was written.
        f.CoordinatesMode = TzqFelgarCoordinatesMode::zqXCM_Dynamic;
        f.ZoneArea = TRelRect{10, 10, 0, 0, 10, 10};
        f.CompiledZoneArea.Left = -1;
    }
    p.Forms[0].Fields[1].ZonePage = 2;
    p.Forms[0].Fields[2].CoordinatesMode = TzqFelgarCoordinatesMode::zqXCM_Twips;
    // Right is 70 although Left plus Width is 6, so a recalculated value would differ from a
    // copied one.
    p.Forms[0].Fields[2].ZoneArea = TRelRect{5, 6, 70, 80, 1, 1};
    p.Forms[0].Fields[3].ZonePage = 7;

    // Without pages there is no size to convert by: the call returns false and leaves the compiled
    // zones as they were.
    EXPECT_FALSE(tools.CalculateDynamicZones(p, {}));
    EXPECT_EQ(p.Forms[0].Fields[0].CompiledZoneArea.Left, -1);

    TzqFelgarPages pages(2);
    pages[0].PageWidth = 1000;
    pages[0].PageHeight = 2000;
    pages[1].PageWidth = 3000;
    pages[1].PageHeight = 4000;
    ASSERT_TRUE(tools.CalculateDynamicZones(p, pages));
    EXPECT_EQ(p.Forms[0].Fields[0].CompiledZoneArea.Left, 100);
    // 10% of the first page's width of 1000 is 100; the second page's 3000 would give 300. Bottom
    // is 10% + 10% of 2000 = 400, not 800.
    EXPECT_EQ(p.Forms[0].Fields[1].CompiledZoneArea.Left, 100); // on page 2, sized by the first
    EXPECT_EQ(p.Forms[0].Fields[1].CompiledZoneArea.Bottom, 400);
    EXPECT_EQ(p.Forms[0].Fields[2].CompiledZoneArea.Right, 70); // twips: copied as stored
    EXPECT_EQ(p.Forms[0].Fields[3].CompiledZoneArea.Left, 100); // a page the document lacks
}

} // namespace
} // namespace zq
