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

// False with the reason in why when the file cannot be read whole.
bool readWholeFile(const QString &fileName, qint64 maxSize, QByteArray &data, QString *why = nullptr)
{
    // Returns false so that each failure can store its reason and leave in one statement.
    const auto fail = [&](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot open file ") + fileName + QStringLiteral(": ") +
                    file.errorString());
    // Checked before reading, so an oversized file never fills memory; a file of exactly maxSize
    // bytes is accepted.
    const qint64 size = file.size();
    if (size < 0 || size > maxSize)
        return fail(QStringLiteral("file ") + fileName +
                    QStringLiteral(" is larger than %1 bytes").arg(maxSize));
    data = file.readAll();
    // The size comparison catches a short read or a file that changed meanwhile, which would
    // otherwise pass as whole.
    if (file.error() != QFileDevice::NoError || data.size() != size)
        return fail(QStringLiteral("cannot read file ") + fileName + QStringLiteral(": ") +
                    file.errorString());
    return true;
}

} // namespace

bool TzqConfigTools::AddBlobConfigParam(const QString &Param, const QByteArray &FileName)
{
    // Checked first, so no file is read for an entry that could not be stored.
    if (normaliseName(Param).isEmpty())
        return false;
    QByteArray data;
    if (!readWholeFile(QString::fromUtf8(FileName), kMaxBlobFileSize, data))
        return false;
    // The overload taking a list adds a new entry even if the name exists and AllowMultiParams is
    // off.
    return AddConfigParam(ConfigList, Param, Variant(data), true) >= 0;
}

bool TzqConfigTools::SaveConfig(const QString &FileName, const QString &ConfigType, bool Compress,
                                bool Enhanced)
{
    // Raises when the text cannot be built, before the file is touched; only a failed write is
    // reported by False. The last argument is false because names with "/" are refused in the
    // other form.
    const QByteArray text = BuiltConfigString(ConfigType, Compress, Enhanced, false);
    if (!TzqFiles::SaveStringToFile(FileName, text, false, false, QByteArray())) {
        Message = QStringLiteral("cannot write file ") + FileName;
        return false;
    }
    return true;
}

bool TzqConfigTools::LoadConfig(const QString &FileName)
{
    QByteArray text;
    // Uses the XML layer's own size limit. If reading fails, ConfigList keeps its entries.
    if (!readWholeFile(FileName, XmlDocument::MaxDocumentSize, text, &Message))
        return false;
    // This overload does not raise for a bad document but returns False with Message set. A blank
    // file counts as success and leaves the list empty.
    return ParseConfigString(text);
}

} // namespace zq
