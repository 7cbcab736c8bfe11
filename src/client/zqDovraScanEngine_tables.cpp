/*
 * Answers lookups on two constant tables, one of capability names and one of paper sizes. A paper
 * name leads to a TWAIN size code and the code to a sheet in millimetres, which ScanTWAIN chains
 * to get its scan area. The names offered with a device's capabilities come from the same paper
 * table, so a name picked there can be resolved again. Searches run from the top and stop at the
 * first match, so row order decides wherever a code occurs twice. Nothing here changes at run
 * time, and the calls need no particular order.
 */
#include "client/zqDovraScanEngine.h"

#include <array>

namespace zq::dovra {

namespace {

// Ties a capability's name to its identifier, which is kept as text and parsed anew at each
// lookup.
struct TwainCapRow
{
    const char *Name;
    // The lookup skips the first character unseen and reads the rest as base 16: "$1012" becomes
    // 0x1012, or 4114. The array's size is written out and must equal the number of rows, since a
    // row without initialisers would have a null pointer here.
    const char *Id; // "$" and hexadecimal digits
    char Kind;      // 'S' text-valued, 'N' numeric
};

// The capability names of the TWAIN standard with its identifiers, and two custom ones.
constexpr std::array<TwainCapRow, 130> kTwainCaps = {{
    {"CAP_XFERCOUNT", "$0001", 'N'},
    {"ICAP_COMPRESSION", "$0100", 'N'},
    {"ICAP_PIXELTYPE", "$0101", 'N'},
    {"ICAP_UNITS", "$0102", 'N'},
    {"ICAP_XFERMECH", "$0103", 'N'},
    {"CAP_AUTHOR", "$1000", 'S'},
    {"CAP_CAPTION", "$1001", 'S'},
    {"CAP_FEEDERENABLED", "$1002", 'N'},
    {"CAP_FEEDERLOADED", "$1003", 'N'},
    {"CAP_TIMEDATE", "$1004", 'S'},
    {"CAP_SUPPORTEDCAPS", "$1005", 'N'},
    {"CAP_EXTENDEDCAPS", "$1006", 'N'},
    {"CAP_AUTOFEED", "$1007", 'N'},
    {"CAP_CLEARPAGE", "$1008", 'N'},
    {"CAP_FEEDPAGE", "$1009", 'N'},
    {"CAP_REWINDPAGE", "$100A", 'N'},
    {"CAP_INDICATORS", "$100B", 'N'},
    {"CAP_SUPPORTEDCAPSEXT", "$100C", 'N'},
    {"CAP_PAPERDETECTABLE", "$100D", 'N'},
    {"CAP_UICONTROLLABLE", "$100E", 'N'},
    {"CAP_DEVICEONLINE", "$100F", 'N'},
    {"CAP_AUTOSCAN", "$1010", 'N'},
    {"CAP_THUMBNAILSENABLED", "$1011", 'N'},
    {"CAP_DUPLEX", "$1012", 'N'},
    {"CAP_DUPLEXENABLED", "$1013", 'N'},
    {"CAP_ENABLEDSUIONLY", "$1014", 'N'},
    {"CAP_CUSTOMDSDATA", "$1015", 'N'},
    {"CAP_ENDORSER", "$1016", 'N'},
    {"CAP_JOBCONTROL", "$1017", 'N'},
    {"CAP_ALARMS", "$1018", 'N'},
    {"CAP_ALARMVOLUME", "$1019", 'N'},
    {"CAP_AUTOMATICCAPTURE", "$101A", 'N'},
    {"CAP_TIMEBEFOREFIRSTCAPTURE", "$101B", 'N'},
    {"CAP_TIMEBETWEENCAPTURES", "$101C", 'N'},
    {"CAP_CLEARBUFFERS", "$101D", 'N'},
    {"CAP_MAXBATCHBUFFERS", "$101E", 'N'},
    {"CAP_DEVICETIMEDATE", "$101F", 'S'},
    {"CAP_POWERSUPPLY", "$1020", 'N'},
    {"CAP_CAMERAPREVIEWUI", "$1021", 'N'},
    {"CAP_DEVICEEVENT", "$1022", 'N'},
    {"CAP_SERIALNUMBER", "$1024", 'S'},
    {"CAP_PRINTER", "$1026", 'N'},
    {"CAP_PRINTERENABLED", "$1027", 'N'},
    {"CAP_PRINTERINDEX", "$1028", 'N'},
    {"CAP_PRINTERMODE", "$1029", 'N'},
    {"CAP_PRINTERSTRING", "$102A", 'S'},
    {"CAP_PRINTERSUFFIX", "$102B", 'S'},
    {"CAP_LANGUAGE", "$102C", 'N'},
    {"CAP_FEEDERALIGNMENT", "$102D", 'N'},
    {"CAP_FEEDERORDER", "$102E", 'N'},
    {"CAP_REACQUIREALLOWED", "$1030", 'N'},
    {"CAP_BATTERYMINUTES", "$1032", 'N'},
    {"CAP_BATTERYPERCENTAGE", "$1033", 'N'},
    {"ICAP_AUTOBRIGHT", "$1100", 'N'},
    {"ICAP_BRIGHTNESS", "$1101", 'N'},
    {"ICAP_CONTRAST", "$1103", 'N'},
    {"ICAP_CUSTHALFTONE", "$1104", 'N'},
    {"ICAP_EXPOSURETIME", "$1105", 'N'},
    {"ICAP_FILTER", "$1106", 'N'},
    {"ICAP_FLASHUSED", "$1107", 'N'},
    {"ICAP_GAMMA", "$1108", 'N'},
    {"ICAP_HALFTONES", "$1109", 'S'},
    {"ICAP_HIGHLIGHT", "$110A", 'N'},
    {"ICAP_IMAGEFILEFORMAT", "$110C", 'N'},
    {"ICAP_LAMPSTATE", "$110D", 'N'},
    {"ICAP_LIGHTSOURCE", "$110E", 'N'},
    {"ICAP_ORIENTATION", "$1110", 'N'},
    {"ICAP_PHYSICALWIDTH", "$1111", 'N'},
    {"ICAP_PHYSICALHEIGHT", "$1112", 'N'},
    {"ICAP_SHADOW", "$1113", 'N'},
    {"ICAP_FRAMES", "$1114", 'N'},
    {"ICAP_XNATIVERESOLUTION", "$1116", 'N'},
    {"ICAP_YNATIVERESOLUTION", "$1117", 'N'},
    {"ICAP_XRESOLUTION", "$1118", 'N'},
    {"ICAP_YRESOLUTION", "$1119", 'N'},
    {"ICAP_MAXFRAMES", "$111A", 'N'},
    {"ICAP_TILES", "$111B", 'N'},
    {"ICAP_BITORDER", "$111C", 'N'},
    {"ICAP_CCITTKFACTOR", "$111D", 'N'},
    {"ICAP_LIGHTPATH", "$111E", 'N'},
    {"ICAP_PIXELFLAVOR", "$111F", 'N'},
    {"ICAP_PLANARCHUNKY", "$1120", 'N'},
    {"ICAP_ROTATION", "$1121", 'N'},
    {"ICAP_SUPPORTEDSIZES", "$1122", 'N'},
    {"ICAP_THRESHOLD", "$1123", 'N'},
    {"ICAP_XSCALING", "$1124", 'N'},
    {"ICAP_YSCALING", "$1125", 'N'},
    {"ICAP_BITORDERCODES", "$1126", 'N'},
    {"ICAP_PIXELFLAVORCODES", "$1127", 'N'},
    {"ICAP_JPEGPIXELTYPE", "$1128", 'N'},
    {"ICAP_TIMEFILL", "$112A", 'N'},
    {"ICAP_BITDEPTH", "$112B", 'N'},
    {"ICAP_BITDEPTHREDUCTION", "$112C", 'N'},
    {"ICAP_UNDEFINEDIMAGESIZE", "$112D", 'N'},
    {"ICAP_IMAGEDATASET", "$112E", 'N'},
    {"ICAP_EXTIMAGEINFO", "$112F", 'N'},
    {"ICAP_MINIMUMHEIGHT", "$1130", 'N'},
    {"ICAP_MINIMUMWIDTH", "$1131", 'N'},
    {"ICAP_AUTODISCARDBLANKPAGES", "$1134", 'N'},
    {"ICAP_FLIPROTATION", "$1136", 'N'},
    {"ICAP_BARCODEDETECTIONENABLED", "$1137", 'N'},
    {"ICAP_SUPPORTEDBARCODETYPES", "$1138", 'N'},
    {"ICAP_BARCODEMAXSEARCHPRIORITIES", "$1139", 'N'},
    {"ICAP_BARCODESEARCHPRIORITIES", "$113A", 'N'},
    {"ICAP_BARCODESEARCHMODE", "$113B", 'N'},
    {"ICAP_BARCODEMAXRETRIES", "$113C", 'N'},
    {"ICAP_BARCODETIMEOUT", "$113D", 'N'},
    {"ICAP_ZOOMFACTOR", "$113E", 'N'},
    {"ICAP_PATCHCODEDETECTIONENABLED", "$113F", 'N'},
    {"ICAP_SUPPORTEDPATCHCODETYPES", "$1140", 'N'},
    {"ICAP_PATCHCODEMAXSEARCHPRIORITIES", "$1141", 'N'},
    {"ICAP_PATCHCODESEARCHPRIORITIES", "$1142", 'N'},
    {"ICAP_PATCHCODESEARCHMODE", "$1143", 'N'},
    {"ICAP_PATCHCODEMAXRETRIES", "$1144", 'N'},
    {"ICAP_PATCHCODETIMEOUT", "$1145", 'N'},
    {"ICAP_FLASHUSED2", "$1146", 'N'},
    {"ICAP_IMAGEFILTER", "$1147", 'N'},
    {"ICAP_NOISEFILTER", "$1148", 'N'},
    {"ICAP_OVERSCAN", "$1149", 'N'},
    {"ICAP_AUTOMATICBORDERDETECTION", "$1150", 'N'},
    {"ICAP_AUTOMATICDESKEW", "$1151", 'N'},
    {"ICAP_AUTOMATICROTATE", "$1152", 'N'},
    {"ICAP_JPEGQUALITY", "$1153", 'N'},
    {"ICAP_FEEDERTYPE", "$1154", 'N'},
    {"ICAP_ICCPROFILE", "$1155", 'N'},
    {"ICAP_AUTOSIZE", "$1156", 'N'},
    {"ACAP_AUDIOFILEFORMAT", "$1201", 'N'},
    {"ACAP_XFERMECH", "$1202", 'N'},
    {"CAP_CUSTOMBASE", "$8000", 'N'},
    {"CAP_PROFILES", "$809F", 'N'},
}};

// Several names may share a code, as A4LETTER and A4 share 1. Such rows must also have the same
// measures, because the search by code never gets past the first of them. The array's size has to
// grow with each added row.
struct PaperSizeRow
{
    // Matched exactly, including case, and also the text offered to the user of the page size
    // list, so renaming a row makes profiles that hold the old name resolve to 0.
    const char *Name;
    // Zero belongs to NONE and is also the answer for an unknown name, so no real sheet may use
    // it. The codes have a gap: 8 has no row.
    qint32 Value; // the TWAIN supported-size code
    // Fractions matter for sheets defined in inches: USLETTER is 8.5 by 11 inches, and 8.5 * 25.4
    // gives 215.9, 11 * 25.4 gives 279.4.
    double WidthMm;
    double HeightMm;
};

// The TWAIN supported sizes: names in the order TWAIN devices offer them, their codes and the
// sheet in millimetres (portrait), which becomes the scan area.
constexpr std::array<PaperSizeRow, 58> kPaperSizes = {{
    {"NONE", 0, 0, 0},
    {"A4LETTER", 1, 210, 297},
    {"B5LETTER", 2, 182, 257},
    {"USLETTER", 3, 215.9, 279.4},
    {"USLEGAL", 4, 215.9, 355.6},
    {"A5", 5, 148, 210},
    {"B4", 6, 250, 353},
    {"B6", 7, 125, 176},
    {"USLEDGER", 9, 279.4, 431.8},
    {"USEXECUTIVE", 10, 184.15, 266.7},
    {"A3", 11, 297, 420},
    {"B3", 12, 353, 500},
    {"A6", 13, 105, 148},
    {"C4", 14, 229, 324},
    {"C5", 15, 162, 229},
    {"C6", 16, 114, 162},
    {"A04", 17, 1682, 2378},
    {"A02", 18, 1189, 1682},
    {"A0", 19, 841, 1189},
    {"A1", 20, 594, 841},
    {"A2", 21, 420, 594},
    {"A4", 1, 210, 297},
    {"A7", 22, 74, 105},
    {"A8", 23, 52, 74},
    {"A9", 24, 37, 52},
    {"A10", 25, 26, 37},
    {"ISOB0", 26, 1000, 1414},
    {"ISOB1", 27, 707, 1000},
    {"ISOB2", 28, 500, 707},
    {"ISOB3", 12, 353, 500},
    {"ISOB4", 6, 250, 353},
    {"ISOB5", 29, 176, 250},
    {"ISOB6", 7, 125, 176},
    {"ISOB7", 30, 88, 125},
    {"ISOB8", 31, 62, 88},
    {"ISOB9", 32, 44, 62},
    {"ISOB10", 33, 31, 44},
    {"JISB0", 34, 1030, 1456},
    {"JISB1", 35, 728, 1030},
    {"JISB2", 36, 515, 728},
    {"JISB3", 37, 364, 515},
    {"JISB4", 38, 257, 364},
    {"JISB5", 2, 182, 257},
    {"JISB6", 39, 128, 182},
    {"JISB7", 40, 91, 128},
    {"JISB8", 41, 64, 91},
    {"JISB9", 42, 45, 64},
    {"JISB10", 43, 32, 45},
    {"C0", 44, 917, 1297},
    {"C1", 45, 648, 917},
    {"C2", 46, 458, 648},
    {"C3", 47, 324, 458},
    {"C7", 48, 81, 114},
    {"C8", 49, 57, 81},
    {"C9", 50, 40, 57},
    {"C10", 51, 28, 40},
    {"USSTATEMENT", 52, 139.7, 215.9},
    {"BUSINESSCARD", 53, 90, 55},
}};

} // namespace

// Returns the table's name for an identifier, or its hexadecimal digits followed by "h" when no
// row has it. 0x1002 gives CAP_FEEDERENABLED; 0x110B has no row and gives "110Bh", the suffix
// staying lower case because it is added after the conversion to capitals.
QString TzqScanEngine::GetTWAINCapName(qint32 CapId)
{
    for (const TwainCapRow &row : kTwainCaps) {
        bool ok = false;
        // A text that does not parse yields 0, so without the test of ok such a row would pass for
        // identifier 0. The test has to come second, as ok is set by the parse.
        if (QByteArray(row.Id + 1).toInt(&ok, 16) == CapId && ok)
            return QString::fromLatin1(row.Name);
    }
    // Four digits at least; a negative identifier shows all eight (as an unsigned 32-bit number).
    return QStringLiteral("%1").arg(quint32(CapId), 4, 16, QLatin1Char('0')).toUpper() + u'h';
}

// Turns a paper name into its TWAIN size code. "JISB5" gives 2, the same code as "B5LETTER", so
// the name cannot be recovered from the result.
qint32 TzqScanEngine::GetTwainPaperSize(const QString &PaperSize)
{
    for (const PaperSizeRow &row : kPaperSizes) {
        if (PaperSize == QLatin1String(row.Name))
            return row.Value;
    }
    // An unknown or empty name is treated like NONE and raises no error; "a4" in lower case ends
    // here as well.
    return 0;
}

// Turns a size code into width and height in millimetres. Code 2 stops at the row of B5LETTER and
// gives 182 by 257, which also holds for JISB5 further down.
QSizeF TzqScanEngine::GetTwainPaperSizeMm(qint32 PaperSize)
{
    for (const PaperSizeRow &row : kPaperSizes) {
        if (row.Value == PaperSize)
            return QSizeF(row.WidthMm, row.HeightMm);
    }
    // A code without a row, such as 8, gives a default QSizeF, which is invalid with both sides at
    // -1. Code 0 does have a row and gives a valid size of 0 by 0, so a caller that wants to catch
    // both should test isEmpty, not isValid.
    return {};
}

// Builds the list of names that FillCapabilities puts into a device's page sizes. It keeps the
// table's order, starts with NONE and includes names that stand for the same sheet, so moving a
// row also moves the entry in that list.
QStringList TzqScanEngine::TwainPaperSizeNames()
{
    QStringList names;
    for (const PaperSizeRow &row : kPaperSizes)
        names << QString::fromLatin1(row.Name);
    return names;
}

} // namespace zq::dovra
