// Forms and fields of a project in memory, and zones in percent of the page to twips.

#include "felgar/zqFelgarTools.h"

#include "felgar/Logging.h"
#include "felgar/zqFelgarProject.h"
#include "system/zqFiles.h"
#include "text/zqStrings.h"

#include <cmath>

namespace zq {

namespace {

// Edits the forms and fields of a project in memory and converts zones given in percent of the
// page to twips. Forms and fields are found by exact name or by their position in the list; adding
// or setting one that does not exist creates it. Disabling only clears Active and removes nothing,
// so positions stay valid. The pointers from formOf and fieldOf point into the project's lists and
// must be fetched again after an append. CalculateDynamicZones fills the compiled zones from the
// entered ones, so it has to run again after zones or page size change.
TzqFelgarFormDefinition *formOf(TzqFelgarProject &project, const QString &name)
{
    for (TzqFelgarFormDefinition &f : project.Forms)
        if (f.Name == name)
            return &f;
    return nullptr;
}

// Finds disabled fields as well, which is how adding a field of the same name switches it on again
// instead of making a second one.
TzqFelgarField *fieldOf(TzqFelgarFormDefinition &form, const QString &name)
{
    for (TzqFelgarField &f : form.Fields)
        if (f.Name == name)
            return &f;
    return nullptr;
}

template <typename List> bool inRange(const List &list, qint32 index)
{
    // Refuses the -1 that the name lookups return for "not found", so their result can be passed
    // on unchecked.
    return index >= 0 && index < list.size();
}

double roundHalfEven(double v)
{
    // In the default rounding mode a half goes to the even neighbour: 2.5 becomes 2 and 3.5
    // becomes 4.
    return std::nearbyint(v);
}

} // namespace

// Returns the position in Project.Forms, which is what the methods with a FormId parameter expect,
// not the Id stored in the form.
qint32 TzqFelgarTools::GetFelgarFormDefinitionId(const QString &FormName,
                                                 const TzqFelgarProject &Project) const
{
    for (qsizetype i = 0; i < Project.Forms.size(); ++i)
        if (Project.Forms.at(i).Name == FormName)
            return qint32(i);
    return -1;
}

qint32 TzqFelgarTools::GetFelgarFieldDefinitionId(const QString &FormName, const QString &FieldName,
                                                  const TzqFelgarProject &Project, bool ActiveOnly) const
{
    const qint32 form = GetFelgarFormDefinitionId(FormName, Project);
    if (form < 0)
        return -1;
    const TzqFelgarFields &fields = Project.Forms.at(form).Fields;
    // With ActiveOnly a disabled field of that name does not end the search; a later active one is
    // still found. Whether the form itself is active is not looked at.
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (fields.at(i).Name == FieldName && (!ActiveOnly || fields.at(i).Active))
            return qint32(i);
    return -1;
}

// Adds a form or overwrites the one of that name. An existing form keeps its Id and its fields,
// while all the settings passed in replace the old ones and it becomes active again.
bool TzqFelgarTools::AddFelgarFormDefinition(const QString &FormName, const QString &Description,
                                             const QString &Parent, const QString &Script,
                                             const QString &BackgroundForm, bool DeleteEmptyPDFFrames,
                                             qint32 ImageQuality, TzqFelgarProject &Project)
{
    TzqFelgarFormDefinition *form = formOf(Project, FormName);
    if (!form) {
        Project.Forms.append(TzqFelgarFormDefinition{});
        // The pointer is taken after the append, since the list may move its elements when it
        // grows.
        form = &Project.Forms.last();
        form->Id = TzqStrings::CreateId();
    }
    form->Active = true;
    form->Name = FormName;
    form->Description = Description;
    form->ParentFormDefinition = Parent;
    form->Script = Script;
    form->BackgroundForm.FileName = BackgroundForm;
    form->BackgroundForm.DeleteEmptyPDFFrames = DeleteEmptyPDFFrames;
    form->BackgroundForm.ImageQuality = ImageQuality;
    // Cleared first, so that the data of an earlier background file does not stay behind when the
    // new one is absent or cannot be read.
    form->BackgroundForm.FormData.clear();
    // A file that does not exist is no error and leaves FormData empty; only one that exists but
    // cannot be read gives false. By then the form has already been added or changed.
    if (!BackgroundForm.isEmpty() && TzqFiles::FileExists(BackgroundForm) &&
        !TzqFiles::LoadFileToString(BackgroundForm, form->BackgroundForm.FormData)) {
        qCWarning(lcFelgar) << "background form not read:" << BackgroundForm;
        return false;
    }
    return true;
}

bool TzqFelgarTools::SetFelgarFormOptions(const QString &FormName, const TzqFelgarFormDefinition &Options,
                                          TzqFelgarProject &Project)
{
    TzqFelgarFormDefinition *form = formOf(Project, FormName);
    if (!form) {
        // The values passed here only serve to create the form; the options copied below replace
        // them, the image quality of 90 included.
        if (!AddFelgarFormDefinition(FormName, QString(), QString(), QString(), QString(), false, 90,
                                     Project))
            return false;
        form = formOf(Project, FormName);
    }
    // Takes over the Id from Options, even for a form just created with one of its own. The fields
    // in Options are not copied.
    form->Id = Options.Id;
    // Options.Name may differ from FormName, which renames the form; later calls must use the new
    // name.
    form->Name = Options.Name;
    form->Description = Options.Description;
    form->ParentFormDefinition = Options.ParentFormDefinition;
    form->Script = Options.Script;
    form->BackgroundForm = Options.BackgroundForm;
    // Set whatever Options.Active says: setting options switches a disabled form on.
    form->Active = true;
    return true;
}

bool TzqFelgarTools::ChangeFelgarFormName(qint32 FormId, const QString &NewFormName,
                                          TzqFelgarProject &Project)
{
    // FormId is the position in the list, as returned by GetFelgarFormDefinitionId.
    if (!inRange(Project.Forms, FormId))
        return false;
    Project.Forms[FormId].Name = NewFormName;
    return true;
}

bool TzqFelgarTools::AddFelgarFieldDefinition(const QString &FormName, const QString &FieldName,
                                              const QString &Description, TzqFelgarProject &Project)
{
    if (!formOf(Project, FormName) &&
        !AddFelgarFormDefinition(FormName, QString(), QString(), QString(), QString(), false, 90, Project))
        return false;
    // Looked up again because the form may have been created just above; at this point it exists
    // in either case.
    TzqFelgarFormDefinition &form = *formOf(Project, FormName);
    TzqFelgarField *field = fieldOf(form, FieldName);
    if (!field) {
        form.Fields.append(TzqFelgarField{});
        field = &form.Fields.last();
    }
    field->Active = true;
    field->Name = FieldName;
    field->Description = Description;
    return true;
}

// Reading a field that does not exist creates it, and its form if need be, which is why Project is
// not const. The result is a copy: changes to it reach the project only through
// SetFelgarFieldOptions.
TzqFelgarField TzqFelgarTools::GetFelgarFieldOptions(const QString &FormName, const QString &FieldName,
                                                     TzqFelgarProject &Project)
{
    TzqFelgarFormDefinition *form = formOf(Project, FormName);
    TzqFelgarField *field = form ? fieldOf(*form, FieldName) : nullptr;
    if (!field) {
        if (!AddFelgarFieldDefinition(FormName, FieldName, QString(), Project))
            return TzqFelgarField{};
        field = fieldOf(*formOf(Project, FormName), FieldName);
    }
    return *field;
}

bool TzqFelgarTools::SetFelgarFieldOptions(const QString &FormName, const QString &FieldName,
                                           const TzqFelgarField &Options, TzqFelgarProject &Project)
{
    TzqFelgarFormDefinition *form = formOf(Project, FormName);
    if (!form || !fieldOf(*form, FieldName)) {
        if (!AddFelgarFieldDefinition(FormName, FieldName, QString(), Project))
            return false;
        // The earlier pointer may be null, or out of date if a form was appended, so it is fetched
        // again.
        form = formOf(Project, FormName);
    }
    TzqFelgarField &f = *fieldOf(*form, FieldName);
    // A new name is a rename: the old one is what the next save removes. A rename not saved
    // yet keeps the name the store still has the field under.
    if (Options.Name != f.Name && f.BackupName.isEmpty())
        f.BackupName = f.Name;
    f.Active = true;
    // Set on every call, without checking whether any option differs from the present value.
    f.Changed = true;
    // Must come after the comparison above, which still needs the old name.
    f.Name = Options.Name;
    f.Description = Options.Description;
    f.FixedValue = Options.FixedValue;
    f.FieldType = Options.FieldType;
    f.DataFieldType = Options.DataFieldType;
    f.DataUserFieldType = Options.DataUserFieldType;
    f.BusinessFieldType = Options.BusinessFieldType;
    f.Scope = Options.Scope;
    f.ZoneType = Options.ZoneType;
    f.ZoneAccuracy = Options.ZoneAccuracy;
    // Copies the zone as entered; CompiledZoneArea keeps its former value until
    // CalculateDynamicZones runs.
    f.ZoneArea = Options.ZoneArea;
    f.ZonePage = Options.ZonePage;
    f.CoordinatesMode = Options.CoordinatesMode;
    f.Relevance = Options.Relevance;
    f.Keywords = Options.Keywords;
    f.KeywordAccuracy = Options.KeywordAccuracy;
    f.KeywordExclusions = Options.KeywordExclusions;
    f.SearchAlgorithm = Options.SearchAlgorithm;
    f.ExtractionType = Options.ExtractionType;
    f.ExtractionZone = Options.ExtractionZone;
    f.RelZoneAnchorPoint = Options.RelZoneAnchorPoint;
    f.ExtractRegEx = Options.ExtractRegEx;
    f.VerifyRegEx = Options.VerifyRegEx;
    f.Verifier = Options.Verifier;
    f.VerifierString = Options.VerifierString;
    f.TapSearchString = Options.TapSearchString;
    f.Charset = Options.Charset;
    f.ScriptName = Options.ScriptName;
    f.ClassifyMethod = Options.ClassifyMethod;
    f.ClassifyAccuracy = Options.ClassifyAccuracy;
    f.SplitEvent = Options.SplitEvent;
    f.TrainingRelevance = Options.TrainingRelevance;
    // Like Active and Changed this is fixed here and not copied from Options: a field with options
    // set on it counts as the form's own.
    f.IsInherited = false;
    return true;
}

bool TzqFelgarTools::ChangeFelgarFieldName(qint32 FormId, qint32 FieldId, const QString &NewFieldName,
                                           TzqFelgarProject &Project)
{
    // The form is checked first, as the second test already uses FormId as an index into the list.
    if (!inRange(Project.Forms, FormId) || !inRange(Project.Forms[FormId].Fields, FieldId))
        return false;
    TzqFelgarField &f = Project.Forms[FormId].Fields[FieldId];
    f.BackupName = f.Name;
    f.Name = NewFieldName;
    return true;
}

bool TzqFelgarTools::DisableFelgarFormDefinition(const QString &FormName, TzqFelgarProject &Project)
{
    TzqFelgarFormDefinition *form = formOf(Project, FormName);
    if (!form)
        return false;
    // The form stays in the list with its fields, so the positions of the forms behind it do not
    // shift. AddFelgarFormDefinition with the same name makes it active again.
    form->Active = false;
    return true;
}

bool TzqFelgarTools::DisableFelgarFormDefinition(qint32 FormId, TzqFelgarProject &Project)
{
    if (!inRange(Project.Forms, FormId))
        return false;
    Project.Forms[FormId].Active = false;
    return true;
}

bool TzqFelgarTools::DisableFelgarFieldDefinition(const QString &FormName, const QString &FieldName,
                                                  TzqFelgarProject &Project)
{
    TzqFelgarFormDefinition *form = formOf(Project, FormName);
    // A missing form and a missing field both end as a null pointer here and give false; unlike
    // the setters, this method creates nothing.
    TzqFelgarField *field = form ? fieldOf(*form, FieldName) : nullptr;
    if (!field)
        return false;
    field->Active = false;
    return true;
}

bool TzqFelgarTools::DisableFelgarFieldDefinition(qint32 FormId, qint32 FieldId, TzqFelgarProject &Project)
{
    if (!inRange(Project.Forms, FormId) || !inRange(Project.Forms[FormId].Fields, FieldId))
        return false;
    Project.Forms[FormId].Fields[FieldId].Active = false;
    return true;
}

// Takes percentages from 0 to 100 of the page size: 12.5 percent of a width of 12000 twips gives
// 1500.
TRelRect TzqFelgarTools::DynamicToTwips(const TRelRect &Rect, qint32 TwipsWidth, qint32 TwipsHeight)
{
    TRelRect r;
    r.Left = roundHalfEven(TwipsWidth * (Rect.Left / 100));
    r.Top = roundHalfEven(TwipsHeight * (Rect.Top / 100));
    r.Width = roundHalfEven(TwipsWidth * (Rect.Width / 100));
    r.Height = roundHalfEven(TwipsHeight * (Rect.Height / 100));
    // Right and Bottom are built from the rounded values, not from Rect, so that they always agree
    // with Width and Height. At a page width of 1000, Left 10.04 and Width 20.04 give 100 and 200,
    // so Right is 300; rounding 30.08 percent directly would give 301.
    r.Right = r.Left + r.Width;
    r.Bottom = r.Top + r.Height;
    return r;
}

// Rounds just like the rectangle version, so a point and a zone corner at the same percentages
// fall on the same twips.
TFloatPoint TzqFelgarTools::DynamicToTwips(const TFloatPoint &Point, qint32 TwipsWidth, qint32 TwipsHeight)
{
    return TFloatPoint{roundHalfEven(TwipsWidth * (Point.Left / 100)),
                       roundHalfEven(TwipsHeight * (Point.Top / 100))};
}

bool TzqFelgarTools::CalculateDynamicZones(TzqFelgarProject &Project, const TzqFelgarPages &Pages) const
{
    // Without a page there is no size to convert with; the compiled zones keep the values they
    // had.
    if (Pages.isEmpty())
        return false;
    // Percentages of the first page, whatever page a field names: the document's pages are
    // taken to share its size.
    const TzqFelgarPage &page = Pages.first();
    for (TzqFelgarFormDefinition &form : Project.Forms) {
        for (TzqFelgarField &f : form.Fields) {
            // Fields already in twips are copied unchanged, so code that reads the compiled zones
            // need not ask for the mode.
            if (f.CoordinatesMode != TzqFelgarCoordinatesMode::zqXCM_Dynamic) {
                f.CompiledZoneArea = f.ZoneArea;
                f.CompiledExtractionZone = f.ExtractionZone;
                f.CompiledRelZoneAnchorPoint = f.RelZoneAnchorPoint;
                continue;
            }
            // The entered percentages are not overwritten. Another run, for a document of a
            // different page size, starts from them and not from converted values.
            f.CompiledZoneArea = DynamicToTwips(f.ZoneArea, page.PageWidth, page.PageHeight);
            f.CompiledExtractionZone = DynamicToTwips(f.ExtractionZone, page.PageWidth, page.PageHeight);
            f.CompiledRelZoneAnchorPoint =
                DynamicToTwips(f.RelZoneAnchorPoint, page.PageWidth, page.PageHeight);
        }
    }
    return true;
}

} // namespace zq
