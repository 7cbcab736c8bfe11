#pragma once

namespace zq::imagingkit {

// Every kit operation that can fail returns one of these integer statuses, 0 for success. The
// values are the ones callers above translate into texts, so they never change.
namespace Status {
constexpr int Ok = 0;
constexpr int GenericError = 1;
constexpr int InvalidParameter = 2;
constexpr int OutOfMemory = 3;
constexpr int NotImplemented = 6;
constexpr int WrongState = 8;
constexpr int Aborted = 9;
constexpr int FileNotFound = 10;
constexpr int ValueOverflow = 11; // an image or page larger than the kit decodes
constexpr int AccessDenied = 12;
constexpr int UnknownImageFormat = 13;
constexpr int UnsupportedImageFormat = 22;
constexpr int PrintingError = 24;
constexpr int TimedOut = 25;
constexpr int CannotCreateFile = 41;
constexpr int UnsupportedPixelFormat = 62;
constexpr int PdfPasswordNeeded = 502;
constexpr int PdfCannotOpenFile = 504;
constexpr int PdfRenderingPageError = 505;
constexpr int PdfGenericError = 506;
constexpr int OcrDictionaryNotFound = 801;
constexpr int OcrUnhandledException = 802;
} // namespace Status

} // namespace zq::imagingkit
