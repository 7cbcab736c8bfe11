#pragma once

#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitPdf.h"
#include "platform/rtl/StringList.h"
#include "text/zqMath.h"
#include "text/zqTypes_enums.h"
#include "text/zqTypes_records.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

class QImage;

namespace zq {

// The document information written PDFs receive.
struct TzqFileMetaData
{
    QString Title;
    QString Author;
    QString Subject;
    QString KeyWords;
    QString Creator;
};

enum TzqBinarizationMode { zqBM_Default, zqBM_Fast, zqBM_Bradley, zqBM_Sauvola, zqBM_Otsu };

enum TzqColorFileFormat { zqCF_JPEG, zqCF_JP2000 };

enum TzqOMRType { zqOMR_Rectangle, zqOMR_Oval };

// A mark zone: Zone in twips from the top left corner of page Page (from 1); Default is the
// value when the page does not exist.
struct TzqOMRZone
{
    qint32 Id = 0;
    TRect Zone;
    qint32 Page = 1;
    bool Default = false;
    TzqOMRType OMRType = zqOMR_Rectangle;
    double Sensitivity = 50;
};
using TzqOMRZones = QList<TzqOMRZone>;

struct TzqOMRResult
{
    qint32 Id = 0;
    TRect Zone;
    qint32 Page = 0;
    bool Value = false;
    qint32 Confidence = 0;
};
using TzqOMRResults = QList<TzqOMRResult>;

// The imaging facade: class operations only. Every operation makes the kit objects it needs
// and releases them before it returns, so any thread may call any operation at any time.
// Failures are rtl::Exception with a lower-case English text; a missing source file makes
// most operations return false instead.
class TzqImaging
{
public:
    TzqImaging() = delete;

    // Every PDF the facade writes or rewrites names this producer.
    static QString ProducerText();

    // ---- Colours and units ----

    // Web colours are "RRGGBB"; TColor is $00BBGGRR.
    static TColor WebColorToNativeColor(const QString &WebColor);
    static QString NativeColorToWebColor(TColor Color);
    static QString GetWebColor(quint8 Red, quint8 Green, quint8 Blue);
    static TColor GetNativeColor(quint8 Red, quint8 Green, quint8 Blue);
    static qint32 TwipsToPixel(qint32 Resolution, qint32 Twips);
    // Resolution 0 gives 0.
    static qint32 PixelToTwips(qint32 Resolution, qint32 Pixel);
    static qint32 PointsToTwips(qint32 Points);
    static qint32 PointsToPixel(qint32 Resolution, qint32 Points);
    static qint32 MmToTwips(double Mm);
    static double TwipsToMm(qint32 Twips);

    // ---- Kit values, statuses and objects ----

    static qint32 GetTiffCompressionFromBitDepth(qint32 BitDepth);
    static qint32 GetJPEG2000CompressionFromPercent(qint32 Quality);
    static bool IsGdPictureAvailable();
    static bool ForceGarbageCollection();
    static QString GetGdPictureErrorMessage(qint32 Code);
    // RaiseExceptions: a non-zero status raises its text.
    static bool CheckGdPictureResult(qint32 Code, bool RaiseExceptions);
    static bool BinarizeImage(imagingkit::Image &Image, TzqBinarizationMode Mode);

    // ---- File types, by the last extension of the name only ----

    static bool IsImage(const QString &FileName);
    static bool IsTIFF(const QString &FileName);
    static bool IsJPEG(const QString &FileName);
    static bool IsJPEG2000(const QString &FileName);
    static bool IsJBIG(const QString &FileName);
    static bool IsPNG(const QString &FileName);
    static bool IsBMP(const QString &FileName);
    static bool IsTGA(const QString &FileName);
    static bool IsGIF(const QString &FileName);
    static bool IsPDF(const QString &FileName);
    static bool IsXPS(const QString &FileName);
    static bool IsDOCX(const QString &FileName);
    static bool IsDOC(const QString &FileName);
    static bool IsMSG(const QString &FileName);
    static bool IsEML(const QString &FileName);
    static bool IsHTML(const QString &FileName);
    static bool IsXLSX(const QString &FileName);
    static bool IsXLS(const QString &FileName);
    static bool IsODT(const QString &FileName);
    static bool IsRTF(const QString &FileName);
    static bool IsPPT(const QString &FileName);
    static bool IsPPTX(const QString &FileName);
    static bool IsText(const QString &FileName);
    static bool IsOffice(const QString &FileName);

    // ---- Metadata and bitmaps ----

    static TzqFileMetaData GetFileMetaDataRecord(const QString &Title, const QString &Author,
                                                 const QString &Subject, const QString &KeyWords,
                                                 const QString &Creator);
    static bool SetPDFMetaData(imagingkit::PdfDocument &GdPDF, const TzqFileMetaData &FileMetaData);
    // A packed DIB (bitmap information header, colour table, pixels) as an image; a null image
    // when the bytes hold no readable bitmap.
    static QImage hDIBToTBitmap(const QByteArray &hDIB);

    // ---- Page information, full text and orientation ----

    static bool IsMultiPageTIFF(const QString &FileName);
    static qint32 GetPageCount(const QString &FileName);
    static bool GetResolution(const QString &FileName, qint32 &XRes, qint32 &YRes);
    static bool GetResolution2(const QString &FileName, qint32 &XRes, qint32 &YRes, qint32 &Width,
                               qint32 &Height);
    // Appends the words of the file's text, OCR included; false for a kind of file it cannot read.
    static bool GetFullText(const QString &SourceFile, rtl::TStrings &FullText);
    // Appends the file's text, OCR included; false for a kind of file it cannot read.
    static bool GetFullText(const QString &SourceFile, QString &FullText);
    // The darkness of an area given in twips, in per cent: 0 for white, 100 for black.
    static double GetRadiographicDensity(const imagingkit::Image &Image, const TRect &Rect);
    static qint32 GetImageOrientation(const QString &FileName);
    static bool AutoRotateImage(const QString &FileName, bool Deskew);
    static bool AutoRotatePDF(const QString &FileName, bool CheckForImagePDF, bool Deskew);
    static bool AutoRotate(const QString &FileName, bool CheckForImagePDF, bool Deskew);

    // ---- Rendering PDF pages ----

    // Page files "name-001.jpg" (".tif" for 1-bit pages) in TargetPath.
    static bool ConvertPDFtoImages(const QString &SourceFile, const QString &TargetPath, qint32 RenderDPI,
                                   qint32 JPEGQuality, rtl::TStrings *TargetFiles);
    // Page files Prefix + "name-001" + the extension of TargetPath (by the pixels when it has
    // none) in the folder of TargetPath; PageLimit 0 renders every page.
    static bool ConvertPDFtoImages(const QString &SourceFile, const QString &TargetPath,
                                   rtl::TStrings *TargetFiles, qint32 RenderDPI, qint32 JPEGQuality,
                                   bool ConvertTo1BPP, bool EdgeEnhance, qint32 PageLimit,
                                   TzqBinarizationMode BinarizationMode, const QString &Prefix);
    // One multi-page TIFF: Group 4 with ConvertTo1BPP, else JPEG.
    static bool ConvertPDFtoTIFF(const QString &SourceFile, const QString &TargetFile, qint32 RenderDPI,
                                 bool ConvertTo1BPP, bool EdgeEnhance, qint32 PageLimit,
                                 TzqBinarizationMode BinarizationMode, qint32 JpegQuality);

    // ---- PDF and TIFF creation and splitting ----
    // Every target is written beside itself and moved over it when complete.

    // One PDF of the images' pages in list order (every page of a TIFF), declaring the
    // conformance. MRC keeps the print of colour images (not of TIFF pages) as a sharp layer
    // over a smaller background. False for an empty list.
    static bool CreatePDF(const rtl::TStrings &SourceFiles, const QString &TargetFile,
                          const TzqFileMetaData &FileMetaData, TzqPDFConformance PDFConformance, bool MRC,
                          qint32 JPEGQuality, qint32 JP2Quality);
    // PDFA: PDF/A-1b, else a plain PDF.
    static bool CreatePDF(const rtl::TStrings &SourceFiles, const QString &TargetFile,
                          const TzqFileMetaData &FileMetaData, bool PDFA, bool MRC, qint32 JPEGQuality,
                          qint32 JP2Quality);
    static bool CreatePDF(const QString &SourceFile, const QString &TargetFile,
                          const TzqFileMetaData &FileMetaData, bool PDFA, bool MRC, qint32 JPEGQuality,
                          qint32 JP2Quality);
    static bool CreatePDF(const rtl::TStrings &SourceFiles, const QString &TargetFile, const QString &Title,
                          const QString &Author, const QString &Subject, const QString &KeyWords,
                          const QString &Creator, bool PDFA, bool MRC, qint32 JPEGQuality, qint32 JP2Quality);
    // A searchable PDF: each image as a page with OCRPages' text of it laid over invisibly
    // (OCRPages in the order of SourceFiles, at least as many). BookmarkLength above 0 gives
    // every page a bookmark of its first words (under NestedName + " " + page number when
    // NestedName is set). JP2Quality below 0 stores colour as JPEG, else as JPEG 2000.
    static bool CreateReadablePDF(const rtl::TStrings &SourceFiles, const QString &TargetFile,
                                  const TzqTextObjectsPages &OCRPages, const TzqFileMetaData &FileMetaData,
                                  bool PDFA, qint32 BookmarkLength, const QString &NestedName, bool MRC,
                                  qint32 JPEGQuality, qint32 JP2Quality);
    static bool CreateReadablePDF(const rtl::TStrings &SourceFiles, const QString &TargetFile,
                                  const TzqTextObjectsPages &OCRPages, const QString &Title,
                                  const QString &Author, const QString &Subject, const QString &KeyWords,
                                  const QString &Creator, bool PDFA, qint32 BookmarkLength,
                                  const QString &NestedName, bool MRC, qint32 JPEGQuality, qint32 JP2Quality);
    // One multi-page TIFF of the images' pages (Group 4 for 1 bit, else LZW); one TIFF alone is
    // copied, and then false when the target exists. False for an empty list.
    static bool CreateTIFF(const rtl::TStrings &SourceFiles, const QString &TargetFile);
    // As CreateTIFF, page by page; ConvertTo1BPP binarises every page and stores Group 4.
    static bool CreateTIFF2(const rtl::TStrings &SourceFiles, const QString &TargetFile, bool ConvertTo1BPP,
                            TzqBinarizationMode BinarizationMode);
    // Page files TargetPath + Prefix + "name-001" + the source's extension (at least three
    // digits, as many as the page count has); PageLimit 0 splits every page. TargetFiles (may
    // be null) lists the files written. False for a missing source.
    static bool SplitTIFF(const QString &SourceFile, const QString &TargetPath, rtl::TStrings *TargetFiles,
                          qint32 PageLimit, bool ConvertTo1BPP, const QString &Prefix,
                          TzqBinarizationMode BinarizationMode);
    // A two-page TIFF into its colour page ColorPageId (1 or 2; JPEG or JPEG 2000, reduced to
    // NewColorFileDPI when above 0 and finer) and its other page (Group 4 TIFF).
    static bool SplitMultiStreamTIFF(const QString &SourceFile, const QString &TargetFileColor,
                                     const QString &TargetFileMonochrome, qint32 ColorPageId,
                                     TzqColorFileFormat ColorFileFormat, qint32 NewColorFileDPI,
                                     qint32 JP2Quality, qint32 JpegQuality, bool ConvertTo1BPP,
                                     TzqBinarizationMode BinarizationMode);
    // ---- Image conversion and web previews ----
    // Every file is written beside its target first and renamed over it once complete.

    // The first page (a PDF rendered at PDFDpiRendering) as one image file. TIFFCompression -1
    // chooses by bit depth; BitDepth 8, 16, 24 or 32 caps the depth; DPI above 0 changes the
    // resolution; MaxImageWidth above 0 bounds the width (without a DPI change it is the width).
    static bool Convert(const QString &SourceFile, const QString &TargetFile, bool DeleteSource,
                        qint32 TIFFCompression, qint32 JPEGQuality, qint32 PDFDpiRendering,
                        bool ConvertTo1BPP, bool EdgeEnhance, qint32 MaxImageWidth, bool Smooth1BPPImages,
                        qint32 PNGCompression, qint32 BitDepth, qint32 DPI,
                        TzqBinarizationMode BinarizationMode);
    // Every page as a file of its own, "name-00001.ext" and on beside TargetFile; the names are
    // appended to TargetFiles. Maximum width and height are upper bounds only.
    static bool ConvertAllPages(const QString &SourceFile, const QString &TargetFile,
                                rtl::TStrings &TargetFiles, bool DeleteSource, qint32 TIFFCompression,
                                qint32 JPEGQuality, qint32 PDFDpiRendering, bool ConvertTo1BPP,
                                bool EdgeEnhance, qint32 MaxImageWidth, qint32 MaxImageHeight,
                                bool Smooth1BPPImages, qint32 PNGCompression, qint32 BitDepth, qint32 DPI,
                                TzqBinarizationMode BinarizationMode);
    // An area of the first page, Zone in pixels; false when the area lies outside the page or
    // a PDF has no first page.
    static bool ConvertAndCrop(const QString &SourceFile, const QString &TargetFile, const TRect &Zone,
                               bool DeleteSource, qint32 TIFFCompression, qint32 JPEGQuality,
                               qint32 PDFDpiRendering, bool ConvertTo1BPP, bool EdgeEnhance,
                               qint32 PNGCompression, TzqBinarizationMode BinarizationMode);
    // An image brought into a width range (the maximum is tested first), optionally grey,
    // smoothed or (when not smoothed) sharpened.
    static bool ResampleImage(const QString &SourceFile, const QString &TargetFile, bool DeleteSource,
                              qint32 MaxWidth, qint32 MinWidth, bool GrayScale, bool Sharpen, bool Smooth,
                              qint32 JPEGQuality, bool JPEGProgressive);
    // Scales an image to another resolution; false for an empty image or one without a resolution.
    static bool ResizeImage(imagingkit::Image &Image, qint32 Dpi);
    // Office and mail documents through the document converter; false, with a log line, when it
    // fails or writes nothing.
    static bool ConvertOfficeToPDF(const QString &SourceFile, const QString &TargetFile);
    static bool ConvertOfficeToTIFF(const QString &SourceFile, const QString &TargetFile);
    // One JBIG2 file of every page of the images (all pages of a TIFF), each page coded
    // losslessly in black and white; every name is checked before anything is written.
    static bool CreateJBIG2(const rtl::TStrings &SourceFiles, const QString &TargetFile);
    // One JPEG per page: the folder of TargetPath + its name (the source's name when it ends in
    // "/") + "_" + the page index from 0 in five digits + ".jpg".
    static bool GenerateWebImages(const QString &SourceFile, const QString &TargetPath,
                                  rtl::TStrings *TargetFiles, qint32 JPEGQuality, qint32 TargetDPI);

    // ---- PDF page operations and text stamps ----

    // Whether a PDF is a scan without usable text: each of its first three pages holds a
    // full-page image and at most 10 characters of text (or, with CheckNotReadablePDFs, a page's
    // text is mostly unusable characters).
    static bool IsImagePDF(const QString &FileName, bool CheckNotReadablePDFs);
    // Removes pages without text, shapes or images; a PDF whose every page is empty is deleted
    // (false when it cannot be).
    static bool DeleteEmptyPDFPages(const QString &FileName);
    // The pages of all files in list order (one file: a copy).
    static bool MergePDFs(const rtl::TStrings &SourceFiles, const QString &TargetFile);
    // Text on every page of a PDF: Left and Top in twips (-1: 5 % of the width and half the
    // height), FontSize in points (-1: 1.3 times the top distance long), Angle in degrees
    // counter-clockwise. Needs a GUI application (fonts).
    static bool StampPDF(const QString &SourceFile, const QString &Text, qint32 Left, qint32 Top,
                         qint32 Angle, const QString &FontName, qint32 FontSize, quint8 Red, quint8 Green,
                         quint8 Blue, quint8 Alpha);
    // The same on every page of an image file (Left -1: the left edge); false for no image.
    static bool StampImage(const QString &SourceFile, const QString &Text, qint32 Left, qint32 Top,
                           qint32 Angle, const QString &FontName, qint32 FontSize, quint8 Red, quint8 Green,
                           quint8 Blue, quint8 Alpha);
    // StampPDF or StampImage by the file type; false for other files.
    static bool Stamp(const QString &SourceFile, const QString &Text, qint32 Left, qint32 Top, qint32 Angle,
                      const QString &FontName, qint32 FontSize, quint8 Red, quint8 Green, quint8 Blue,
                      quint8 Alpha);
    // Lays an image (the bytes of an image file, else the file) stretched under every page; the
    // document is written as PDF/A-1a.
    static bool AddPDFBackground(const QString &SourceFile, const QString &BackgroundFormFile,
                                 const QByteArray &BackgroundFormData);
    // Prints every page fitted to the paper; false when the printer is unknown or printing fails.
    static bool PrintPDF(const QString &SourceFile, const QString &PrinterName, bool SelectPrinter);
    // Every embedded image as a file in the folder of TargetPath: base_page_image.jpg, 1-bit
    // images as .tif (Group 4). TargetFiles receives exactly the files written.
    static bool ExtractPDFImages(const QString &SourceFile, const QString &TargetPath,
                                 rtl::TStrings *TargetFiles);
    // A multi-page TIFF of each page's embedded images alone, drawn where the page places them,
    // each page turned by its rotation as it is displayed.
    static bool RenderPDFImageOnly(const QString &SourceFile, const QString &TargetFile, qint32 &ImageCount,
                                   qint32 PageLimit, qint32 RenderDPI);

    // ---- Page clean-up and colour removal ----

    // Cleans every page (up to PageLimit, 0 for all) of an image file into TargetFile; the
    // same name as the source replaces it. False for a missing source or one that is no image.
    static bool OptimizeImage(const QString &SourceFile, const QString &TargetFile, const TRect &CropZone,
                              bool DeleteSource, bool EdgeEnhance, bool AutoDeskew, bool RemoveLines,
                              bool RemoveHolePunches, bool CropBlackBorders, bool Despeckle,
                              bool CorrectNegative, bool ConvertTo1BPP, bool Dilate, bool AutoRotate,
                              qint32 PageLimit, TzqBinarizationMode BinarizationMode, qint32 MinDPI);
    static bool OptimizeImage(const QString &SourceFile, const QString &TargetFile, bool DeleteSource,
                              bool EdgeEnhance, bool AutoDeskew, bool RemoveLines, bool RemoveHolePunches,
                              bool CropBlackBorders, bool Despeckle, bool CorrectNegative, bool ConvertTo1BPP,
                              bool Dilate, bool AutoRotate, qint32 PageLimit,
                              TzqBinarizationMode BinarizationMode);
    // A clean TIFF for recognition from an image or a PDF. Without Optimize a TIFF (also one
    // rendered from a PDF) is copied, a JBIG2 file keeps its pages, and any other file goes
    // through Convert, which raises the kit's failure for a file it cannot load.
    static bool PrepareForOCR(const QString &SourceFile, const QString &TargetFile, const TRect &CropZone,
                              qint32 PageLimit, qint32 PDFRenderDPI, bool Optimize, bool AutoRotate,
                              bool AutoDeskew);
    // Replaces one colour (within Threshold per cent per channel) by white; false for 1-bit pages.
    static bool RemoveColor(const QString &SourceFile, const QString &TargetFile, bool DeleteSource,
                            quint8 Red, quint8 Green, quint8 Blue, double Threshold);

    // ---- Thumbnails ----

    // The first page, Width wide, as a JPEG or PNG.
    static bool CreateThumbnail(const QString &SourceFile, const QString &TargetFile, qint32 Width,
                                qint32 JPEGQuality);
    // TargetPath + Id + "M.jpg" and + "S.jpg" of the first page.
    static bool CreateDoubleThumbnail(const QString &SourceFile, const QString &TargetPath, const QString &Id,
                                      qint32 WidthMedium, qint32 WidthSmall, qint32 JPEGQuality);
    // One JPEG per page (ThumbCount 0 for all) in the temporary folder; the files are the caller's.
    static bool CreateThumbnails(const QString &SourceFile, qint32 ThumbWidth, qint32 ThumbCount,
                                 rtl::TStrings &ThumbFiles, qint32 &PageCount);
    // A square JPEG showing up to four pages two by two; other files get their type's icon.
    static bool CreateMultipageThumbnail(const QString &SourceFile, const QString &TargetFile,
                                         qint32 ThumbSize);
    // The square JPEG of a PDF, TIFF or other image file alone: a light grey square with up to
    // four pages two by two (one page fills it). PageCount gets the file's page count (at least 1
    // for a TIFF). Raises with the failing step's text.
    static void CreatePagesThumbnail(const QString &SourceFile, const QString &TargetFile, qint32 ThumbSize,
                                     qint32 JPEGQuality, qint32 &PageCount);

    // ---- OMR marks ----

    static TzqOMRResults ReadOMR(const QString &SourceFile, const TzqOMRZones &Zones);
    // A bold 1-bit 200 dpi Group 4 TIFF of a picture of a mark.
    static bool PrepareMarker(const QString &SourceFile, const QString &TargetFile);
};

} // namespace zq
