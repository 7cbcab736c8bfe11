// Extraction projects in the configuration store.

#include "felgar/zqFelgarTools.h"

#include "felgar/Logging.h"
#include "felgar/zqFelgarProject.h"
#include "felgar/zqFelgarTools_p.h"
#include "platform/rtl/ExceptionText.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StrUtils.h"
#include "queue/zqQueueManager.h"
#include "services/zqConfigManager.h"
#include "services/zqConsoleTools.h"
#include "system/zqBase64.h"
#include "text/zqStrings.h"
#include "text/zqTypes.h"

#include <QtCore/QSet>

using namespace zq::rtl;

namespace zq {

using namespace zqfelgar_detail;

namespace {

// Keys are built by joining strings, so the slashes matter. The projects root ends with one and
// takes a bare name. The roots of schemes and resources have none, because the scheme or node key
// joined to them brings its own leading slash.
const QString kProjectsRoot = QStringLiteral("/talvo/Software/talvo Felgar/Projects/");
const QString kFieldSchemes = QStringLiteral("/talvo/Schemes/Fields");
const QString kMappingSchemes = QStringLiteral("/talvo/Schemes/Mappings");
const QString kCharMappings = QStringLiteral("/talvo/Software/Basics/Data/CharMappings");
const QString kResources = QStringLiteral("/talvo/Resources");
const QString kConfigTable = QStringLiteral("zq_configuration");

// Names become node keys: an empty one or one with "/" would name another node.
bool isNodeName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/');
}

// An empty key is passed through, because the readers below take an empty scheme to mean that none
// is set.
QString visibleKey(const QString &key)
{
    return key.isEmpty() ? QString() : TzqConfigManager::Convert2VisKey(key);
}

// The values of one node, looked up by name without regard to case.
class NodeValues
{
public:
    // Holds the store by reference, so the store must outlive this object. The getters look in
    // what the last read brought and do not go back to the store for a missing value.
    explicit NodeValues(TzqConfigManager &store) : m_store(store) {}

    // False when the store cannot read them; a missing node has no values, and is made with
    // Create.
    bool read(const QString &key, bool create = false)
    {
        return m_store.GetNodeProperties(key, m_values, true, false, create);
    }
    const TProperties &all() const { return m_values; }
    // Tells a missing value from one stored as empty, which the getters with a fallback cannot do.
    bool has(const char *name) const
    {
        return TzqConfigManager::GetPropertyIdByName(QString::fromLatin1(name), m_values) >= 0;
    }
    // The typed getters below wrap their fallback in a Variant and convert the result, so a
    // fallback passes through the same conversion as a stored value.
    Variant value(const char *name, const Variant &fallback)
    {
        return m_store.GetPropertyValueByName(QString::fromLatin1(name), fallback, m_values, false);
    }
    QString text(const char *name, const QString &fallback = QString())
    {
        return value(name, Variant(fallback)).toString();
    }
    bool flag(const char *name, bool fallback)
    {
        return TzqTypes::VarToBoolean(value(name, Variant(fallback)));
    }
    qint32 integer(const char *name, qint32 fallback)
    {
        return TzqTypes::VarToInteger(value(name, Variant(fallback)));
    }
    double real(const char *name, double fallback)
    {
        return TzqTypes::VarToFloat(value(name, Variant(fallback)));
    }
    // Reverses Writer::binary: the value is stored as Base64 text. A missing value reads as empty
    // text and so as no bytes.
    QByteArray binary(const char *name) { return TzqBase64::Base64ToStr(UnicodeToAnsi(text(name))); }

private:
    TzqConfigManager &m_store;
    TProperties m_values;
};

// Every write is checked: a refused one ends the save with what it was.
class Writer
{
public:
    // Writes go to the store one at a time, and this class does not take back those made before a
    // refusal. The exception it throws is caught in SaveProject.
    explicit Writer(TzqConfigManager &store) : m_store(store) {}

    void set(const QString &key, const char *name, const Variant &value)
    {
        if (!m_store.SetConfigValue(key, QString::fromLatin1(name), value))
            refused(QStringLiteral("write ") + QString::fromLatin1(name) + QStringLiteral(" of ") + key);
    }
    void text(const QString &key, const char *name, const QString &value) { set(key, name, Variant(value)); }
    // Stores the bytes as Base64 text marked with the type BINARY: the bytes "abc" become the text
    // "YWJj". NodeValues::binary expects this form.
    void binary(const QString &key, const char *name, const QByteArray &bytes)
    {
        if (!m_store.SetConfigValue(key, QString::fromLatin1(name),
                                    Variant(AnsiToUnicode(TzqBase64::StrToBase64(bytes, false))),
                                    TDataTypeStr("BINARY")))
            refused(QStringLiteral("write ") + QString::fromLatin1(name) + QStringLiteral(" of ") + key);
    }
    // A node that does not exist counts as removed, so callers can use this for forms, fields and
    // anchors that were not saved before.
    void removeTree(const QString &key)
    {
        if (m_store.NodeExists(key, false) && !m_store.DeleteConfigTree(key))
            refused(QStringLiteral("delete ") + key);
    }
    // The key is the full path, the new name just its last part. A missing node is passed over: a
    // form renamed before its first save is then simply written under its new name.
    void rename(const QString &key, const QString &newName)
    {
        if (m_store.NodeExists(key, false) && !m_store.RenameKey(key, newName))
            refused(QStringLiteral("rename ") + key + QStringLiteral(" to ") + newName);
    }

private:
    [[noreturn]] static void refused(const QString &what)
    {
        throw Exception(QStringLiteral("the store refused to ") + what);
    }

    TzqConfigManager &m_store;
};

// Compares without regard to case; an empty or unknown type gives text.
TzqFieldDataType editBoxType(const QString &enhanced)
{
    const QString e = UpperCaseStr(enhanced);
    if (e == QLatin1String("CURRENCY"))
        return zqFDT_Currency;
    if (e == QLatin1String("FLOAT"))
        return zqFDT_Float;
    if (e == QLatin1String("DATE"))
        return zqFDT_Date;
    if (e == QLatin1String("BOOLEAN"))
        return zqFDT_Boolean;
    return zqFDT_Text;
}

// The values of a scheme field that header fields of forms and table fields share.
void readSchemeField(NodeValues &v, TzqFelgarField &f, bool table)
{
    f.ExternalField = v.text("ExternalField");
    f.Mandatory = v.flag("Mandatory", false);
    f.MinLength = v.integer("MinLength", 0);
    f.MaxLength = v.integer("MaxLength", 0);
    f.Numeric = v.flag("Numeric", false);
    f.SimpleFormat = v.text("SimpleFormat");
    f.ExtCharset = v.text("Charset");
    // The stored number is cast without a range check. The callers' switches send a number that
    // has no case of its own to text.
    f.SchemeFieldType = TzqSchemeFieldType(v.integer("FieldType", 0));
    f.QuoteWarn = v.real("QuoteWarn", 0);
    // Fields of forms get these two texts trimmed, table fields keep them as stored.
    // linkSchemeField then tests them for emptiness, so for a form field blanks alone count as no
    // text.
    f.BoolTrue = table ? v.text("CheckBoxTrue") : Trim(v.text("CheckBoxTrue"));
    f.BoolFalse = table ? v.text("CheckBoxFalse") : Trim(v.text("CheckBoxFalse"));
    f.Trainable = v.flag("Trainable", false);
    // These members apply to fields of forms; for a table field they keep the values they had.
    if (!table) {
        f.SendToExtCompiler = v.flag("SendToExtFelgarCompiler", false);
        f.TrainingKeyField = v.flag("TrainingKeyField", false);
        f.DefaultValue = v.text("Value");
        // Missing decimals give 4 and larger numbers are cut to 6, so a stored 8 becomes 6.
        f.Decimals = std::min(v.integer("Decimals", 4), 6);
    }
}

QString newId()
{
    return TzqStrings::CreateId().toString();
}

// One load: the store with errors raised as exceptions, and the project being filled.
class ProjectLoader
{
public:
    // Keeps references to the tools and the project, which must both outlive the loader. The
    // project is filled in place, so a load that fails leaves it partly filled.
    ProjectLoader(TzqFelgarTools &tools, TzqFelgarProject &project, bool designMode)
        : m_tools(tools), m_project(project), m_designMode(designMode),
          m_store(false, QString(), kConfigTable)
    {
        m_store.CacheEnabled = true;
        m_store.RaiseExceptions = true;
    }

    // Lets LoadProject add the store's own message to its error text after a failed load.
    TzqConfigManager &store() { return m_store; }
    void load(const QString &name, bool loadTemplate, bool baseConfigOnly);

private:
    void readProjectValues(NodeValues &v);
    void readProcessors(NodeValues &v);
    void readBarcodeOptions(NodeValues &v);
    void readCharMappings();
    void readFieldMappings();
    void readSubjectFields();
    void readTable();
    void loadForm(const QString &formKey, const QString &formName, TzqFelgarFormDefinition &form,
                  bool inherited, QStringList &visited);
    void readField(NodeValues &v, TzqFelgarField &f);
    void linkSchemeField(TzqFelgarField &f);
    QString resolveResource(const QString &text);
    void loadResources();
    void writeId(const QString &key, const QString &id);

    TzqFelgarTools &m_tools;
    TzqFelgarProject &m_project;
    // When set, keywords keep their "<Resource>" reference as text instead of the content it
    // stands for.
    bool m_designMode;
    TzqConfigManager m_store;
    // Set first thing in load and ending with "/". loadForm builds the keys of parent forms from
    // it.
    QString m_projectKey;
};

// The order of the steps matters. readProjectValues sets the scheme names that the later readers
// test. readTable has to come before the forms, because loadForm copies the table header and
// readField looks up the columns it added.
void ProjectLoader::load(const QString &name, bool loadTemplate, bool baseConfigOnly)
{
    m_projectKey = kProjectsRoot + name + u'/';
    NodeValues v(m_store);
    // With Create a project node that does not exist is made, so loading an unknown name yields a
    // project of fallback values instead of an error.
    if (!v.read(m_projectKey, true))
        throw Exception(QStringLiteral("loading project properties failed"));
    // The readers below append to these lists, or return early when no scheme is set. Without the
    // clearing, loading into a used project would keep or double its old entries.
    m_project.ExportSettings.SubjectFields.clear();
    m_project.Scripting.Resources.clear();
    m_project.ExternalProcessor.FieldMappings.clear();
    m_project.Forms.clear();
    m_project.Table.Fields.clear();
    m_project.Table.Header.clear();
    readProjectValues(v);
    readProcessors(v);
    m_project.Training.Available = v.flag("TrainingAvailable", false);
    m_project.Training.Apply = v.flag("TrainingApply", true);
    // The fallback in readProjectValues serves a missing value; this covers a separator that is
    // stored but empty.
    if (m_project.VirtualSplitting.Separator.isEmpty())
        m_project.VirtualSplitting.Separator = QStringLiteral("|");
    // An id made for a project that had none becomes its own: learning folders are named by it.
    writeId(m_projectKey, m_project.Id.toString());
    readBarcodeOptions(v);
    // Anything but the two known words, a missing value included, means all fields.
    m_project.FieldOutput = [&] {
        const QString output = UpperCaseStr(v.text("FieldOutput"));
        if (output == QLatin1String("EXTERNAL"))
            return zqXFO_External;
        if (output == QLatin1String("MIXED"))
            return zqXFO_Mixed;
        return zqXFO_All;
    }();
    readCharMappings();
    readFieldMappings();
    readSubjectFields();
    readTable();

    TConfigNodes forms;
    if (!m_store.GetChildNodes(m_projectKey + QStringLiteral("Forms"), forms, true))
        throw Exception(QStringLiteral("loading project forms failed"));
    // Sized before the loop, so that the reference each loadForm call gets, and passes on through
    // its recursion, stays valid.
    m_project.Forms.resize(forms.size());
    for (qsizetype i = 0; i < forms.size(); ++i) {
        // Node names are stored encoded. The check comes after decoding because the decoded name
        // is what goes into the key.
        const QString formName = TzqConfigManager::DecodeKeyPart(forms[i].Name);
        if (!isNodeName(formName))
            throw Exception(QStringLiteral("invalid form name ") + formName);
        // A fresh list for each form: several forms may share a parent, and only a loop within one
        // chain is to be refused.
        QStringList visited;
        loadForm(m_projectKey + QStringLiteral("Forms/") + formName + u'/', formName, m_project.Forms[i],
                 false, visited);
    }

    if (!baseConfigOnly) {
        // The template is emptied even when it is not to be loaded, so that one from an earlier
        // load does not stay with this project.
        m_project.Template = TzqFelgarTemplate{};
        NodeValues t(m_store);
        if (loadTemplate && t.read(m_projectKey + QStringLiteral("Template"))) {
            m_project.Template.FileName = t.text("FileName");
            m_project.Template.RAWData = t.binary("RAWData");
            m_project.Template.XMLData = t.binary("XMLData");
            m_project.Template.CompilerData = t.binary("CompilerData");
            m_project.Template.ViewData = t.binary("ViewData");
        }
        loadResources();
        if (m_tools.ConsoleTools)
            m_tools.ConsoleTools->Log(
                zqLog_Info, QStringLiteral("project ") + name + QStringLiteral(" successfully loaded"),
                QStringLiteral("localhost"));
    }
}

void ProjectLoader::readProjectValues(NodeValues &v)
{
    TzqFelgarProject &p = m_project;
    // LoadProjects reads the same value on its own before it loads a project, to skip inactive
    // ones.
    p.Active = v.flag("Active", true);
    // A project marked read-only can be loaded as usual, but SaveProject answers false for it and
    // SaveProjects passes it over.
    p.ReadOnly = v.flag("ReadOnly", false);
    p.ClassifyActive = v.flag("Classify_Active", true);
    // The new id is made on each call, since arguments are evaluated first, and dropped when one
    // is stored. load then writes the id in use back to the store.
    p.Id = TIdType(v.text("Id", newId()));
    p.Name = v.text("Name");
    p.Description = v.text("Description");
    p.Notes = v.text("Notes");
    p.OptimizeImages = v.flag("OptimizeImage", false);
    p.AutoRotateImages = v.flag("AutoRotateImages", false);
    p.LanguageDetection = v.flag("LanguageDetection", true);
    p.LanguageDefault = v.text("LanguageDefault", QStringLiteral("DE"));
    p.CalendarWeekDayDelta = v.integer("CalendarWeekDayDelta", 0);
    // This key, like those of the mapping scheme, table scheme and resource node below, is
    // converted to the visible form once here, so later code can append it directly to its root.
    p.HeaderFieldScheme = visibleKey(v.text("FieldScheme"));
    p.PDF.RenderQuality = v.integer("PDFRenderQuality", 300);
    p.PDF.AsImages = v.flag("PDFAsImages", false);
    p.PDF.AsImagesAuto = v.flag("PDFAsImagesAuto", false);
    p.PDF.AutoRotate = v.flag("PDFAutoRotate", true);
    p.PDF.HybridRecognition = v.flag("HybridRecognition", false);
    p.ExternalProcessor.ProcessorPath = v.text("ExternalProcessor");
    p.ExternalProcessor.ProjectId = v.text("ExternalProjectId");
    p.ExternalProcessor.FieldMapping = visibleKey(v.text("ExternalFieldMappingScheme"));
    p.Recognition.DisableExtraction = v.flag("DisableExtraction", false);
    p.Recognition.AlternativeCompiler = v.text("AlternativeCompiler");
    p.Recognition.AdvObjectCompiling = v.flag("AdvObjectCompiling", true);
    p.Recognition.RemoveStopWords = v.flag("RemoveStopWordObjects", false);
    p.Recognition.BlockRecognition = v.flag("BlockRecognition", true);
    p.Recognition.GenerateBlockText = v.flag("GenerateBlockText", false);
    p.Recognition.CharMapping = v.text("CharMapping");
    p.Recognition.PageLimit = v.integer("RecoPageLimit", 0);
    p.Recognition.MaxAlternativeValues = v.integer("MaxAlternativeValues", 20);
    p.Recognition.TesseractFastMode = v.flag("TesseractFastMode", false);
    p.Recognition.FreeOcrApiKey = v.text("FreeOcrApiKey");
    p.Recognition.FreeOcrApiEndPoint = v.text("FreeOcrApiEndPoint");
    p.Barcode.Active = v.flag("BarcodeRecognition", true);
    p.Barcode.SeparatorText = v.text("BarcodeSeparator");
    p.Barcode.DeleteSeparatorPage = v.flag("DeleteSeparatorPage", true);
    p.Table.Scheme = visibleKey(v.text("TableFieldScheme"));
    p.VirtualSplitting.Active = v.flag("VirtualSplitting", false);
    p.VirtualSplitting.Separator = v.text("VirtualSplitSeparator", QStringLiteral("|"));
    p.ExportSettings.UseQueueProperties = v.flag("UseQueueProperties", false);
    p.ExportSettings.Priority = v.integer("ExportPriority", 0);
    p.ExportSettings.ExportService = v.text("ExportService");
    p.ExportSettings.ExportScheme = v.text("ExportScheme");
    p.ExportSettings.Destination = v.text("ExportDestination");
    p.ExportSettings.Subject = v.text("ExportSubject");
    p.ExportSettings.ConversionScheme = v.text("ConversionScheme");
    p.ExportSettings.PreScriptScheme = v.text("ScriptScheme");
    p.ExportSettings.PostScriptScheme = v.text("PostScriptScheme");
    // Two fallbacks: a missing value is read as "Export", and a text that names no task gives
    // zqQT_Export.
    p.ExportSettings.QueueTask =
        GetQueueTask(v.text("QueueTask", QStringLiteral("Export")), TzqQueueTask::zqQT_Export);
    p.ExportSettings.Project = v.text("QueueTaskProject");
    p.Validation.Active = v.flag("ValidationActive", false);
    p.Validation.YonxQueueDefault = v.text("YonxQueue");
    p.Validation.YonxUserDefault = v.text("YonxUser");
    p.Validation.ScriptScheme = v.text("ValidationScriptScheme");
    p.Validation.CheckResults = v.flag("ValidateResults", false);
    p.Scripting.ResourceNode = visibleKey(v.text("ResourceNode"));
    p.Scripting.PreCompiling = v.flag("PreCompiling", true);
    // Set before readTable and readField, which add columns and keywords to these same settings.
    p.PageCompilerSettings().SetDefinition(v.text("PageCompilerDefinition"));
}

void ProjectLoader::readProcessors(NodeValues &v)
{
    TzqRecoProcessors &processors = m_project.Recognition.Processors;
    // Slot 0 belongs to the PDF engine and is there even without any OCR engine. The resize also
    // drops OCR engines left from an earlier load.
    processors.resize(1);
    processors[0].Engine =
        TzqTypes::GetRecoEngineTypeFromText(v.text("PDFEngine", QStringLiteral("Orpalis")));
    processors[0].Languages.clear();
    // The names without a number are fallbacks: "OCREngine" for the first engine alone,
    // "OCRLanguage" for all four. Thus with "OCREngine" and "OCREngine2" set, both engines are
    // used, and both get "OCRLanguage" unless they have a language of their own.
    const QString firstEngine = v.text("OCREngine");
    const QString language = v.text("OCRLanguage");
    for (int n = 1; n <= 4; ++n) {
        // The built names stay in local variables because constData points into them while the
        // value is looked up.
        const QByteArray engineName = "OCREngine" + QByteArray::number(n);
        const QByteArray languageName = "OCRLanguage" + QByteArray::number(n);
        // An empty engine is skipped without leaving a gap: if numbers 1 and 3 are set, they take
        // slots 1 and 2. A slot therefore does not tell the number in the store.
        const QString engine = Trim(v.text(engineName.constData(), n == 1 ? firstEngine : QString()));
        if (engine.isEmpty())
            continue;
        TzqRecoProcessor p;
        p.Engine = TzqTypes::GetRecoEngineTypeFromText(engine);
        p.Languages = Trim(v.text(languageName.constData(), language));
        processors.append(p);
    }
}

void ProjectLoader::readBarcodeOptions(NodeValues &v)
{
    TzqBarcodeOptions &o = m_project.Barcode.Settings;
    // The value "EnhancedBarcodeOptions" is the fallback for "AdvancedBarcodeOptions" and counts
    // when the latter is missing.
    o.Advanced = v.flag("AdvancedBarcodeOptions", v.flag("EnhancedBarcodeOptions", false));
    o.MinLength = v.integer("BC_MinLength", 3);
    o.MaxLength = v.integer("BC_MaxLength", 99);
    o.NoiseReduction = v.integer("BC_NoiseReduction", 1);
    o.ColorThreshold = v.integer("BC_ColorThreshold", 2);
    o.ColorProcessLevel = v.integer("BC_ColorProcessLevel", 1);
    o.LineJump = v.integer("BC_LineJump", 1);
    o.QuietZoneSize = v.integer("BC_QuietZoneSize", 0);
    o.SkewLineJump = v.integer("BC_SkewLineJump", 5);
    o.SkewTolerance = v.integer("BC_SkewTolerance", 1);
    o.DeskewMode = v.integer("BC_DeskewMode", 0);
    o.ScanDirection = v.integer("BC_ScanDirection", 255);
    o.RangeStart = v.integer("BC_RangeStart", 0);
    o.RangeEnd = v.integer("BC_RangeEnd", 0);
    o.ReadMultipleBarcodes = v.flag("BC_ReadMultipleBarcodes", true);
    o.Oversampling = v.flag("BC_Oversampling", false);
    o.MedianFilter = v.flag("BC_MedianFilter", false);
    o.ConvertUPCETtoEAN13 = v.flag("BC_ConvertUPCETtoEAN13", false);
    o.CheckCode25Checksum = v.flag("BC_CheckCode25Checksum", false);
    o.CheckCode39Checksum = v.flag("BC_CheckCode39Checksum", false);
    o.CheckCode39StartStopChar = v.flag("BC_CheckCode39StartStopChar", true);
    o.Code39ErrorCorrection = v.flag("BC_Code39ErrorCorrection", false);
    o.ReturnCheckDigit = v.flag("BC_ReturnCheckDigit", false);
    o.OnlyNumeric = v.flag("BC_OnlyNumeric", false);
    // The barcode kinds from here to GS-1 Databar are on unless the store says otherwise; UPC-A,
    // UPC-E, patch codes and QR codes have to be switched on.
    o.Code128 = v.flag("BC_Code128", true);
    o.Code25Interleaved = v.flag("BC_Code25Interleaved", true);
    o.Code39 = v.flag("BC_Code39", true);
    o.ExtendedCode39 = v.flag("BC_ExtendedCode39", true);
    o.Codabar = v.flag("BC_Codabar", true);
    o.EAN13 = v.flag("BC_EAN13", true);
    o.EAN8 = v.flag("BC_EAN8", true);
    o.PDF_417 = v.flag("BC_PDF-417", true);
    o.MicroPDF_417 = v.flag("BC_MicroPDF-417", true);
    o.DataMatrix = v.flag("BC_DataMatrix", true);
    o.GS_1Databar = v.flag("BC_GS-1Databar", true);
    o.UPC_A = v.flag("BC_UPC-A", false);
    o.UPC_E = v.flag("BC_UPC-E", false);
    o.PatchCodes = v.flag("BC_PatchCodes", false);
    o.QRCodes = v.flag("BC_QRCodes", false);
}

void ProjectLoader::readCharMappings()
{
    TzqCharMappings &mappings = m_project.Recognition.CharMappings;
    mappings.clear();
    if (m_project.Recognition.CharMapping.isEmpty())
        return;
    // All mappings lie in one node, each as a value under its own name, so the project's mapping
    // name is used here as a value name and not as part of the key.
    const QString text = Trim(
        m_store.GetConfigValue(kCharMappings, m_project.Recognition.CharMapping, Variant(QString()), false)
            .toString());
    if (text.isEmpty())
        return;
    // One mapping per line: the target character, a separator, the source character.
    const QStringList lines = (text + QStringLiteral("\r\n")).split(QStringLiteral("\r\n"));
    // The added line end makes the last part of the split empty, and the loop stops before it.
    // "a=b\r\nc=d" splits into "a=b", "c=d" and "", and the first two are read.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // Three characters are needed because the third is read below. A blank line between two
        // mappings is refused as well, and the load of the project fails with it.
        if (line.size() < 3)
            throw Exception(QStringLiteral("character mapping ") + m_project.Recognition.CharMapping +
                            QStringLiteral(": line ") + QString::number(i + 1) +
                            QStringLiteral(" is too short"));
        // From "e=c" the target is "e" and the source "c". The character between them may be any,
        // and what follows the third is ignored.
        mappings.append(TzqCharMapping{line.at(0), line.at(2)});
    }
}

void ProjectLoader::readFieldMappings()
{
    const QString scheme = m_project.ExternalProcessor.FieldMapping;
    if (scheme.isEmpty())
        return;
    const QString fields =
        m_store.GetConfigValue(kMappingSchemes + scheme, QStringLiteral("Fields"), Variant(QString()), false)
            .toString();
    if (Trim(fields).isEmpty())
        return;
    // The names are used as they stand between the commas, without trimming, so a blank after a
    // comma becomes part of the key.
    for (const QString &name : fields.split(u',')) {
        NodeValues m(m_store);
        if (!m.read(kMappingSchemes + scheme + u'/' + name))
            throw Exception(QStringLiteral("unable to load mapping scheme properties for field ") + name);
        // A listed name without a node is no error, since read succeeds with no values; it adds a
        // mapping with empty source and target.
        m_project.ExternalProcessor.FieldMappings.append(TzqFieldMapping{m.text("Source"), m.text("Target")});
    }
}

void ProjectLoader::readSubjectFields()
{
    if (m_project.HeaderFieldScheme.isEmpty())
        return;
    const QString subject = m_store
                                .GetConfigValue(kFieldSchemes + m_project.HeaderFieldScheme,
                                                QStringLiteral("SubjectFields"), Variant(QString()), false)
                                .toString();
    // The test is needed because splitting an empty string gives a list with one empty name, not
    // an empty list.
    if (!subject.isEmpty())
        m_project.ExportSettings.SubjectFields = subject.split(u',');
}

void ProjectLoader::readTable()
{
    if (m_project.Table.Scheme.isEmpty())
        return;
    const QString schemeKey = kFieldSchemes + m_project.Table.Scheme;
    const QStringList names =
        m_store.GetConfigValue(schemeKey, QStringLiteral("Fields"), Variant(QString()), false)
            .toString()
            .split(u',');
    // Both lists get one entry for each listed name. A field that is skipped below leaves its
    // entry at the defaults, so the same index keeps meaning the same column in both lists.
    m_project.Table.Header.resize(names.size());
    m_project.Table.Fields.resize(names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString fieldKey = schemeKey + u'/' + names.at(i);
        if (!m_store.NodeExists(fieldKey, false))
            continue;
        NodeValues v(m_store);
        if (!v.read(fieldKey))
            continue;
        TzqFelgarField &f = m_project.Table.Fields[i];
        f.Active = true;
        f.Scope = zqXFS_Position;
        f.SchemeReference = true;
        f.Name = v.text("TechnicalName");
        readSchemeField(v, f, true);
        // A memo box has no case here and becomes text, whereas linkSchemeField treats it like an
        // edit box.
        switch (f.SchemeFieldType) {
        case zqSFT_Editbox:
            f.DataType = editBoxType(v.text("EnhancedFieldType"));
            break;
        case zqSFT_Checkbox:
            f.DataType = zqFDT_Boolean;
            break;
        case zqSFT_Datebox:
            f.DataType = zqFDT_Date;
            break;
        default:
            f.DataType = zqFDT_Text;
            break;
        }
        TzqMetaTableDataHeaderField &h = m_project.Table.Header[i];
        h.Name = f.Name;
        h.ExtName = f.ExternalField;
        // The header type follows from the field's data type, and the column type added below from
        // the header type, so DataType must be settled before this point.
        h.VarType = TzqTypes::GetVarTypeFromFieldDataType(f.DataType);
        // The column is added under the technical name. readField later finds it by that name and
        // gives it the keywords of the form field with the same name.
        m_project.PageCompilerSettings().TableColumns().AddColumn(
            f.Name, TzqPageCompilerClasses::GetCommonDataTypeFromVarType(h.VarType), true);
    }
}

// Calls itself along the chain of parents while filling one and the same form. The nearest
// definition wins: if a form defines Total and its parent defines Total and Date, the form keeps
// its own Total and gets Date marked as inherited. formKey must end with "/", because child names
// are appended to it directly.
void ProjectLoader::loadForm(const QString &formKey, const QString &formName, TzqFelgarFormDefinition &form,
                             bool inherited, QStringList &visited)
{
    NodeValues v(m_store);
    if (!v.read(formKey))
        throw Exception(QStringLiteral("loading project form properties of ") + formKey +
                        QStringLiteral(" failed"));
    // Entered before the parent is looked at, so a form that names itself as parent is found out
    // too.
    visited.append(formKey);
    // Ids made on load become the forms' own. A parent that names no form gets no node of its own.
    const QString id = v.text("Id", newId());
    if (!inherited || m_store.NodeExists(formKey, false))
        writeId(formKey, id);
    if (!inherited) {
        // A form keeps its own values; its parents only lend it the fields it does not define.
        form.Active = true;
        form.Name = formName;
        form.BackupName = formName;
        form.Id = TIdType(id);
        form.Description = v.text("Description");
        form.Script = v.text("Script");
        form.BackgroundForm.FileName = v.text("BgFormFile");
        form.BackgroundForm.FormData = v.binary("BgFormData");
        form.BackgroundForm.DeleteEmptyPDFFrames = v.flag("DeleteEmptyPDFFrames", false);
        form.BackgroundForm.ImageQuality = v.integer("ImageFormQuality", 90);
        form.Training.KeyFields.clear();
        form.ParentFormDefinition = v.text("Parent");
        form.Fields.clear();
        // Each form starts with a copy of the project's table header, the one readTable built.
        form.Table.Header = m_project.Table.Header;
        form.Table.Rows.clear();
        form.Anchors.clear();
        NodeValues anchors(m_store);
        if (anchors.read(formKey + QStringLiteral("Anchors"))) {
            for (const TProperty &a : anchors.all()) {
                // "[left,top,right,bottom]" and the anchor's text.
                const QString text = a.Value.toString();
                // From "[10,20,30,40]Total" the brackets lie at 0 and 12, which gives the area
                // "10,20,30,40" and the text "Total". The first "]" ends the area, so the text may
                // contain further brackets. An entry without brackets becomes an anchor with no
                // text and the area of an empty string.
                const qsizetype open = text.indexOf(u'[');
                const qsizetype close = open < 0 ? -1 : text.indexOf(u']', open + 1);
                const qsizetype textStart = text.indexOf(u']');
                form.Anchors.append(TzqFelgarFormAnchor{
                    textStart < 0 ? QString() : text.mid(textStart + 1),
                    TzqTypes::StrToRect(close < 0 ? QString() : Trim(text.mid(open + 1, close - open - 1)))});
            }
        }
    }

    TConfigNodes fields;
    if (!m_store.GetChildNodes(formKey + QStringLiteral("Fields"), fields, false))
        throw Exception(QStringLiteral("loading project form fields failed"));
    for (const TConfigNode &node : fields) {
        const QString name = TzqConfigManager::DecodeKeyPart(node.Name);
        // Holds the fields of the form and of the parents read so far, so a more distant
        // definition of the same name is passed over without being read.
        const bool known = std::any_of(form.Fields.cbegin(), form.Fields.cend(),
                                       [&name](const TzqFelgarField &f) { return f.Name == name; });
        if (known)
            continue;
        const QString fieldKey = formKey + QStringLiteral("Fields/") + name;
        if (!isNodeName(name))
            throw Exception(QStringLiteral("invalid field name ") + name);
        NodeValues fv(m_store);
        if (!fv.read(fieldKey))
            throw Exception(QStringLiteral("loading project form field properties of ") + fieldKey +
                            QStringLiteral(" failed"));
        TzqFelgarField f;
        f.Active = true;
        f.Name = name;
        // Decides who saves the field: checkNames and saveForm pass over inherited ones.
        f.IsInherited = inherited;
        readField(fv, f);
        form.Fields.append(f);
    }

    // Rebuilt from all fields at each level of the recursion, so that after the last one the key
    // fields of the parents are included. Clearing first keeps the form's own from being listed
    // again.
    form.Training.KeyFields.clear();
    for (const TzqFelgarField &f : form.Fields)
        if (f.TrainingKeyField)
            form.Training.KeyFields.append(f.Name);

    // The parent of the node just read, which in an inherited call is the next one up the chain.
    // An empty one ends the recursion.
    const QString parent = Trim(v.text("Parent"));
    if (parent.isEmpty())
        return;
    if (!isNodeName(parent))
        throw Exception(QStringLiteral("invalid parent form name ") + parent);
    const QString parentKey = m_projectKey + QStringLiteral("Forms/") + parent + u'/';
    // If A names B and B names A, the list holds both keys when A comes up again. Without this
    // test the recursion would not end.
    if (visited.contains(parentKey))
        throw Exception(QStringLiteral("the parent forms of ") + form.Name +
                        QStringLiteral(" lead back to ") + parent);
    // Passes the original form and its name on; what changes is the key that is read.
    loadForm(parentKey, formName, form, true, visited);
}

// Fills a field in three layers: its own stored values, defaults for the members a scheme can set,
// then the scheme's values through linkSchemeField. The names read here must match those written
// by writeField.
void ProjectLoader::readField(NodeValues &v, TzqFelgarField &f)
{
    f.Description = v.text("Description");
    f.FixedValue = v.text("Value");
    f.FieldType = TzqFelgarTools::GetFelgarFieldTypeFromStr(v.text("FieldType"), zqXFT_Extraction);
    f.DataFieldType = TzqFelgarTools::GetFelgarDataFieldTypeFromStr(v.text("DataType"), zqDT_Undefined);
    f.DataUserFieldType = v.text("UserDataType");
    f.BusinessFieldType =
        TzqFelgarTools::GetFelgarBusinessFieldTypeFromStr(v.text("BusinessType"), zqXBT_Undefined);
    f.Scope = TzqFelgarTools::GetFelgarFieldScopeFromStr(v.text("Scope"), zqXFS_Header);
    f.ZoneType = TzqFelgarTools::GetFelgarZoneTypeFromStr(v.text("ZoneType"), zqXZT_Object);
    f.ZoneAccuracy = TzqFelgarTools::GetFelgarZoneAccuracyFromStr(v.text("ZoneAccuracy"),
                                                                  TzqFelgarZoneAccuracy::zqXZA_Strict);
    f.ZoneArea = m_tools.ParseFelgarZoneStr(v.text("ZoneArea"));
    f.ZonePage = v.integer("ZonePage", 0);
    // Keeps the page as configured beside the one in use. writeField stores ZonePage.
    f.OrgZonePage = f.ZonePage;
    f.CoordinatesMode = TzqFelgarTools::GetFelgarCoordinatesModeFromStr(
        v.text("CoordinatesMode"), TzqFelgarCoordinatesMode::zqXCM_Twips);
    f.Relevance = v.integer("Relevance", 0);
    f.Keywords = v.text("Keywords");
    f.KeywordAccuracy = v.integer("KeywordAccuracy", 90);
    f.KeywordExclusions = v.text("KeywordExclusions");
    f.SearchAlgorithm = TzqFelgarTools::GetFelgarSearchAlgorithmFromStr(v.text("SearchAlgorithm"),
                                                                        zqXSA_talvoPatternMatching);
    f.ExtractionType = TzqFelgarTools::GetFelgarFelgarTypeFromStr(v.text("ExtractionType"), zqXXT_None);
    f.ExtractionZone = m_tools.ParseFelgarZoneStr(v.text("ExtractionZone"));
    f.RelZoneAnchorPoint = m_tools.ParseFelgarPointStr(v.text("RelZoneAnchorPoint"));
    f.ExtractRegEx = v.text("RegularExpression");
    f.VerifyRegEx = v.text("VerifyRegEx");
    f.ScriptName = v.text("ScriptName");
    f.VerifierString = v.text("VerifierString");
    // Derived from the string on each load. The string alone is saved, so a change to Verifier by
    // itself would be lost.
    f.Verifier = TzqFelgarTools::GetFelgarVerfierTypeFromStr(f.VerifierString, zqXVT_None);
    f.TapSearchString = v.text("TapSearchString");
    f.Charset = v.text("Charset");
    f.ClassifyMethod = TzqFelgarTools::GetFelgarClassifyMethodFromStr(
        v.text("ClassifyMethod", QStringLiteral("Bayes")), TzqFelgarClassifyMethod::zqXCM_Bayes);
    f.ClassifyAccuracy = v.integer("ClassifyAccuracy", 90);
    f.SplitEvent = TzqFelgarTools::GetFelgarSplitEventFromStr(v.text("SplitEvent"), zqXSE_OnChange);
    // The text is converted only when the value exists; a field without it is optional for
    // training.
    f.TrainingRelevance = v.has("TrainingRelevance")
                              ? StrToEnum<TzqFelgarTrainingRelevance>(v.text("TrainingRelevance"), QString())
                              : zqFGR_Optional;

    // The scheme-linked members until a scheme field says otherwise.
    f.SchemeReference = f.Mandatory = f.Numeric = f.SendToExtCompiler = f.TrainingKeyField = f.Trainable =
        false;
    f.ExternalField.clear();
    f.SimpleFormat.clear();
    f.ExtCharset.clear();
    f.BoolTrue.clear();
    f.BoolFalse.clear();
    f.DefaultValue.clear();
    f.MinLength = f.MaxLength = 0;
    f.SchemeFieldType = zqSFT_Editbox;
    f.QuoteWarn = 0;
    f.Decimals = 4;

    // A first data type from the field's own settings, which a scheme can replace further down.
    // Among numbers, float and integer kinds have a type of their own, and any other number kind
    // is handled as text.
    switch (TzqPageCompilerClasses::GetCommonDataTypeFromSubDataType(f.DataFieldType)) {
    case zqMT_Number:
        f.DataType = f.DataFieldType == zqDT_Number_Float     ? zqFDT_Float
                     : f.DataFieldType == zqDT_Number_Integer ? zqFDT_Numeric
                                                              : zqFDT_Text;
        break;
    case zqMT_Boolean:
        f.DataType = zqFDT_Boolean;
        break;
    case zqMT_DateTime:
        f.DataType = zqFDT_Date;
        break;
    default:
        f.DataType = zqFDT_Text;
        break;
    }
    // Overrides the type chosen above: a rectangle or oval OMR zone is boolean whatever data type
    // is stored.
    if (f.ZoneType == zqXZT_OMR_Rectangle || f.ZoneType == zqXZT_OMR_Oval)
        f.DataType = zqFDT_Boolean;

    // Outside design mode the reference is replaced in the member itself, and writeField would
    // store the resolved text. A project that is to be edited and saved should therefore be loaded
    // in design mode.
    if (!m_designMode) {
        f.Keywords = resolveResource(f.Keywords);
        f.KeywordExclusions = resolveResource(f.KeywordExclusions);
    }
    // Makes a list with one entry per line. Trimmed blank lines are dropped, so a line end after
    // the last keyword does not add an empty one.
    auto lines = [](const QString &text) {
        TWideStringArray list;
        for (const QString &line : text.split(u'\n')) {
            const QString trimmed = Trim(line);
            if (!trimmed.isEmpty())
                list.append(trimmed);
        }
        return list;
    };
    // Has to follow resolveResource, since a resource can hold many lines.
    f.KeywordList = lines(f.Keywords);
    TzqTableColumns &columns = m_project.PageCompilerSettings().TableColumns();
    // Keywords of a position field go to the table column of the same name. Without a table scheme
    // that lists it, the keywords stay in the field's own list.
    if (f.Scope == zqXFS_Position && columns.ContainsKey(f.Name))
        for (const QString &keyword : f.KeywordList)
            columns.Items(f.Name)->MasterKeyWords().Add(keyword);
    f.KeywordExcList = lines(f.KeywordExclusions);

    // An area without any extent means the field has no fixed place, and the stored coordinate
    // mode is replaced by the dynamic one. Both sizes must be 0: a width of 0 with a height of 50
    // keeps its position and mode.
    if (f.ZoneArea.Width == 0 && f.ZoneArea.Height == 0) {
        f.ZoneArea.Left = f.ZoneArea.Top = 0;
        f.CoordinatesMode = TzqFelgarCoordinatesMode::zqXCM_Dynamic;
    }
    // Comes last because the scheme's data type and limits replace those set above.
    linkSchemeField(f);
}

void ProjectLoader::linkSchemeField(TzqFelgarField &f)
{
    // Header fields look in the header scheme, position fields in the table scheme. With any other
    // scope, or when the scheme is not set, the name stays empty and the field keeps its own
    // settings.
    QString scheme;
    if (!m_project.HeaderFieldScheme.isEmpty() && f.Scope == zqXFS_Header)
        scheme = m_project.HeaderFieldScheme;
    else if (!m_project.Table.Scheme.isEmpty() && f.Scope == zqXFS_Position)
        scheme = m_project.Table.Scheme;
    if (scheme.isEmpty())
        return;
    const QString key = kFieldSchemes + scheme + u'/' + f.Name;
    // The scheme need not know the field; it then stays unlinked, with SchemeReference false.
    if (!m_store.NodeExists(key, false))
        return;
    NodeValues v(m_store);
    if (!v.read(key))
        throw Exception(QStringLiteral("loading field scheme properties failed (") + m_store.Message + u')');
    f.SchemeReference = true;
    readSchemeField(v, f, false);
    switch (f.SchemeFieldType) {
    case zqSFT_Editbox:
    case zqSFT_Memobox:
        f.DataType = editBoxType(v.text("EnhancedFieldType"));
        break;
    case zqSFT_Checkbox:
        // A checkbox with a text of its own for true or false is handled as text; with both empty
        // it is boolean. Table fields in readTable are boolean either way.
        f.DataType = f.BoolTrue.isEmpty() && f.BoolFalse.isEmpty() ? zqFDT_Boolean : zqFDT_Text;
        break;
    case zqSFT_Datebox:
        f.DataType = zqFDT_Date;
        break;
    default:
        f.DataType = zqFDT_Text;
        break;
    }
}

// Called on each load for the project and its forms, whether the id is new or not, so loading
// needs a store that accepts writes.
void ProjectLoader::writeId(const QString &key, const QString &id)
{
    if (!m_store.SetConfigValue(key, QStringLiteral("Id"), Variant(id)))
        throw Exception(QStringLiteral("the store refused to write Id of ") + key);
}

// Replaces a text that holds a reference by the resource it names. Whatever stands around the tags
// is dropped and a second reference is not looked at: "x <Resource>words</Resource> y" gives the
// content of "words" alone. Without a closing tag the rest of the text is the name. A resource
// that is not found gives an empty text.
QString ProjectLoader::resolveResource(const QString &text)
{
    const QString open = QStringLiteral("<Resource>");
    if (!text.contains(open))
        return text;
    const qsizetype from = text.indexOf(open) + open.size();
    const qsizetype to = text.indexOf(QStringLiteral("</Resource>"), from);
    const QString name = Trim(to < 0 ? text.mid(from) : text.mid(from, to - from));
    return m_store
        .GetConfigValue(kResources + m_project.Scripting.ResourceNode, name, Variant(QString()), false)
        .toString();
}

// Collects the values of all nodes below the resource node. A root that does not exist, or a read
// that answers false, leaves the list empty or shorter and does not fail the load.
void ProjectLoader::loadResources()
{
    const QString root = kResources + m_project.Scripting.ResourceNode;
    TzqScriptResources &resources = m_project.Scripting.Resources;
    resources.clear();
    if (!m_store.NodeExists(root, false))
        return;
    TConfigNodes nodes;
    if (!m_store.GetRecursiveChildNodes(root, nodes, true, true, true))
        return;
    for (const TConfigNode &node : nodes) {
        NodeValues v(m_store);
        if (!v.read(TzqConfigManager::Convert2VisKey(node.Key)))
            continue;
        for (const TProperty &p : v.all()) {
            // The name joins the path relative to the root with the value's own name, so values of
            // the same name in different nodes stay apart.
            const QString name = TzqConfigManager::Convert2NamedRelKey(node.RelKey + u'/' + p.Name);
            const QString visible = TzqConfigManager::Convert2VisKey(node.Key);
            // Names are unique in the list. If two nodes yield the same one, the later content
            // replaces the earlier in its old place.
            auto same = std::find_if(resources.begin(), resources.end(),
                                     [&name](const TzqScriptResource &r) { return r.Name == name; });
            if (same != resources.end()) {
                same->Node = visible;
                same->Content = p.Value;
            } else {
                resources.append(TzqScriptResource{name, p.Value, visible});
            }
        }
    }
}

// --- Saving ---------------------------------------------------------------------------------

// Every name that becomes a key of the save, checked before anything is written.
void checkNames(const TzqFelgarProject &project)
{
    if (!isNodeName(project.Name))
        throw Exception(QStringLiteral("invalid project name ") + project.Name);
    for (const TzqFelgarFormDefinition &form : project.Forms) {
        // An empty BackupName is fine, as there is then no stored node to rename. A filled one
        // becomes part of a key in saveForm and has to pass the same test.
        if (!isNodeName(form.Name) || (!form.BackupName.isEmpty() && !isNodeName(form.BackupName)))
            throw Exception(QStringLiteral("invalid form name ") + form.Name);
        // Inherited fields are left out because saveForm does not write them.
        for (const TzqFelgarField &f : form.Fields)
            if (!f.IsInherited &&
                (!isNodeName(f.Name) || (!f.BackupName.isEmpty() && !isNodeName(f.BackupName))))
                throw Exception(QStringLiteral("invalid field name ") + f.Name);
    }
}

// Writes what readField takes from the form itself. Members that come from a scheme, such as
// ExternalField, Mandatory or Decimals, are read from it on each load and are not written here.
void writeField(Writer &w, const TzqFelgarTools &tools, const QString &key, const TzqFelgarField &f)
{
    w.text(key, "Description", f.Description);
    w.text(key, "Value", f.FixedValue);
    w.text(key, "FieldType", TzqFelgarTools::GetFelgarFieldTypeStr(f.FieldType));
    w.text(key, "DataType", TzqFelgarTools::GetFelgarDataFieldTypeStr(f.DataFieldType));
    w.text(key, "UserDataType", f.DataUserFieldType);
    w.text(key, "BusinessType", TzqFelgarTools::GetFelgarBusinessFieldTypeStr(f.BusinessFieldType));
    w.text(key, "Scope", TzqFelgarTools::GetFelgarFieldScopeStr(f.Scope));
    w.text(key, "ZoneType", TzqFelgarTools::GetFelgarZoneTypeStr(f.ZoneType));
    w.text(key, "ZoneAccuracy", TzqFelgarTools::GetFelgarZoneAccuracyStr(f.ZoneAccuracy));
    w.text(key, "ZoneArea", tools.GetFelgarZoneStr(f.ZoneArea));
    w.set(key, "ZonePage", Variant(f.ZonePage));
    w.text(key, "CoordinatesMode", TzqFelgarTools::GetFelgarCoordinatesModeStr(f.CoordinatesMode));
    w.set(key, "Relevance", Variant(f.Relevance));
    w.text(key, "Keywords", f.Keywords);
    w.set(key, "KeywordAccuracy", Variant(f.KeywordAccuracy));
    w.text(key, "KeywordExclusions", f.KeywordExclusions);
    w.text(key, "SearchAlgorithm", TzqFelgarTools::GetFelgarSearchAlgorithmTypeStr(f.SearchAlgorithm));
    w.text(key, "ExtractionType", TzqFelgarTools::GetFelgarFelgarTypeStr(f.ExtractionType));
    w.text(key, "ExtractionZone", tools.GetFelgarZoneStr(f.ExtractionZone));
    w.text(key, "RelZoneAnchorPoint", tools.GetFelgarPointStr(f.RelZoneAnchorPoint));
    w.text(key, "RegularExpression", f.ExtractRegEx);
    w.text(key, "VerifyRegEx", f.VerifyRegEx);
    w.text(key, "ScriptName", f.ScriptName);
    w.text(key, "VerifierString", f.VerifierString);
    w.text(key, "TapSearchString", f.TapSearchString);
    w.text(key, "Charset", f.Charset);
    w.text(key, "ClassifyMethod", TzqFelgarTools::GetFelgarClassifyMethodTypeStr(f.ClassifyMethod));
    w.set(key, "ClassifyAccuracy", Variant(f.ClassifyAccuracy));
    w.text(key, "SplitEvent", TzqFelgarTools::GetFelgarSplitEventStr(f.SplitEvent));
    w.text(key, "TrainingRelevance", QString::fromLatin1(EnumToStr(f.TrainingRelevance, false, false)));
}

void saveForm(Writer &w, const TzqFelgarTools &tools, const QString &projectKey,
              TzqFelgarFormDefinition &form)
{
    // The stored node is renamed before anything is written, so its fields move along. Unchanged
    // fields are not written below and would otherwise be missing under the new name.
    if (form.Name != form.BackupName && !form.BackupName.isEmpty()) {
        w.rename(projectKey + QStringLiteral("Forms/") + form.BackupName, form.Name);
        form.BackupName = form.Name;
    }
    const QString key = projectKey + QStringLiteral("Forms/") + form.Name + u'/';
    // An inactive form is one to delete: its node goes with all fields and anchors, and nothing
    // more is written for it.
    if (!form.Active) {
        w.removeTree(key);
        return;
    }
    w.text(key, "Id", form.Id.toString());
    w.text(key, "Description", form.Description);
    w.text(key, "Parent", form.ParentFormDefinition);
    w.text(key, "Script", form.Script);
    w.text(key, "BgFormFile", form.BackgroundForm.FileName);
    w.binary(key, "BgFormData", form.BackgroundForm.FormData);
    w.set(key, "DeleteEmptyPDFFrames", Variant(form.BackgroundForm.DeleteEmptyPDFFrames));
    w.set(key, "ImageFormQuality", Variant(form.BackgroundForm.ImageQuality));
    for (TzqFelgarField &f : form.Fields) {
        // Inherited fields belong to the parent form and are saved with it.
        if (f.IsInherited)
            continue;
        const QString fieldKey = key + QStringLiteral("Fields/") + f.Name + u'/';
        // Tested before Changed, so deleting a field does not depend on that flag.
        if (!f.Active) {
            w.removeTree(fieldKey);
            continue;
        }
        if (!f.Changed)
            continue;
        // A renamed field is written anew in full, and its old node is removed here. This works
        // because writeField writes all values of the field and not just those that changed.
        if (!f.BackupName.isEmpty()) {
            const QString old = UpperCaseStr(f.BackupName);
            // The old node must stay if an active field now bears its name. When two fields swap
            // the names A and B, neither node may be deleted, as each is written by the other
            // field. The field itself counts as well, so a change from "total" to "Total" keeps
            // the node.
            const bool stillUsed =
                std::any_of(form.Fields.cbegin(), form.Fields.cend(), [&](const TzqFelgarField &o) {
                    return o.Active && !o.IsInherited && UpperCaseStr(o.Name) == old;
                });
            if (!stillUsed)
                w.removeTree(key + QStringLiteral("Fields/") + f.BackupName + u'/');
            // The old node is gone: a later rename starts from the name saved now.
            f.BackupName.clear();
        }
        writeField(w, tools, fieldKey, f);
    }
    // Anchors are written anew each time. Without the removal, a form that went from five anchors
    // to three would keep the last two.
    w.removeTree(key + QStringLiteral("Anchors/"));
    for (qsizetype i = 0; i < form.Anchors.size(); ++i) {
        const TzqFelgarFormAnchor &a = form.Anchors.at(i);
        // Three digits with leading zeros, "000", "001" and so on, so that sorting by name also
        // gives the order of the list.
        const QByteArray name = QByteArray::number(i).rightJustified(3, '0');
        // The form that loadForm takes apart: the area in brackets, then the text.
        w.text(key + QStringLiteral("Anchors/"), name.constData(),
               u'[' + QString::fromLatin1(TzqTypes::RectToStr(a.Zone)) + u']' + a.Text);
    }
}

} // namespace

// Saves the name, the active mark, the id, the notes, the template and the forms. Other values
// that readProjectValues reads, such as recognition or export settings, are not written here, so
// changing them in Project does not reach the store.
bool TzqFelgarTools::SaveProject(TzqFelgarProject &Project)
{
    if (Project.ReadOnly)
        return false;
    TzqConfigManager store(false, QString(), kConfigTable);
    store.CacheEnabled = true;
    store.BackupChanges = BackupChanges;
    if (!store.IsConnected()) {
        Message = QStringLiteral("unable to save Felgar project (not connected / ") + store.Message + u')';
        return false;
    }
    try {
        // Comes first because writes are made one by one: a bad name found half way would leave
        // the project partly saved.
        checkNames(Project);
        Writer w(store);
        const QString key = kProjectsRoot + Project.Name + u'/';
        w.set(key, "Active", Variant(Project.Active));
        w.text(key, "Name", Project.Name);
        // Loading writes nothing back, so the id is kept here.
        w.text(key, "Id", Project.Id.toString());
        w.text(key, "Notes", Project.Notes);
        // The template is written from memory even when it is empty. A project to be saved
        // therefore has to be loaded with its template.
        const QString templateKey = key + QStringLiteral("Template");
        w.text(templateKey, "FileName", Project.Template.FileName);
        w.binary(templateKey, "RAWData", Project.Template.RAWData);
        w.binary(templateKey, "XMLData", Project.Template.XMLData);
        w.binary(templateKey, "CompilerData", Project.Template.CompilerData);
        w.binary(templateKey, "ViewData", Project.Template.ViewData);
        // The forms are passed as changeable: saveForm brings BackupName up to date, so that a
        // second save does not rename again.
        for (TzqFelgarFormDefinition &form : Project.Forms)
            saveForm(w, *this, key, form);
        // Set after all writes, so that whoever reacts to the signal finds the whole project in
        // the store.
        if (!store.SetSpecificDatabaseChangeState(QStringLiteral("FelgarProjectsChangeTicks")))
            throw Exception(QStringLiteral("the store refused to set the change signal"));
        return true;
    } catch (const std::exception &) {
        const QString reason = exceptionMessage(std::current_exception());
        Message = QStringLiteral("unable to save Felgar project (") + reason + QStringLiteral(" / ") +
                  store.Message + u')';
        qCWarning(lcFelgar).noquote() << Message;
        return false;
    }
}

// Goes on after a failure, so one project that cannot be saved does not hold back the others.
// Message then tells of the last failure.
bool TzqFelgarTools::SaveProjects(TzqFelgarProjects &Projects)
{
    bool all = true;
    for (const auto &[key, object] : Projects) {
        // The collection holds plain objects, and the cast is not checked: each entry must be a
        // TzqFelgarProject or null.
        auto *project = static_cast<TzqFelgarProject *>(object);
        // Null and read-only entries are passed over and do not count as failures, although
        // SaveProject itself answers false for a read-only project.
        if (project && !project->ReadOnly && !SaveProject(*project))
            all = false;
    }
    return all;
}

bool TzqFelgarTools::LoadProject(const QString &Name, TzqFelgarProject &Project, bool LoadTemplate,
                                 bool BaseConfigOnly, bool DesignMode)
{
    Message.clear();
    // Declared outside the try block so the handler can still read the store's message, but
    // created inside it so an error from the constructor is caught. The handler therefore has to
    // allow for a null loader.
    std::unique_ptr<ProjectLoader> loader;
    try {
        loader = std::make_unique<ProjectLoader>(*this, Project, DesignMode);
        if (!isNodeName(Name))
            throw Exception(QStringLiteral("invalid project name ") + Name);
        loader->load(Name, LoadTemplate, BaseConfigOnly);
        return true;
    } catch (const std::exception &) {
        // The project may be half filled by now; marking it inactive tells callers that hold on to
        // it not to use it.
        Project.Active = false;
        const QString reason = exceptionMessage(std::current_exception());
        Message = QStringLiteral("loading Felgar project ") + Name + QStringLiteral(" failed (") + reason +
                  QStringLiteral(" / ") + (loader ? loader->store().Message : QString()) + u')';
        qCWarning(lcFelgar).noquote() << Message;
        if (ConsoleTools)
            ConsoleTools->Log(zqLog_Error, Message, QStringLiteral("localhost"));
        return false;
    }
}

// Uses its own store just to list the projects and read their active mark. Each LoadProject call
// opens another through its loader.
bool TzqFelgarTools::LoadProjects(TzqFelgarProjects &Projects, bool LoadTemplate, bool BaseConfigOnly,
                                  bool DesignMode)
{
    TzqConfigManager store(false, QString(), kConfigTable);
    store.CacheEnabled = true;
    try {
        TConfigNodes nodes;
        if (!store.GetChildNodes(kProjectsRoot, nodes, false))
            throw Exception(QStringLiteral("loading projects nodes failed (") + store.Message + u')');
        for (const TConfigNode &node : nodes) {
            const QString name = TzqConfigManager::DecodeKeyPart(node.Name);
            // Inactive projects are dropped before the costly load. A project without the value
            // counts as active.
            if (!TzqTypes::VarToBoolean(store.GetConfigValue(kProjectsRoot + node.Name,
                                                             QStringLiteral("Active"), Variant(true), false)))
                continue;
            auto project = std::make_unique<TzqFelgarProject>();
            // A project that fails to load is left out and does not fail the whole call.
            // LoadProject has logged the reason, so true does not mean that all projects are in
            // the list.
            if (!LoadProject(name, *project, LoadTemplate, BaseConfigOnly, DesignMode))
                continue;
            // Keys in the collection begin with "/". The pointer is released after Add, so if Add
            // throws, the project is still freed here.
            Projects.Add(u'/' + name, project.get());
            (void)project.release(); // owned by Projects now
        }
        // Clears what a failed single project left in Message, since the call as a whole
        // succeeded.
        Message.clear();
        return true;
    } catch (const std::exception &) {
        const QString reason = exceptionMessage(std::current_exception());
        Message = QStringLiteral("loading Felgar projects failed (") + reason + QStringLiteral(" / ") +
                  store.Message + u')';
        qCWarning(lcFelgar).noquote() << Message;
        if (ConsoleTools)
            ConsoleTools->Log(zqLog_Error, Message, QStringLiteral("localhost"));
        return false;
    }
}

} // namespace zq
