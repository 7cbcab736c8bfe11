#pragma once

// The page compiler's named word lists: currency codes and symbols, units of measure,
// abbreviations, document types, keywords before numbers and dates, and words that join or
// split tokens. Created with built-in words; a compiler definition of the configuration store
// can replace them. Every list is sorted, ignores letter case and drops duplicates.

#include "platform/rtl/StringList.h"

#include <QtCore/QString>

namespace zq {

class TzqPageCompilerLists
{
public:
    // The 30 lists with their built-in words.
    TzqPageCompilerLists();
    TzqPageCompilerLists(const TzqPageCompilerLists &) = delete;
    TzqPageCompilerLists &operator=(const TzqPageCompilerLists &) = delete;

    // Named as the properties of the store.
    rtl::TStringList CURRENCY_CODES;
    rtl::TStringList CURRENCY_SYMBOLS;
    rtl::TStringList KEYWORDS_COMMON;
    rtl::TStringList MERGEWORDS_IDENTIFIER;
    rtl::TStringList MERGEWORDS_SPACETYPED;
    rtl::TStringList SPLITWORDS_IDENTIFIER;
    rtl::TStringList SPLITWORDS_NUMERIC;
    rtl::TStringList STOPWORDS_WWW;
    rtl::TStringList UNITS_AREA;
    rtl::TStringList UNITS_LENGTH;
    rtl::TStringList UNITS_PIECE;
    rtl::TStringList UNITS_RATIO;
    rtl::TStringList UNITS_VOLUME;
    rtl::TStringList UNITS_WEIGHT;
    rtl::TStringList UNITS_ELECTRICITY;
    rtl::TStringList UNITS;
    rtl::TStringList UNITS_NORM_AREA;
    rtl::TStringList UNITS_NORM_LENGTH;
    rtl::TStringList UNITS_NORM_PIECE;
    rtl::TStringList UNITS_NORM_RATIO;
    rtl::TStringList UNITS_NORM_VOLUME;
    rtl::TStringList UNITS_NORM_WEIGHT;
    rtl::TStringList UNITS_NORM_ELECTRICITY;
    rtl::TStringList UNITS_NORM;
    rtl::TStringList ABBREVIATIONS;
    rtl::TStringList DOCUMENTTYPES;
    rtl::TStringList SUFFIXES_KEYWORDS_NUMBERS;
    rtl::TStringList SUFFIXES_KEYWORDS_DATES;
    rtl::TStringList PREFIXES_KEYWORDS_NUMBERS;
    rtl::TStringList PREFIXES_KEYWORDS_DATES;

    // Every list takes the content of its namesake.
    void Assign(const TzqPageCompilerLists &Source);
    // Replaces the loadable lists by those of the stored compiler definition (an empty name does
    // nothing); a missing list empties its list. Raises Exception "compiler definition <name>
    // does not exists in Harn" or "unable to load list definitions from Harn"; lists read until
    // then keep their new words.
    void LoadFromHarn(const QString &Definition);
};

} // namespace zq
