/*
 * Builds zip archives for tests and then falsifies them. writeRawZip hands names and data to
 * libzip unchecked and reports success only when closing the archive has written it.
 * declareZipEntrySize then works on the finished file as plain bytes, changing only the size
 * fields, so the packed data no longer matches what its headers claim.
 */
#include "support/ZipFixtures.h"

#include <QtCore/QFile>

#include <sys/stat.h>
#include <zip.h>

namespace zq::test {

bool writeRawZip(const QString &path, const std::vector<RawZipEntry> &entries)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (const RawZipEntry &e : entries) {
        // The last argument 0 leaves the buffer with the caller. libzip reads it only in
        // zip_close, so entries must stay unchanged until then.
        zip_source_t *source = zip_source_buffer(archive, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        const zip_int64_t index = source ? zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // The archive takes over the source only when zip_file_add succeeds; after a failure
            // it is still ours to free.
            if (source)
                zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        // The Unix mode sits in the upper 16 bits: S_IFLNK | 0777 is 0xA1FF, giving 0xA1FF0000.
        if (e.link)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    return zip_close(archive) == 0;
}

bool declareZipEntrySize(const QString &path, quint32 size, int entry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const auto nth = [&](const QByteArray &signature) {
        qsizetype at = -1;
        // Entry 1 takes two rounds, each starting one byte past the last match.
        for (int i = 0; i <= entry; ++i) {
            at = bytes.indexOf(signature, at + 1);
            if (at < 0)
                break;
        }
        return at;
    };
    const qsizetype local = nth(QByteArray("PK\x03\x04", 4));
    const qsizetype central = nth(QByteArray("PK\x01\x02", 4));
    if (local < 0 || central < 0)
        return false;
    // Both fields are little-endian: size 0x01020304 is written as 04 03 02 01.
    for (const qsizetype at : {local + 22, central + 24}) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((size >> (8 * i)) & 0xFF);
    }
    return file.seek(0) && file.write(bytes) == bytes.size();
}

} // namespace zq::test
