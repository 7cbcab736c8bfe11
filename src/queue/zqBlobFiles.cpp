#include "queue/zqBlobFiles.h"

#include "platform/rtl/Exceptions.h"
#include "queue/Logging.h"
#include "system/zqToolsAvu2.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <cstdio>
#include <filesystem>
#include <tuple>
#include <utility>

using namespace zq::rtl;

namespace zq {

namespace {

// Creates an empty pending file for the target, or with FreeName for the first "name-n.ext"
// beside it that is free. With a free name the pending name is the target's with "~~~" added:
// it claims the name, since every writer asks for that pending file before it looks at the
// target, and the rename that places a file removes its pending name in the same step.
std::pair<QString, QString> createPending(const QString &wanted, bool freeName)
{
    QFile file;
    const auto claim = [&file](const QString &pending) {
        file.setFileName(pending);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            return true;
        }
        if (!QFileInfo::exists(pending))
            throw Exception(QStringLiteral("cannot create ") + pending + QStringLiteral(" (") +
                            file.errorString() + u')');
        return false;
    };
    if (!freeName) {
        // A name of its own, so two writers of one target never write the same file.
        const QString pending = wanted + QStringLiteral("~~~") + TzqTools::CreateId().toString().left(8);
        if (!claim(pending))
            throw Exception(QStringLiteral("cannot create ") + pending);
        return {pending, wanted};
    }
    const QFileInfo info(wanted);
    const QString folder = info.path() + u'/';
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    for (quint32 n = 0; n < 99'999'999u; ++n) {
        const QString candidate = n == 0 ? folder + name : folder + stem + u'-' + QString::number(n) + ext;
        const QString pending = candidate + QStringLiteral("~~~");
        if (!claim(pending))
            continue;
        if (!QFileInfo::exists(candidate))
            return {pending, candidate};
        QFile::remove(pending);
    }
    throw Exception(QStringLiteral("no free file name for ") + wanted);
}

void removeLogged(const QString &file)
{
    if (QFileInfo::exists(file) && !QFile::remove(file))
        qCWarning(lcQueue) << "blob file" << file << "of a failed write could not be removed";
}

} // namespace

bool TzqBlobFiles::IsPendingName(const QString &FileName)
{
    // The names createPending gives ("~~~" and eight hex digits, or "~~~" alone for a free name) and
    // the link that take renames onto one ("~link" added).
    static const QRegularExpression pending(QStringLiteral("~~~([0-9A-F]{8})?(~link)?$"));
    return pending.match(FileName).hasMatch();
}

TzqBlobFiles::~TzqBlobFiles()
{
    discard();
}

TzqBlobFiles::Entry &TzqBlobFiles::begin(const QString &Wanted, bool FreeName, const QString &Failure)
{
    Entry e;
    e.Failure = Failure;
    e.Existed = !FreeName && QFileInfo::exists(Wanted);
    std::tie(e.Pending, e.Target) = createPending(Wanted, FreeName);
    m_entries.append(e);
    return m_entries.last();
}

QString TzqBlobFiles::write(const QString &Wanted, const QByteArray &Data, bool FreeName)
{
    const Entry &e = begin(Wanted, FreeName, QStringLiteral("error streaming blob to file "));
    QFile f(e.Pending);
    bool ok = f.open(QIODevice::WriteOnly) && f.write(Data) == Data.size();
    f.close();
    if (!ok || f.error() != QFileDevice::NoError)
        throw Exception(e.Failure + e.Target);
    return e.Target;
}

QString TzqBlobFiles::copy(const QString &Source, const QString &Wanted, bool FreeName)
{
    const Entry &e = begin(Wanted, FreeName, QStringLiteral("error copying sourcefile to "));
    copyBytes(Source, e);
    return e.Target;
}

QString TzqBlobFiles::take(const QString &Source, const QString &Wanted, bool FreeName)
{
    const Entry &e = begin(Wanted, FreeName, QStringLiteral("error moving sourcefile to "));
    // Linked under a name of its own and renamed over the pending file, which keeps its claim.
    const std::filesystem::path pending(QFile::encodeName(e.Pending).toStdString());
    std::filesystem::path linked = pending;
    linked += "~link";
    std::error_code failed;
    std::filesystem::create_hard_link(QFile::encodeName(Source).toStdString(), linked, failed);
    if (!failed) {
        // New as a written file is: the sweep of unnamed blob files spares only recent ones, and
        // the link would carry the source's age.
        std::filesystem::last_write_time(linked, std::filesystem::file_time_type::clock::now(), failed);
        if (!failed)
            std::filesystem::rename(linked, pending, failed);
        if (!failed)
            return e.Target;
        removeLogged(QFile::decodeName(QByteArray::fromStdString(linked.string())));
    }
    // Another file system, or one without links: the bytes are copied.
    copyBytes(Source, e);
    return e.Target;
}

void TzqBlobFiles::copyBytes(const QString &Source, const Entry &e)
{
    QFile in(Source);
    QFile out(e.Pending);
    bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
    QByteArray chunk;
    while (ok && !(chunk = in.read(1 << 20)).isEmpty())
        ok = out.write(chunk) == chunk.size();
    out.close();
    if (!ok || in.error() != QFileDevice::NoError || out.error() != QFileDevice::NoError)
        throw Exception(e.Failure + e.Target);
}

void TzqBlobFiles::place()
{
    for (Entry &e : m_entries) {
        if (e.Placed)
            continue;
        // A rename replaces the target in one step (a blob's former content goes with it).
        if (std::rename(QFile::encodeName(e.Pending).constData(), QFile::encodeName(e.Target).constData()) !=
            0)
            throw Exception(e.Failure + e.Target);
        e.Placed = true;
    }
}

void TzqBlobFiles::discard()
{
    for (const Entry &e : std::as_const(m_entries)) {
        if (!e.Placed)
            removeLogged(e.Pending);
        if (e.Placed && !e.Existed)
            removeLogged(e.Target);
    }
    m_entries.clear();
}

void TzqBlobFiles::keep()
{
    m_entries.clear();
}

} // namespace zq
