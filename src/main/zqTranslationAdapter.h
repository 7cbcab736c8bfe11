#pragma once

// The translation store's texts as the core asks for them.
//
// Threads: the GUI thread.

#include "client/zqWindowHost.h"

namespace zq {

namespace zqTranslation {
class TzqTranslation;
}

// The translation store's texts for the core.
class TzqTranslationAdapter : public dovra::TzqClientTranslation
{
public:
    explicit TzqTranslationAdapter(const zqTranslation::TzqTranslation *Translation)
        : m_translation(Translation)
    {}
    QString GetMetaTag(const QString &Tag, const QString &Default) override;
    QString GetFormattedTag(const QString &Tag, const QList<rtl::Variant> &Args) override;

private:
    const zqTranslation::TzqTranslation *m_translation;
};

} // namespace zq
