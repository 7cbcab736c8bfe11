// Configuration strings in files, and whole files as binary entries.

#include "platform/xml/XmlDocument.h"
#include "system/zqConfigTools.h"
#include "system/zqConfigTools_p.h"
#include "system/zqFiles.h"

#include <QtCore/QFile>

using namespace zq::rtl;
using namespace zq::xml;

namespace zq {

using namespace system_p;

namespace {

// Files larger than this are not read into memory as one entry.
constexpr qint64 kMaxBlobFileSize = qint64(1) << 30;

bool readWholeFile(const QString &fileName, qint64 maxSize, QByteArray &data)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    if (size < 0 || size > maxSize)
        return false;
    data = file.readAll();
    return file.error() == QFileDevice::NoError && data.size() == size;
}

} // namespace

bool TzqConfigTools::AddBlobConfigParam(const QString &Param, const QByteArray &FileName)
{
    if (normaliseName(Param).isEmpty())
        return false;
    QByteArray data;
    if (!readWholeFile(QString::fromUtf8(FileName), kMaxBlobFileSize, data))
        return false;
    return AddConfigParam(ConfigList, Param, Variant(data), true) >= 0;
}

bool TzqConfigTools::SaveConfig(const QString &FileName, const QString &ConfigType, bool Compress,
                                bool Enhanced)
{
    const QByteArray text = BuiltConfigString(ConfigType, Compress, Enhanced, false);
    return TzqFiles::SaveStringToFile(FileName, text, false, false, QByteArray());
}

bool TzqConfigTools::LoadConfig(const QString &FileName)
{
    QByteArray text;
    if (!readWholeFile(FileName, XmlDocument::MaxDocumentSize, text))
        return false;
    return ParseConfigString(text);
}

} // namespace zq
