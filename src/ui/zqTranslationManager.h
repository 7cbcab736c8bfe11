#pragma once

// Applies translations to windows and answers which languages a translation store holds.
// Widgets are found by their object names and component class names (zqComponents.h); a frame
// (a widget whose "zqFrame" property is set) is translated under its own class name.
//
// Threads: the GUI thread. The list operations never raise.

#include "ui/zqTranslation.h"

#include <QtCore/QStringList>

#include <map>
#include <memory>

class QWidget;

namespace zq {

class TzqTranslationManager
{
public:
    TzqTranslationManager();
    ~TzqTranslationManager();
    TzqTranslationManager(const TzqTranslationManager &) = delete;
    TzqTranslationManager &operator=(const TzqTranslationManager &) = delete;

    QString Version() const { return QStringLiteral("3.2.0"); }
    QString Application; // as given (callers give it in upper case)
    QString Language = QStringLiteral("EN");
    QString ConnectionString;
    TzqProgressEvent OnProgress;
    // Language code -> translation, owned.
    std::map<QString, std::unique_ptr<zqTranslation::TzqTranslation>> Translations;

    // The texts of every window (top-level widget with a component class name) in a new translation
    // on the default store; the caller owns it.
    std::unique_ptr<zqTranslation::TzqTranslation> CaptureApplication(const QString &AppName,
                                                                      const QString &LanguageCode) const;
    // Always True. Without a window every window is translated.
    bool TranslateForm(const zqTranslation::TzqTranslation &Translation, QWidget *Form);
    // With the held translation of Language; raises when none is held.
    bool TranslateForm(QWidget *Form);

    QStringList GetAvailableLanguages(const QString &ConnectionString, const QString &Application) const;
    QStringList GetAvailableLanguages(const zqTranslation::TzqTranslation &Translation) const;
    QStringList GetAvailableLanguages() const;
    QStringList GetAvailableApplications(const QString &ConnectionString) const;
    QStringList GetAvailableApplications() const;
    QStringList GetAvailableForms(const QString &ConnectionString, const QString &Application) const;
    QStringList GetAvailableForms(const zqTranslation::TzqTranslation &Translation) const;
    QStringList GetAvailableForms() const;
    QStringList GetAvailableFormClasses(const QString &ConnectionString, const QString &Application,
                                        const QString &Form) const;
    QStringList GetAvailableFormClasses(const zqTranslation::TzqTranslation &Translation,
                                        const QString &Form) const;
    QStringList GetAvailableFormClasses(const QString &Form) const;

    bool LoadTranslations();
    bool LoadTranslation(const QString &Language);
    bool AddTranslation(const QString &Language);
    void DeleteItems(const QString &ItemKey);
    void DeleteItems(const TzqTranslationItem &Item);

    // The 24 class names whose components translation sets.
    static const QStringList &TranslatedClassNames();
};

} // namespace zq
