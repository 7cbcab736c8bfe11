#pragma once

// Merge definitions: how the page compiler joins neighbouring page items into one value of a
// data type (the attributes of the pieces and of the result, conditions and modifiers,
// expressions the result must or must not match, keywords and where they stand, distances,
// lengths, page areas, order). A collection starts with 30 built-in definitions; a compiler
// definition of the configuration store changes it, following its chain of parents.

#include "felgar/zqFelgarPageCompilerClasses.h"
#include "platform/rtl/Dictionary.h"
#include "platform/rtl/StringList.h"
#include "text/zqTypes_records.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace zq {

class TzqPageCompilerMergeDefinition
{
public:
    TzqPageCompilerMergeDefinition();
    TzqPageCompilerMergeDefinition(const TzqPageCompilerMergeDefinition &) = delete;
    TzqPageCompilerMergeDefinition &operator=(const TzqPageCompilerMergeDefinition &) = delete;

    QString Name; // also the key in the collection
    QString Description;
    TzqElementAttributes AttributeRequirements;      // of the pieces
    TzqElementAttributes FinalAttributeRequirements; // of the merged result
    TzqMergeConditions MergeConditions;
    TzqMergeModifiers MergeModifiers;
    // Sorted, ignoring case, without duplicates.
    rtl::TStringList ValidationRegEx;
    rtl::TStringList ExclusionRegEx;
    rtl::TStringList MasterKeyWords; // the configured keywords
    rtl::TStringList KeyWords;       // the compiler's working list
    TzqRelativePositions KeyWordPositions;
    double KeyWordAccurracy = 80;
    bool AutoKeyWords = false;
    double MaxCharDistanceFactor = 1.0;
    QString Script;
    TzqElementSubDataType DataType = zqDT_Undefined;
    QString UserDataType;
    qint32 MinLength = 0;
    qint32 MaxLength = 0;
    TzqPageArea PageArea;
    TzqProcessPriority ProcessPriority = zqPP_Highest;

    // Every field and the content of the four lists.
    void Assign(const TzqPageCompilerMergeDefinition &Source);
};

// Definitions by name (compared exactly), owned.
class TzqPageCompilerMergeDefinitions
    : public rtl::TDictionary<QString, std::shared_ptr<TzqPageCompilerMergeDefinition>>
{
public:
    // With the built-in definitions.
    TzqPageCompilerMergeDefinitions();

    // A name already present raises EListError.
    TzqPageCompilerMergeDefinition *
    AddDefinition(const QString &Name, TzqProcessPriority ProcessPriority,
                  const TzqElementAttributes &AttributeRequirements,
                  const TzqElementAttributes &FinalAttributeRequirements,
                  const TzqMergeConditions &MergeConditions, const TzqMergeModifiers &MergeModifiers,
                  TzqElementSubDataType DataType, const TStringArray &ValidationRegEx,
                  const TStringArray &ExclusionRegEx, const TStringArray &KeyWords,
                  const TzqRelativePositions &KeyWordPositions, double KeyWordAccurracy, bool AutoKeyWords,
                  double MaxDistanceFactor, qint32 MinLength, qint32 MaxLength, const TzqPageArea &PageArea,
                  const QString &UserDataType, const QString &Script, const QString &Description);
    void InitDefaultMergeDefinitions();
    // Applies the merge definitions of a stored compiler definition, its parents' first (an
    // empty name does nothing). Raises Exception "compiler definition <name> does not exists in
    // Harn", "merge definition exception - infinite loop in nesting", "unable to load merge
    // definitions from Harn" or "unable to load merge definition <name> from Harn"; what was
    // applied until then stays.
    void LoadFromHarn(const QString &Definition);
    // Copies of Source's definitions in place of this one's.
    void Assign(const TzqPageCompilerMergeDefinitions &Source);

private:
    void loadDefinition(const QString &Definition, QStringList &Visited);
};

} // namespace zq
