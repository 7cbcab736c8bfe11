/*
 * Mirrors the structures and signatures of the RFC library, so that it can be called without its
 * own headers. The structures cross the library boundary by address, so the order, types and array
 * sizes of their members are a binary contract. Calls that return an int succeed with kOk; calls
 * that return a Handle fail with null.
 */
#pragma once

// Not interface: the C entry points of the RFC library as this layer calls them, resolved at run
// time. Texts are UTF-16 (char16_t); every call reports failures in an error record.

#include <QtCore/QtGlobal>

namespace zq::sap::detail {

using UC = char16_t;
using Handle = void *;

constexpr int kOk = 0;
// 30 characters and the terminating zero.
constexpr int kNameSize = 30 + 1;

// Directions of a function parameter.
constexpr int kImport = 0x01;
constexpr int kExport = 0x02;
constexpr int kChanging = 0x03;
// Contains the import and export bits too (7 & 1 and 7 & 2 are both non-zero), so a table must be
// told by equality before the single bits are tested.
constexpr int kTables = 0x07;

struct ErrorInfo
{
    int code;
    int group;
    UC key[128];
    UC message[512];
    UC abapMsgClass[20 + 1];
    UC abapMsgType[1 + 1];
    UC abapMsgNumber[3 + 1];
    UC abapMsgV1[50 + 1];
    UC abapMsgV2[50 + 1];
    UC abapMsgV3[50 + 1];
    UC abapMsgV4[50 + 1];
};

// Borrowed pointers: both texts must stay alive until OpenConnection returns.
struct ConnectionParameter
{
    const UC *name;
    const UC *value;
};

struct ParameterDesc
{
    UC name[kNameSize];
    int type;
    int direction;
    unsigned nucLength;
    unsigned ucLength;
    unsigned decimals;
    Handle typeDescHandle;
    UC defaultValue[30 + 1];
    UC parameterText[79 + 1];
    unsigned char optional;
    void *extendedDescription;
};

struct FieldDesc
{
    UC name[kNameSize];
    int type;
    unsigned nucLength;
    unsigned nucOffset;
    unsigned ucLength;
    unsigned ucOffset;
    unsigned decimals;
    Handle typeDescHandle;
    void *extendedDescription;
};

// Filled by symbol name, so the order of the members is free, but dlsym knows no types: a wrong
// signature here still compiles and shows only when called.
struct Api
{
    Handle (*OpenConnection)(const ConnectionParameter *, unsigned, ErrorInfo *);
    int (*CloseConnection)(Handle, ErrorInfo *);
    Handle (*GetFunctionDesc)(Handle, const UC *, ErrorInfo *);
    int (*GetParameterCount)(Handle, unsigned *, ErrorInfo *);
    int (*GetParameterDescByIndex)(Handle, unsigned, ParameterDesc *, ErrorInfo *);
    int (*GetFieldCount)(Handle, unsigned *, ErrorInfo *);
    int (*GetFieldDescByIndex)(Handle, unsigned, FieldDesc *, ErrorInfo *);
    Handle (*GetTypeDesc)(Handle, const UC *, ErrorInfo *);
    Handle (*CreateFunction)(Handle, ErrorInfo *);
    int (*DestroyFunction)(Handle, ErrorInfo *);
    int (*Invoke)(Handle, Handle, ErrorInfo *);
    int (*SetChars)(Handle, const UC *, const UC *, unsigned, ErrorInfo *);
    int (*SetBytes)(Handle, const UC *, const unsigned char *, unsigned, ErrorInfo *);
    int (*GetStringLength)(Handle, const UC *, unsigned *, ErrorInfo *);
    int (*GetString)(Handle, const UC *, UC *, unsigned, unsigned *, ErrorInfo *);
    int (*GetBytes)(Handle, const UC *, unsigned char *, unsigned, ErrorInfo *);
    int (*GetTable)(Handle, const UC *, Handle *, ErrorInfo *);
    int (*GetRowCount)(Handle, unsigned *, ErrorInfo *);
    int (*MoveTo)(Handle, unsigned, ErrorInfo *);
    Handle (*AppendNewRow)(Handle, ErrorInfo *);
};

} // namespace zq::sap::detail
