#pragma once

#include "platform/imagingkit/KitImage.h"

#include <QtCore/QString>

namespace zq::imagingkit {

// Page text and page orientation by OCR. Initialising an engine reads its language data and
// costs far more than a page, so engines are kept in a process-wide pool per data folder and
// handed to one call at a time; an OcrEngine object itself holds none between calls and is
// cheap to make. Statuses are those of KitStatus.h.
class OcrEngine
{
public:
    // The folder of the language data ("eng" for text, "osd" for orientation); when it holds
    // none, the system's own data is used.
    explicit OcrEngine(const QString &resourceFolder = QString());

    [[nodiscard]] int recognize(const Image &image, QString &text) const;
    // The clockwise angle (0, 90, 180, 270) by which the page's text is turned; 0 when the page
    // has too little text to tell.
    [[nodiscard]] int orientation(const Image &image, int &degrees) const;

private:
    QString m_folder;
};

} // namespace zq::imagingkit
