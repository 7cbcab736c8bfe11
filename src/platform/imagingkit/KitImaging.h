#pragma once

// The kit's imaging, PDF and OCR objects as the verification client uses them. Images are integer
// ids that every object of the process accepts, kept in one table behind a lock until
// ReleaseGdPictureImage; an id is never given twice. Every call leaves its status in the object
// (GetStat, 0 when the last call succeeded). Pages count from 1.
//
// Thread rule: an object serves one thread at a time; ids may be used from any thread, and two
// threads working on the same image take turns.

#include "platform/imagingkit/KitImage.h"
#include "platform/imagingkit/KitPdf.h"
#include "platform/imagingkit/KitStatus.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <memory>

namespace zq::imagingkit {

// The formats of SaveAsString.
enum class DocumentFormat { Jpeg, Png, Tiff, Bmp };

// The printer and the pages of an object's printing.
class KitPrintSettings
{
public:
    // False when the system has no printer of that name.
    bool PrintSetActivePrinter(const QString &PrinterName);
    // Pages From to To; To 0: to the last.
    void PrintSetFromToPage(int From, int To);

protected:
    QString m_printer;
    int m_from = 1;
    int m_to = 0;
};

class TGdPNetImaging : public KitPrintSettings
{
public:
    [[nodiscard]] int GetStat() const { return m_stat; }

    // ---- Images (0 for none) ----
    [[nodiscard]] int CreateGdPictureImageFromFile(const QString &FilePath);
    // A device-independent bitmap of the platform is a Qt image here.
    [[nodiscard]] int CreateGdPictureImageFromDIB(const QImage &Bitmap);
    [[nodiscard]] int CreateClonedGdPictureImage(int ImageID);
    int ReleaseGdPictureImage(int ImageID);
    // The image of a page drawn into a bitmap; a null image on failure.
    [[nodiscard]] QImage GetHBitmapFromGdPictureImageI(int ImageID);
    // A bitmap owns its pixels here; releasing it empties it.
    void ReleaseHBitmapI(QImage &Bitmap) { Bitmap = QImage(); }

    // ---- Multi-page TIFF images: the image shows its selected page ----
    [[nodiscard]] int TiffCreateMultiPageFromFile(const QString &FilePath);
    [[nodiscard]] int TiffCreateMultiPageFromGdPictureImage(int ImageID);
    [[nodiscard]] int TiffGetPageCount(int ImageID);
    [[nodiscard]] int TiffGetCurrentPage(int ImageID);
    int TiffSelectPage(int ImageID, int Page);
    int TiffDeletePage(int ImageID, int Page);
    int TiffAppendPageFromGdPictureImage(int ImageID, int FromImageID);
    // JpegQuality (1 to 100) serves JPEG-compressed pages.
    int TiffSaveMultiPageToFile(int ImageID, const QString &FilePath, int Compression, int JpegQuality = 75);
    // A multi-page file written page by page: started with the image as its first page, pages
    // added, complete once closed.
    int TiffSaveAsMultiPageFile(int ImageID, const QString &FilePath, int Compression);
    int TiffAddToMultiPageFile(int ImageID, int FromImageID);
    int TiffCloseMultiPageFile(int ImageID);

    // ---- Saving ----
    int SaveAsJPEG(int ImageID, const QString &FilePath, int Quality);
    int SaveAsTIFF(int ImageID, const QString &FilePath, int Compression);
    int SaveAsPNG(int ImageID, const QString &FilePath);
    int SaveAsBMP(int ImageID, const QString &FilePath);
    int SaveAsGIF(int ImageID, const QString &FilePath);
    int SaveAsTGA(int ImageID, const QString &FilePath);
    int SaveAsString(int ImageID, QByteArray &Data, DocumentFormat Format, int Quality);

    // ---- Changes and properties ----
    // 1, 2, 3: 90, 180, 270 degrees clockwise.
    int Rotate(int ImageID, int Rotation);
    // Any angle in degrees, clockwise; the corners are filled white.
    int RotateAngle(int ImageID, double Angle);
    int AutoDeskew(int ImageID);
    int CropBlackBorders(int ImageID);
    int FxDespeckle(int ImageID);
    int FxDilate(int ImageID);
    int FxNegative(int ImageID);
    int FxGrayscale(int ImageID);
    int ConvertTo1Bpp(int ImageID);
    // Blank when at most (100 - Confidence) per cent of the pixels are dark.
    [[nodiscard]] bool IsBlank(int ImageID, double Confidence);
    [[nodiscard]] int GetBitDepth(int ImageID);
    [[nodiscard]] PixelFormat GetPixelFormat(int ImageID);
    [[nodiscard]] int GetWidth(int ImageID);
    [[nodiscard]] int GetHeight(int ImageID);
    [[nodiscard]] double GetHorizontalResolution(int ImageID);
    [[nodiscard]] double GetVerticalResolution(int ImageID);
    int SetHorizontalResolution(int ImageID, double Resolution);
    int SetVerticalResolution(int ImageID, double Resolution);
    // A new image of Width x Height showing the whole image centred on BackColor (0xRRGGBB).
    [[nodiscard]] int CreateThumbnailHQ(int ImageID, int Width, int Height, quint32 BackColor);
    int DrawFilledRectangle(int ImageID, int Left, int Top, int Width, int Height, quint32 Color);
    int DrawFilledRoundedRectangle(int ImageID, int Left, int Top, int Width, int Height, int Radius,
                                   quint32 Color);

    // Prints the pages of the image set with PrintSetFromToPage, each fitted to the paper.
    int PrintFit(int ImageID);

private:
    int m_stat = Status::Ok;
};

class TGdPNetPDF : public KitPrintSettings
{
public:
    TGdPNetPDF();
    ~TGdPNetPDF();
    TGdPNetPDF(const TGdPNetPDF &) = delete;
    TGdPNetPDF &operator=(const TGdPNetPDF &) = delete;

    [[nodiscard]] int GetStat() const { return m_stat; }
    int LoadFromFile(const QString &FilePath, bool LoadInMemory);
    [[nodiscard]] int GetPageCount();
    int SelectPage(int Page);
    [[nodiscard]] int GetCurrentPage() const { return m_page; }
    // The selected page as a new image (0 on failure).
    [[nodiscard]] int RenderPageToGdPictureImage(double Dpi, bool RenderFormFields);
    int CloseDocument();
    // Prints the pages of the document as the imaging object prints an image's.
    int PrintFit();

private:
    std::unique_ptr<PdfDocument> m_pdf;
    int m_page = 0;
    int m_stat = Status::Ok;
};

class TGdPNetOCR
{
public:
    [[nodiscard]] int GetStat() const { return m_stat; }
    void SetResourceFolder(const QString &Folder) { m_folder = Folder; }
    int SetImage(int ImageID);
    // The clockwise angle (0, 90, 180, 270) by which the image's text is turned.
    [[nodiscard]] int GetOrientation();

private:
    QString m_folder;
    int m_image = 0;
    int m_stat = Status::Ok;
};

namespace detail {
// Images held by the table now (for tests and leak checks).
[[nodiscard]] int kitImageCount();
} // namespace detail

} // namespace zq::imagingkit
