#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <QtCore/QtGlobal>

// The string toolkit: class-level operations only, no state, safe on any thread.
// Positions at this boundary are 1-based; 0 means "not found" unless an operation
// says -1. Names ending in "A" take 8-bit text in the ANSI code page (windows-1252),
// all others UTF-16 text. Case folding maps each UTF-16 code unit on its own.

enum TSEARCH_TYPE : quint8 { FIRST_POS = 0, LAST_POS = 1, EACH_POS = 2 };
enum TAPPEND_TYPE : quint8 { REPLACE_FIRST = 0, REPLACE_LAST = 1 };
enum TFUTURE_TYPE : quint8 { NOT_IN_FUTURE = 0, IN_FUTURE = 1, OLD_AND_FUTURE = 2 };

struct TBetweenSearchResult
{
    QString ResultString;
    qint32 BeginPos = 0;
    qint32 EndPos = 0;
};

class TzqStrings
{
public:
    TzqStrings() = delete;

    // --- Search and comparison ---
    static qint32 PosW(const QString &Content, const QString &SearchString, qint32 FromPos = 1,
                       bool IgnoreCase = false);
    static qint32 PosA(const QByteArray &Content, const QByteArray &SearchString, qint32 FromPos = 1,
                       bool IgnoreCase = false);
    static bool Contains(const QString &Content, const QString &SearchString, bool IgnoreCase = false);
    static bool ContainsBetween(const QString &Content, const QString &SearchString, qint32 FromPos,
                                qint32 ToPos, bool IgnoreCase);
    static bool ContainsBetweenIgnoreTemplates(const QString &Content, const QString &SearchString,
                                               qint32 FromPos, qint32 ToPos,
                                               const QList<QByteArray> &ExclutionTemplates,
                                               bool IgnoreCase);
    static qint32 PosIgnoreTemplateW(const QString &Content, const QString &SearchString, qint32 FromPos,
                                     qint32 ToPos, const QList<QByteArray> &ExclutionTemplates,
                                     bool IgnoreCase);
    static qint32 GetLastPosW(const QString &Content, const QString &SearchString, bool IgnoreCase);

    static bool BeginWith(const QString &Content, const QString &BeginString, bool IgnoreCase,
                          bool TrimBefore);
    static bool BeginWithA(const QByteArray &Content, const QByteArray &BeginString, bool IgnoreCase,
                           bool TrimBefore);
    static bool EndsWith(const QString &Content, const QString &EndString, bool IgnoreCase);
    static bool EndsWithA(const QByteArray &Content, const QByteArray &EndString, bool IgnoreCase);

    static bool EqualsW(const QString &String1, const QString &String2, bool TrimBefore, bool IgnoreCase);
    static bool EqualsAnsi(const QByteArray &String1, const QByteArray &String2, bool TrimBefore,
                           bool IgnoreCase);
    static qint32 StrCompW(const QString &Value1, const QString &Value2, bool UseTrim, bool UseUpper,
                           bool UseDESC);

    static qint32 GetStrCount(const QByteArray &Text, const QByteArray &Find);
    static qint32 GetStrCountW(const QString &Text, const QString &Find);
    static qint32 GetStrCountExW(QString &Text, const QString &Find, bool IgnoreCase);
    static qint32 RightPosL(const QByteArray &Z, const QByteArray &Text);
    static qint32 RightPosWL(const QString &Z, const QString &Text);
    static qint32 RightPos(const QByteArray &Z, const QByteArray &Text);
    static qint32 RightPosW(const QString &Z, const QString &Text);
    static qint32 LastPos(const QByteArray &SubStr, const QByteArray &S);
    static qint32 OptPos(const QList<QByteArray> &SubStr, const QByteArray &S);
    static qint32 PartPos(const QString &Source, const QString &CheckStr, const QString &Delimiter);

    static bool IsEmptyW(const QString &Content, bool UseTrim);
    static bool IsEmptyA(const QByteArray &Content, bool UseTrim);
    static bool IsNotEmptyW(const QString &Content, bool UseTrim);
    static bool IsNotEmptyA(const QByteArray &Content, bool UseTrim);
    static bool IsLengthBiggerAsW(const QString &Content, qint32 Count, bool TrimBefore);
    static bool IsLenghtSmallerAsW(const QString &Content, qint32 Count, bool TrimBefore);

    static bool CheckStringTemplate(const QString &Content, const QString &Pre, const QString &SearchText,
                                    const QString &Post, TSEARCH_TYPE SearchType);

    // --- Clean-up, escaping and compression ---
    // --- end clean-up ---
};
