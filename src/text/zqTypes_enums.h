#pragma once

// The enumerations every subsystem exchanges. A user of an enumeration includes this
// header alone; zqTypes.h adds the records and the stored words.
//
// Enumeration order is the ordinal value and is relied on (stored numbers,
// range tests, the log level filter): append new members at the end only.

#include "platform/rtl/EnumSet.h"

#include <QtCore/QtGlobal>

#include <cstddef>
#include <type_traits>

namespace zq {

// --- Platform values the records carry ----------------------------------------

using TColor = qint32;

// Case mode of an edit control.
enum TEditCharCase { ecNormal, ecUpperCase, ecLowerCase };

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = rtl::EnumSet<TFontStyle>;

// --- Enumerations -------------------------------------------------------------
// Enumerations whose member prefix another enumeration of the system shares
// (data origin, queue task, work stack) are scoped.

enum TFileTimes { ftLastAccess, ftLastWrite, ftCreation };

enum TFileAge { faYounger, faOlder };

enum TCharEncodeType { zqCE_UTF8, zqCE_UTF16 };

enum class TzqDataOrigin { zqDO_Database, zqDO_FileSystem, zqDO_Conversion, zqDO_Unknown, zqDO_TempData };

enum TzqSchemeFieldType {
    zqSFT_Editbox,
    zqSFT_Checkbox,
    zqSFT_Combobox,
    zqSFT_Memobox,
    zqSFT_Datebox,
    zqSFT_Separator
};

enum TzqLogInfoType {
    zqLog_Info,
    zqLog_Error,
    zqLog_Warning,
    zqLog_Success,
    zqLog_Debug,
    zqLog_Trace,
    zqLog_Process,
    zqLog_Startup,
    zqLog_Shutdown,
    zqLog_Critical,
    zqLog_Note,
    zqLog_User,
    zqLog_Verify,
    zqLog_Create,
    zqLog_Modify,
    zqLog_Delete,
    zqLog_Input,
    zqLog_Blob,
    zqLog_Meta,
    zqLog_Subject,
    zqLog_Register,
    zqLog_Import,
    zqLog_Export,
    zqLog_Unknown
};

enum TzqLogOriginType { zqLOT_System, zqLOT_User };

enum TzqQueueState {
    zqQS_Import,
    zqQS_Idle,
    zqQS_Export,
    zqQS_Error,
    zqQS_Warning,
    zqQS_Processing,
    zqQS_OnHold,
    zqQS_PostScript,
    zqQS_PreScript,
    zqQS_Unknown
};

enum class TzqQueueTask { zqQT_Export, zqQT_Felgar, zqQT_Unknown, zqQT_Move };
template <> struct rtl::EnumCount<TzqQueueTask> : std::integral_constant<std::size_t, 4>
{
};
using TzqQueueTasks = rtl::EnumSet<TzqQueueTask>;

enum TzqBlobDestination { zqBD_FileSystem, zqBD_Database };

enum TzqTransferMode { zqTM_Copy, zqTM_Move };

// zqDBT_SQLite is the embedded store of this system, after the stored members.
enum TzqDatabaseType {
    zqDBT_Unknown,
    zqDBT_Harn,
    zqDBT_MSSQL,
    zqDBT_MSSQL2000,
    zqDBT_MSSQL2005,
    zqDBT_MSSQL2008,
    zqDBT_MSSQL2012,
    zqDBT_MSSQL2014,
    zqDBT_MSSQL2016,
    zqDBT_MySQL,
    zqDBT_Oracle,
    zqDBT_DB2,
    zqDBT_Informix,
    zqDBT_SQLite
};

enum TzqTransactionType { zqTT_Begin, zqTT_Commit, zqTT_RollBack };

enum TzqThemeOption { zqTO_Unknown, zqTO_Enabled, zqTO_Disabled };

enum TzqFieldDataType {
    zqFDT_Text,
    zqFDT_VarChar,
    zqFDT_Date,
    zqFDT_Numeric,
    zqFDT_Float,
    zqFDT_Currency,
    zqFDT_Boolean
};

// Same members in the same order as the cipher's encoding; converted by position.
enum TzqEncoding {
    zqENC_None,
    zqENC_Base64,
    zqENC_Strong,
    zqENC_Mega,
    zqENC_DCW,
    zqENC_Service,
    zqENC_Internal
};

enum TzqOCREngine {
    zqOCR_Unknown,
    zqOCR_FineReader,
    zqOCR_Transym,
    zqOCR_Tesseract,
    zqOCR_MSO,
    zqOCR_Nicomsoft
};

enum TzqRecognitionEngine {
    zqRE_Unknown,
    zqRE_Amyuni,
    zqRE_Orpalis,
    zqRE_FineReader,
    zqRE_Transym,
    zqRE_Tesseract,
    zqRE_Nicomsoft,
    zqRE_FreeOCR
};

enum TzqSQLQueryType { zqSQT_SELECT, zqSQT_INSERT, zqSQT_UPDATE, zqSQT_DELETE };

enum TzqAlignment { zqAL_Left, zqAL_Right, zqAL_Center, zqAL_Unknown };

enum TzqCPUPlatform { zqCPU_x86, zqCPU_x64, zqCPU_Unknown };

enum TzqOSPlatform {
    zqOSP_Unknown,
    zqOSP_Common,
    zqOSP_Win32,
    zqOSP_Win64,
    zqOSP_None,
    zqOSP_Linux32,
    zqOSP_Linux64
};

// A fixed underlying type: a caller's value beyond the two stays a valid value (it hands nothing back).
enum TzqHTTPHeaderType : int { zqHHT_Custom, zqHHT_Raw };

// A fixed underlying type: ordinals beyond the list (from stored settings) stay valid values.
enum TzqEnterpriseService : int {
    zqESVC_VEK,
    zqESVC_BRASK,
    zqESVC_YONX,
    zqESVC_QUENTAR,
    zqESVC_FELGAR,
    zqESVC_DUVESSA,
    zqESVC_HOLMAK,
    zqESVC_GRENDA,
    zqESVC_WASKO,
    zqESVC_TREVIN,
    zqESVC_REMOTEQUERY,
    zqESVC_BELLIQ,
    zqESVC_DOVRABATCH,
    zqESVC_NORVAT,
    zqESVC_ENTERPRISE,
    zqESVC_ZIMBEL
};

enum TzqRQBehaviour { zqRQB_Static, zqRQB_Dynamic, zqRQB_Popup, zqRQB_Unknown };

enum class TzqWorkStack { zqWS_Stack, zqWS_Reserve, zqWS_Tacks, zqWS_None };

enum TzqFieldState { zqFS_None, zqFS_Okay, zqFS_Error, zqFS_Warning, zqFS_Note };

enum TzqHTTPCommands {
    zqHC_Unknown,
    zqHC_None,
    zqHC_Head,
    zqHC_Get,
    zqHC_Post,
    zqHC_Delete,
    zqHC_Put,
    zqHC_Trace,
    zqHC_Option,
    zqHC_Options,
    zqHC_Patch,
    zqHC_Copy,
    zqHC_Lock,
    zqHC_Unlock,
    zqHC_Mkcol,
    zqHC_Move,
    zqHC_Propfind,
    zqHC_Proppatch,
    zqHC_Link,
    zqHC_Unlink,
    zqHC_Purge,
    zqHC_View
};

enum TzqCryptingMethod { zqCM_None, zqCM_3DES, zqCM_AES256 };

enum TzqPDFConformance {
    zqPDF_Unknown,
    zqPDF_Common,
    zqPDF_A_1a,
    zqPDF_A_1b,
    zqPDF_A_2a,
    zqPDF_A_2b,
    zqPDF_A_2u,
    zqPDF_A_3a,
    zqPDF_A_3b,
    zqPDF_A_3u,
    zqPDF_UA_1,
    zqPDF_1_0,
    zqPDF_1_1,
    zqPDF_1_2,
    zqPDF_1_3,
    zqPDF_1_4,
    zqPDF_1_5,
    zqPDF_1_6,
    zqPDF_1_7,
    zqPDF_2_0
};

enum TzqLengthUnit { zqLU_Pixel, zqLU_Twips, zqLU_mm, zqLU_cm, zqLU_m, zqLU_Inch };

enum TzqWindowsVersion {
    zqWV_Unknown,
    zqWV_WinNT,
    zqWV_Win2000,
    zqWV_WinXP,
    zqWV_WinVista,
    zqWV_Win7,
    zqWV_Win8,
    zqWV_Win8_1,
    zqWV_Win10,
    zqWV_WinServer2003,
    zqWV_WinServer2003R2,
    zqWV_WinServer2008,
    zqWV_WinServer2008R2,
    zqWV_WinServer2012,
    zqWV_WinServer2012R2,
    zqWV_WinServer2016
};

enum TzqVersionComparison { zqVC_Unknown, zqVC_Identical, zqVC_Older, zqVC_Newer };

enum TEngineType {
    zqET_Unknown,
    zqET_ExportService,
    zqET_ConversionEngine,
    zqET_UserExit,
    zqET_RecognitionEngine,
    zqET_ImportEngine,
    zqET_WorkerEngine
};

enum TEngineDllInterfaceType { zqEIT_PASCAL, zqEIT_STDCALL };

enum TzqIPType { zqIPv4, zqIPv6, zqIPUnknown };

} // namespace zq
