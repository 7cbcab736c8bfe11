/*
 * Describes the table of built-in merge definitions, one plain record for each, which
 * InitDefaultMergeDefinitions reads and hands to AddDefinition.
 */
#pragma once

// Not interface: the built-in merge definitions.

#include "felgar/zqFelgarPageCompilerClasses.h"

#include <vector>

namespace zq::zqfelgar_detail {

struct BuiltInMergeDefinition
{
    // Not owned, like the texts in the vectors below; they must outlive the table, as literals do.
    const char16_t *Name;
    TzqProcessPriority ProcessPriority;
    TzqElementSubDataType DataType;
    qint32 MinLength, MaxLength;
    double MaxDistanceFactor;
    TzqPageArea PageArea;
    TzqRelativePositions KeyWordPositions;
    bool AutoKeyWords;
    double KeyWordAccurracy;
    TzqElementAttributes AttributeRequirements, FinalAttributeRequirements;
    TzqMergeConditions MergeConditions;
    TzqMergeModifiers MergeModifiers;
    std::vector<const char16_t *> ValidationRegEx, ExclusionRegEx, KeyWords;
};

const std::vector<BuiltInMergeDefinition> &BuiltInMergeDefinitions();

} // namespace zq::zqfelgar_detail
