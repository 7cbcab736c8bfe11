#pragma once

// Not interface: the stores behind TzqTranslation, shared by its sources and tests.

#include "platform/xml/XmlDocument.h"
#include "ui/zqTranslation.h"

namespace zq {

struct zqTranslation::TzqTranslation::Private
{
    QString Application;
    QString ConnectionString;
    TzqTranslationConnectionType ConnectionType = zqTCT_Unknown;
    QString LanguageCodeISO2;
    QString LanguageCodeISO3;
};

namespace ui_p {

// The first element child of that name, appended when there is none (created then set).
xml::XmlNode childElement(xml::XmlNode parent, const QString &name, bool *created);
// The document element "zqTranslation", added to an empty document; raises for another root.
xml::XmlNode rootElement(xml::XmlDocument &doc, bool *created);
// Adds a loaded entry: names trimmed and upper-cased, texts trimmed with CR LF line breaks.
void addLoaded(zqTranslation::TzqTranslation &t, TzqTranslationItemType type, const QString &form,
               const QString &className, const QString &control, const QString &text,
               const QString &description);
// The comma-separated language list with the code added unless present (ignoring case).
QString withLanguage(const QString &list, const QString &code);

[[noreturn]] void refuseAccessStore(const QString &connectionString);
void loadDatabase(zqTranslation::TzqTranslation &t, const QString &form);
void saveDatabase(zqTranslation::TzqTranslation &t, bool overwrite);
void loadXml(zqTranslation::TzqTranslation &t, const QString &form);
void saveXml(zqTranslation::TzqTranslation &t, bool overwrite);
void loadHarn(zqTranslation::TzqTranslation &t);
void saveHarn(zqTranslation::TzqTranslation &t);

} // namespace ui_p
} // namespace zq
