/*
 * Fills the gaps of a translation store from the language file in the program's resources. The
 * file is loaded into a store of its own, so the target changes only in the final copy loop.
 */
#include "main/zqShippedTexts.h"

#include "main/Logging.h"
#include "ui/zqTranslation.h"

#include <memory>

namespace zq {

QString ShippedTextsPath()
{
    return QStringLiteral(":/zq/main/texts/zqlanguage.xml");
}

qint32 AddShippedTexts(zqTranslation::TzqTranslation &Translation)
{
    const auto shipped = [&Translation](const QString &Language) {
        auto texts = std::make_unique<zqTranslation::TzqTranslation>(ShippedTextsPath());
        (void)texts->Load(Translation.Application(), Language);
        // Load's result is ignored: a language counts as shipped once at least one key has a text.
        bool any = false;
        for (const QString &key : texts->Items.Keys())
            any = any || !texts->Items.Items(key).Text.isEmpty();
        return any ? std::move(texts) : nullptr;
    };
    std::unique_ptr<zqTranslation::TzqTranslation> texts = shipped(Translation.LanguageCodeISO2());
    if (!texts && Translation.LanguageCodeISO2() != u"EN")
        texts = shipped(QStringLiteral("EN"));
    if (!texts) {
        qCWarning(lcMain) << "no shipped texts for" << Translation.Application();
        return 0;
    }
    qint32 added = 0;
    for (const QString &key : texts->Items.Keys()) {
        const TzqTranslationItem item = texts->Items.Items(key);
        TzqTranslationItem own;
        // A key held with an empty text counts as lacking and is overwritten; empty shipped texts
        // are neither copied nor counted.
        if (item.Text.isEmpty() || (Translation.Items.TryGetValue(key, own) && !own.Text.isEmpty()))
            continue;
        Translation.Items.AddOrSetValue(key, item);
        ++added;
    }
    return added;
}

} // namespace zq
