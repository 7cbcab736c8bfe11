/*
 * Builds and maintains the named rules for merging page items. The constructor fills the
 * collection from the built-in table through AddDefinition, which is also the way stored
 * definitions enter it. LoadFromHarn then walks from a compiler definition up its parent chain and
 * applies the levels from the root downwards, so a later level replaces entries of the same name.
 * A root in mode New empties the collection first. Assign makes an independent deep copy of a
 * whole collection.
 */
#include "felgar/zqPageCompilerMergeDefinitions.h"

#include "felgar/zqPageCompilerLists_p.h"
#include "felgar/zqPageCompilerMergeDefinitions_p.h"
#include "felgar/zqStringTools.h"
#include "platform/rtl/Exceptions.h"
#include "services/zqConfigManager.h"
#include "text/zqConversion.h"
#include "text/zqTypes.h"

using namespace zq::rtl;

namespace zq {

using namespace zqfelgar_detail;

namespace {

// Ends in a slash because the definition name is appended directly.
const QString kCompilerRoot = QStringLiteral("/talvo/Software/talvo Felgar/Compiler/");

// Applied while a list is still empty, so that words added later are sorted and repeated ones
// dropped.
void makeSorted(TStringList &list)
{
    list.SetSorted(true);
    list.SetDuplicates(dupIgnore);
}

// Replaces the list's content. Dots must stay, because the same helper loads regular expressions,
// where a dot is part of the pattern. Umlaut variants are not added either.
void fill(TStringList &list, const TStringArray &words)
{
    (void)TzqStringTools::ConstArrayToStringList(words, list, false, false); // always True
}

// A set read from its stored text; an unknown name leaves it empty.
template <typename E, std::size_t N> rtl::EnumSet<E, N> setOf(const Variant &value)
{
    // StrToSet adds to a set that starts empty and takes an ANSI string, hence the conversion of
    // the variant's text.
    rtl::EnumSet<E, N> set;
    StrToSet(rtl::UnicodeToAnsi(value.toString()), set);
    return set;
}

// Callers look the property up with Null as its fallback and give the number to use instead here:
// 0 for KeyWordAccurracy, 1 for MaxDistanceFactor.
double realOf(const Variant &value, double fallback)
{
    return TzqTypes::VarIsInitial(value) ? fallback : TzqTypes::VarToFloat(value);
}

} // namespace

TzqPageCompilerMergeDefinition::TzqPageCompilerMergeDefinition()
{
    for (TStringList *list : {&ValidationRegEx, &ExclusionRegEx, &MasterKeyWords, &KeyWords})
        makeSorted(*list);
}

// Copy construction and assignment are deleted, so this is the way to duplicate a definition. A
// field added to the class must be added here too, or copied collections keep its default value.
void TzqPageCompilerMergeDefinition::Assign(const TzqPageCompilerMergeDefinition &Source)
{
    if (&Source == this)
        return;
    Name = Source.Name;
    Description = Source.Description;
    AttributeRequirements = Source.AttributeRequirements;
    FinalAttributeRequirements = Source.FinalAttributeRequirements;
    MergeConditions = Source.MergeConditions;
    MergeModifiers = Source.MergeModifiers;
    ValidationRegEx.Assign(Source.ValidationRegEx);
    ExclusionRegEx.Assign(Source.ExclusionRegEx);
    MasterKeyWords.Assign(Source.MasterKeyWords);
    KeyWords.Assign(Source.KeyWords);
    KeyWordPositions = Source.KeyWordPositions;
    KeyWordAccurracy = Source.KeyWordAccurracy;
    AutoKeyWords = Source.AutoKeyWords;
    MaxCharDistanceFactor = Source.MaxCharDistanceFactor;
    Script = Source.Script;
    DataType = Source.DataType;
    UserDataType = Source.UserDataType;
    MinLength = Source.MinLength;
    MaxLength = Source.MaxLength;
    PageArea = Source.PageArea;
    ProcessPriority = Source.ProcessPriority;
}

TzqPageCompilerMergeDefinitions::TzqPageCompilerMergeDefinitions() : TDictionary(100)
{
    InitDefaultMergeDefinitions();
}

// The keywords given go into MasterKeyWords; KeyWords, the working list, stays empty here. The
// returned pointer is not an owning one: the collection holds the definition, so the pointer must
// not be kept past a Remove, Clear or Assign that drops it.
TzqPageCompilerMergeDefinition *TzqPageCompilerMergeDefinitions::AddDefinition(
    const QString &Name, TzqProcessPriority ProcessPriority,
    const TzqElementAttributes &AttributeRequirements, const TzqElementAttributes &FinalAttributeRequirements,
    const TzqMergeConditions &MergeConditions, const TzqMergeModifiers &MergeModifiers,
    TzqElementSubDataType DataType, const TStringArray &ValidationRegEx, const TStringArray &ExclusionRegEx,
    const TStringArray &KeyWords, const TzqRelativePositions &KeyWordPositions, double KeyWordAccurracy,
    bool AutoKeyWords, double MaxDistanceFactor, qint32 MinLength, qint32 MaxLength,
    const TzqPageArea &PageArea, const QString &UserDataType, const QString &Script,
    const QString &Description)
{
    auto d = std::make_shared<TzqPageCompilerMergeDefinition>();
    d->Name = Name;
    d->ProcessPriority = ProcessPriority;
    d->AttributeRequirements = AttributeRequirements;
    d->FinalAttributeRequirements = FinalAttributeRequirements;
    d->MergeConditions = MergeConditions;
    d->MergeModifiers = MergeModifiers;
    d->DataType = DataType;
    fill(d->ValidationRegEx, ValidationRegEx);
    fill(d->ExclusionRegEx, ExclusionRegEx);
    fill(d->MasterKeyWords, KeyWords);
    d->KeyWordPositions = KeyWordPositions;
    d->KeyWordAccurracy = KeyWordAccurracy;
    d->AutoKeyWords = AutoKeyWords;
    d->MaxCharDistanceFactor = MaxDistanceFactor;
    d->MinLength = MinLength;
    d->MaxLength = MaxLength;
    d->PageArea = PageArea;
    d->UserDataType = UserDataType;
    d->Script = Script;
    d->Description = Description;
    // Done last, so a name already present raises before the collection changes, and the
    // half-known object is released with d.
    Add(Name, d);
    return d.get();
}

// Adds without clearing, so calling it again while a built-in name is still present raises
// EListError. The three empty texts are UserDataType, Script and Description, which the table does
// not carry.
void TzqPageCompilerMergeDefinitions::InitDefaultMergeDefinitions()
{
    for (const BuiltInMergeDefinition &b : BuiltInMergeDefinitions())
        AddDefinition(QString::fromUtf16(b.Name), b.ProcessPriority, b.AttributeRequirements,
                      b.FinalAttributeRequirements, b.MergeConditions, b.MergeModifiers, b.DataType,
                      WordsOf(b.ValidationRegEx), WordsOf(b.ExclusionRegEx), WordsOf(b.KeyWords),
                      b.KeyWordPositions, b.KeyWordAccurracy, b.AutoKeyWords, b.MaxDistanceFactor,
                      b.MinLength, b.MaxLength, b.PageArea, QString(), QString(), QString());
}

void TzqPageCompilerMergeDefinitions::LoadFromHarn(const QString &Definition)
{
    if (Definition.isEmpty())
        return;
    // A fresh list for each load, since it records the path of this one chain only.
    QStringList visited;
    loadDefinition(Definition, visited);
}

// Handles one level of the chain. The parent is loaded completely before this level's own entries
// are read, which is what lets the child override it.
void TzqPageCompilerMergeDefinitions::loadDefinition(const QString &Definition, QStringList &Visited)
{
    TzqConfigManager store(false, QString(), QStringLiteral("zq_configuration"));
    const QString node = kCompilerRoot + Definition;
    if (!store.NodeExists(node, false))
        throw Exception(QStringLiteral("compiler definition ") + Definition +
                        QStringLiteral(" does not exists in Harn"));
    const QString mode =
        store.GetConfigValue(node, QStringLiteral("Mode"), Variant(QString()), false).toString();
    const QString parent =
        store.GetConfigValue(node, QStringLiteral("Parent"), Variant(QString()), false).toString();
    // The mode matters only for a definition without a parent; the next block switches it off
    // otherwise.
    bool isNew = StrToEnum<TzqDefinitionMode>(mode, QString()) == zqDM_New;
    if (!parent.isEmpty()) {
        // Clearing after the parent was loaded would throw away everything it had just supplied.
        isNew = false;
        // With A having parent B and B having parent A, the list holds A and B when A comes up
        // again, and the load stops here instead of recursing without end.
        if (Visited.contains(Definition))
            throw Exception(QStringLiteral("merge definition exception - infinite loop in nesting"));
        Visited.append(Definition);
        loadDefinition(parent, Visited);
    }
    // Drops the built-in definitions and whatever was loaded before. In another mode the root's
    // entries are laid over them.
    if (isNew)
        Clear();

    TConfigNodes children;
    if (!store.GetChildNodes(node + QStringLiteral("/Merge"), children, false))
        throw Exception(QStringLiteral("unable to load merge definitions from Harn"));
    for (const TConfigNode &child : children) {
        // The decoded name, not the stored key, becomes the name in the collection and decides
        // which entry is replaced.
        const QString name = TzqConfigManager::DecodeKeyPart(child.Name);
        TProperties p;
        if (!store.GetNodeProperties(TzqConfigManager::Convert2VisKey(child.Key), p, true, false, false))
            throw Exception(QStringLiteral("unable to load merge definition ") + name +
                            QStringLiteral(" from Harn"));
        auto value = [&](const char *property, const Variant &fallback) {
            return store.GetPropertyValueByName(QString::fromLatin1(property), fallback, p, false);
        };
        // An entry without this property counts as active. The test comes before Remove, so an
        // inactive entry leaves a definition of the same name from a parent or the built-in table
        // in place.
        if (!TzqTypes::VarToBoolean(value("Active", Variant(true))))
            continue;
        // Add raises on a name already present, so the older definition has to go first. The
        // replacement is complete: a property missing in p takes the fallback given below, not the
        // value of the definition it replaces. MaxLength, for instance, becomes 99.
        Remove(name);
        AddDefinition(
            name, StrToEnum<TzqProcessPriority>(value("ProcessPriority", Variant(QString())).toString(), {}),
            setOf<TzqElementAttribute, 32>(value("AttributeRequirements", Variant(QString()))),
            setOf<TzqElementAttribute, 32>(value("FinalAttributeRequirements", Variant(QString()))),
            setOf<TzqMergeCondition, 16>(value("MergeConditions", Variant(QString()))),
            setOf<TzqMergeModifier, 8>(value("MergeModifiers", Variant(QString()))),
            StrToEnum<TzqElementSubDataType>(value("DataType", Variant(QString())).toString(), {}),
            TzqStringTools::HarnListToConstArray(value("ValidationRegEx", Variant(QString())).toString()),
            TzqStringTools::HarnListToConstArray(value("ExclusionRegEx", Variant(QString())).toString()),
            TzqStringTools::HarnListToConstArray(value("KeyWords", Variant(QString())).toString()),
            setOf<TzqRelativePosition, 8>(value("KeyWordPositions", Variant(QString()))),
            realOf(value("KeyWordAccurracy", Null()), 0),
            TzqTypes::VarToBoolean(value("AutoKeyWords", Variant(false))),
            realOf(value("MaxDistanceFactor", Null()), 1),
            TzqTypes::VarToInteger(value("MinLength", Variant(qint32(0)))),
            TzqTypes::VarToInteger(value("MaxLength", Variant(qint32(99)))),
            setOf<TzqPageAreaElement, 16>(value("PageArea", Variant(QString()))),
            value("UserDataType", Variant(QString())).toString(),
            value("Script", Variant(QString())).toString(),
            value("Description", Variant(QString())).toString());
    }
}

void TzqPageCompilerMergeDefinitions::Assign(const TzqPageCompilerMergeDefinitions &Source)
{
    // Without this test, Clear would empty the source before it is read.
    if (&Source == this)
        return;
    Clear();
    for (const auto &[name, definition] : Source) {
        // Copying the shared pointer would leave both collections editing one object, so each
        // definition gets a new one.
        auto copy = std::make_shared<TzqPageCompilerMergeDefinition>();
        copy->Assign(*definition);
        Add(name, copy);
    }
}

} // namespace zq
