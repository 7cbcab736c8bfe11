/*
 * Gives a project its own page-compiler settings and copies one project into another. The
 * constructor creates the settings object, so the reference a project hands out is valid from the
 * start. Copying goes member by member and ends in the settings' own Assign, which fills the
 * existing object instead of sharing the pointer.
 */
#include "felgar/zqFelgarProject.h"

namespace zq {

TzqPageCompilerSettings::TzqPageCompilerSettings() = default;

void TzqPageCompilerSettings::SetDefinition(const QString &Value)
{
    m_definition = Value;
    // Both loads run on each call, even for an unchanged name; the table columns are left alone.
    m_lists.LoadFromHarn(Value);
    m_mergeDefinitions.LoadFromHarn(Value);
}

void TzqPageCompilerSettings::Assign(const TzqPageCompilerSettings &Source)
{
    if (&Source == this)
        return;
    m_lists.Assign(Source.m_lists);
    m_mergeDefinitions.Assign(Source.m_mergeDefinitions);
    m_tableColumns.Assign(Source.m_tableColumns);
}

TzqFelgarProject::TzqFelgarProject() : m_pageCompilerSettings(std::make_unique<TzqPageCompilerSettings>()) {}

void TzqFelgarProject::Assign(const TzqFelgarProject &Source)
{
    if (&Source == this)
        return;
    // Copied by hand: a member newly added to the class must be added here too, or copies silently
    // keep their old value.
    Name = Source.Name;
    Id = Source.Id;
    Active = Source.Active;
    Description = Source.Description;
    Notes = Source.Notes;
    ReadOnly = Source.ReadOnly;
    ClassifyActive = Source.ClassifyActive;
    OptimizeImages = Source.OptimizeImages;
    AutoRotateImages = Source.AutoRotateImages;
    HeaderFieldScheme = Source.HeaderFieldScheme;
    LanguageDetection = Source.LanguageDetection;
    LanguageDefault = Source.LanguageDefault;
    CalendarWeekDayDelta = Source.CalendarWeekDayDelta;
    Scripting = Source.Scripting;
    ExportSettings = Source.ExportSettings;
    ExternalProcessor = Source.ExternalProcessor;
    Recognition = Source.Recognition;
    FieldOutput = Source.FieldOutput;
    Barcode = Source.Barcode;
    VirtualSplitting = Source.VirtualSplitting;
    Template = Source.Template;
    Training = Source.Training;
    PDF = Source.PDF;
    Table = Source.Table;
    Forms = Source.Forms;
    Validation = Source.Validation;
    m_pageCompilerSettings->Assign(*Source.m_pageCompilerSettings);
}

} // namespace zq
