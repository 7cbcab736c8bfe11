/*
 * Passes the core's text requests on to the translation store and, when it has no store, still
 * answers with the caller's default or a fixed not-found text.
 */
#include "main/zqTranslationAdapter.h"

#include "platform/rtl/Format.h"
#include "ui/zqTranslation.h"

using namespace zq::rtl;

namespace zq {

QString TzqTranslationAdapter::GetMetaTag(const QString &Tag, const QString &Default)
{
    return m_translation ? m_translation->GetMetaTag(Tag, Default) : Default;
}

QString TzqTranslationAdapter::GetFormattedTag(const QString &Tag, const QList<Variant> &Args)
{
    if (!m_translation)
        return QStringLiteral("METATAG ") + Tag + QStringLiteral(" NOT FOUND!");
    // The arguments keep their order, each wrapped as a TVarRec.
    TVarRecs recs;
    for (const Variant &a : Args)
        recs.append(TVarRec(a));
    return m_translation->GetFormattedTag(Tag, recs);
}

} // namespace zq
