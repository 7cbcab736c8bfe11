#pragma once

#include "imaging/zqImaging.h"

#include <QtCore/QString>

#include <functional>

namespace zq::detail {

// The extension of a file name, dot included: from the last "." of its name part; empty
// when the name part has none.
QString imagingFileExt(const QString &FileName);
// A plain file (no folder) of that name exists.
bool imagingFileExists(const QString &FileName);
// A free name in the temporary folder: a fresh id + "~~~" + Ext.
QString imagingTempName(const QString &Ext);
// A free name beside FileName: its name without extension + "~~~" + its extension in lower case.
QString imagingReplacementName(const QString &FileName);
// Puts Replacement in place of Target in one step (a rename over it), so that Target is
// never missing; false, with a log line, when that fails.
bool imagingReplaceFile(const QString &Replacement, const QString &Target);
// The kit's status raised as its text unless it is 0.
void imagingCheck(int Status);
// The clockwise turn that sets upright a page whose text OCR found turned by Orientation.
int imagingUprightTurn(int Orientation);
// The OCR data folder every OCR object of the facade uses.
QString imagingOcrFolder();

// Writes Target through a free name beside it (its name + "~~~") and moves the result over it
// in one step, so Target is the old file or a complete new one. Write gets that name and
// returns the kit's status; a failed status, a missing or empty result or a failed move raise,
// and nothing is left beside Target.
void imagingWriteBeside(const QString &Target, const std::function<int(const QString &)> &Write);

// Removes an intermediate file when the call that made it ends, also after an exception.
struct ImagingTempFile
{
    QString name;
    ImagingTempFile() = default;
    explicit ImagingTempFile(const QString &Name) : name(Name) {}
    ImagingTempFile(const ImagingTempFile &) = delete;
    ImagingTempFile &operator=(const ImagingTempFile &) = delete;
    ~ImagingTempFile();
};

} // namespace zq::detail
