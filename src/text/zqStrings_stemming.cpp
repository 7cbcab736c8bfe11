/*
 * Breaks a text into words, removes stop words and reduces the remaining words to their stems with
 * the Snowball library. The table maps a language id to an algorithm, and an unknown id leads to
 * unstemmed words, not to an error. StemStringW reads its stop words from a file in a given
 * folder, while StemStringUseCacheW takes them from TzqStopwordCache, which has to be filled with
 * SetListForLanguage beforehand. That cache is the one piece of shared state and is guarded by a
 * lock; stemmers are created per call.
 */
#include "text/zqStrings.h"

#include "text/Logging.h"
#include "text/zqStrings_p.h"
#include "text/zqTypes.h"

#include <QtCore/QFileInfo>

#include <libstemmer.h>

#include <memory>

using namespace zq::rtl;
using namespace zq::text_p;
using namespace Qt::StringLiterals;

namespace zq {

namespace {

// Two ids are needed because the two forms differ for some languages: Spanish is "sp" for files
// and "es" for the cache, Swedish "sw" and "sv".
struct StemLanguage
{
    const char16_t *fileId;  // id of the file-based form and of its stop-word file
    const char16_t *cacheId; // id of the cache form
    const char *algorithm;   // Snowball name
};

constexpr StemLanguage kStemLanguages[] = {
    {u"en", u"en", "english"},    {u"fr", u"fr", "french"},    {u"sp", u"es", "spanish"},
    {u"it", u"it", "italian"},    {u"hu", u"hu", "hungarian"}, {u"da", u"da", "danish"},
    {u"fi", u"fi", "finnish"},    {u"no", u"no", "norwegian"}, {u"po", u"po", "porter"},
    {u"pt", u"pt", "portuguese"}, {u"ro", u"ro", "romanian"},  {u"ru", u"ru", "russian"},
    {u"sw", u"sv", "swedish"},    {u"de", u"de", "german"},
};

// Compares the trimmed, lower-case id with one of the two id columns. The result points into the
// constant table, so it stays valid and must not be freed; null means that the language is
// unknown.
const StemLanguage *findStemLanguage(const QString &id, bool cacheIds)
{
    const QString key = LowerCaseStr(trimmedCopy(id));
    for (const StemLanguage &l : kStemLanguages)
        if (key == QStringView(cacheIds ? l.cacheId : l.fileId))
            return &l;
    return nullptr;
}

// One stemmer per call: a stemmer object keeps its last result and must not be shared.
class Stemmer
{
public:
    // A null language gives an empty Stemmer, which callers test with operator bool. Passing
    // nullptr as the encoding selects UTF-8, which stem() relies on.
    explicit Stemmer(const StemLanguage *language)
        : m_stemmer(language ? sb_stemmer_new(language->algorithm, nullptr) : nullptr, &sb_stemmer_delete)
    {
        if (language && !m_stemmer)
            qCWarning(lcText) << "no Snowball stemmer" << language->algorithm << "- words stay unstemmed";
    }
    explicit operator bool() const { return bool(m_stemmer); }

    // The words here are flattened to ASCII, so the UTF-8 and the 8-bit forms of the
    // algorithms give the same stems.
    QString stem(const QString &word) const
    {
        // Held in a local variable because the library reads this buffer through a raw pointer
        // during the call.
        const QByteArray utf8 = word.toUtf8();
        const sb_symbol *out = sb_stemmer_stem(
            m_stemmer.get(), reinterpret_cast<const sb_symbol *>(utf8.constData()), int(utf8.size()));
        // libstemmer returns null when it runs out of memory.
        if (!out)
            throw std::bad_alloc();
        // The result buffer belongs to the stemmer and is overwritten by the next word, so it is
        // copied here, with the length asked for after stemming.
        return QString::fromUtf8(reinterpret_cast<const char *>(out), sb_stemmer_length(m_stemmer.get()));
    }

private:
    std::unique_ptr<sb_stemmer, void (*)(sb_stemmer *)> m_stemmer;
};

// Digits are blanked only with RemoveNumerical; the apostrophe always.
QString fragmentIgnoreList(bool removeNumerical)
{
    return removeNumerical ? u"1,2,3,4,5,6,7,8,9,0,'"_s : u"'"_s;
}

// Reads one list and adds to another. The two must differ, since the loop asks for Count() again
// in each round.
void appendStems(const TStrings &words, const Stemmer &stemmer, qint32 minSizeWord, TStrings &out)
{
    for (qint32 i = 0; i < words.Count(); ++i) {
        const QString word = trimmedCopy(words.Strings(i));
        if (word.isEmpty())
            continue;
        // MinSizeWord applies only when there is a stemmer. With a minimum of 3 the word "an" is
        // dropped for a known language but kept for an unknown one.
        if (!stemmer)
            out.Add(word);
        else if (word.size() >= minSizeWord)
            out.Add(trimmedCopy(stemmer.stem(word)));
    }
}

QString removeStopWords(QString content, const TStrings &words)
{
    // The blanks on both sides keep "the" from being cut out of "other", and the blank put back
    // keeps the neighbours apart. A word at the very start or end of the text lacks one of these
    // blanks and stays.
    for (qint32 i = 0; i < words.Count(); ++i)
        content = TzqStrings::ReplaceW(content, concat(u" ", words.Strings(i), u" "), u" "_s, true);
    return content;
}

// The cache methods share this key form, so " en" and "EN" reach the same entry.
QString upperId(const QString &id)
{
    return UpperCaseStr(trimmedCopy(id));
}

} // namespace

// Appends the stems to StringList, without clearing it, and returns the same list. Stop words are
// removed from the text as it came in, before the case change and the flattening, so they are
// compared with the original spelling.
TStrings &TzqStrings::StemStringW(const QString &Content, const QString &PathStemLanguageFiles,
                                  const QString &LanguageID, bool ToLowerCase, bool RemoveNumerical,
                                  qint32 MinSizeWord, TStrings &StringList, bool UseStopWordList)
{
    const StemLanguage *language = findStemLanguage(LanguageID, false);
    QString text = Content;
    if (language && UseStopWordList && !PathStemLanguageFiles.isEmpty()) {
        QString folder = PathStemLanguageFiles;
        folder.replace(u'\\', u'/'); // stored settings may carry Windows separators
        if (!folder.endsWith(u'/'))
            folder += u'/';
        const QString file = folder + u"stopList_"_s + QString::fromUtf16(language->fileId) + u".txt"_s;
        // Without a stop-word file the text simply goes on unfiltered.
        if (QFileInfo(file).isFile())
            text = DeleteStopWords(text, file);
    }
    if (ToLowerCase)
        text = LowerCaseStr(text);
    text = FlatStringW(text, u' ', true);
    TStringList words;
    GetEachFragment(text, true, fragmentIgnoreList(RemoveNumerical), words);
    appendStems(words, Stemmer(language), MinSizeWord, StringList);
    return StringList;
}

// Joins the fragments and stems them as one string. With a stemmer, a result that is empty or
// shorter than MinSizeWord becomes an empty text; without one, the joined text is returned
// whatever its length.
QString TzqStrings::StemStringW(const QString &SingleWord, const QString &LanguageID, bool ToLowerCase,
                                bool RemoveNumerical, qint32 MinSizeWord)
{
    const Stemmer stemmer(findStemLanguage(LanguageID, false));
    const QString text = FlatStringW(ToLowerCase ? LowerCaseStr(SingleWord) : SingleWord, u' ', true);
    TStringList words;
    GetEachFragment(text, true, fragmentIgnoreList(RemoveNumerical), words);
    QStringList parts;
    for (qint32 i = 0; i < words.Count(); ++i)
        parts << words.Strings(i);
    const QString joined = trimmedCopy(parts.join(u"\r\n"_s));
    if (!stemmer)
        return joined;
    if (joined.isEmpty() || joined.size() < MinSizeWord)
        return QString();
    return trimmedCopy(stemmer.stem(joined));
}

// Flattens the text before removing stop words, the reverse of the file-based form, so the cached
// words are compared with flattened text. The cached list must be stored under the same id that is
// passed here, such as "es".
TStrings &TzqStrings::StemStringUseCacheW(const QString &Content, const QString &LanguageID, bool ToLowerCase,
                                          bool RemoveNumerical, qint32 MinSizeWord, TStrings &StringList,
                                          bool UseStopWordList)
{
    const StemLanguage *language = findStemLanguage(LanguageID, true);
    QString text = FlatStringW(Content, u' ', true);
    if (language && UseStopWordList)
        text = DeleteStopWords(text, LanguageID, QString(), true, ToLowerCase, true);
    TStringList words;
    GetEachFragment(text, true, fragmentIgnoreList(RemoveNumerical), words);
    appendStems(words, Stemmer(language), MinSizeWord, StringList);
    return StringList;
}

// Loads the list on each call, so a changed file takes effect with the next text.
QString TzqStrings::DeleteStopWords(const QString &Content, const QString &FilePath)
{
    TStringList words;
    words.LoadFromFile(FilePath);
    return removeStopWords(Content, words);
}

QString TzqStrings::DeleteStopWords(const QString &Content, const QString &LanguageId,
                                    const QString &ListAsStringSeparatorCRLF, bool TrimBefore,
                                    bool IgnoreCase, bool UseCache)
{
    QString text = TrimBefore ? trimmedCopy(Content) : Content;
    if (IgnoreCase)
        text = LowerCaseStr(text);
    if (UseCache) {
        // The local shared pointer keeps the list alive even if another thread removes it from the
        // cache during the replacement. With no list stored, the text comes back with just the
        // trimming and case change from above. ListAsStringSeparatorCRLF is not used on this path.
        const TzqStopwordCache::TStopWordList list =
            TzqStopwordCache::GetInstance().GetListForLanguage(LanguageId);
        return list ? removeStopWords(text, *list) : text;
    }
    TStringList words;
    words.SetTextStr(ListAsStringSeparatorCRLF);
    return removeStopWords(text, words);
}

// --- TzqStopwordCache ---

TzqStopwordCache &TzqStopwordCache::GetInstance()
{
    static TzqStopwordCache instance;
    return instance;
}

// An existing list is not replaced: a second call for the same id returns false until
// RemoveListForLanguage is called. The list is filled before the lock is taken, which keeps the
// locked part short.
bool TzqStopwordCache::SetListForLanguage(const QString &ListAsStringCRLFSeperated, const QString &LanguageId)
{
    if (trimmedView(QStringView(ListAsStringCRLFSeperated)).isEmpty())
        return false;
    auto list = std::make_shared<TStringList>();
    list->SetTextStr(ListAsStringCRLFSeperated);
    const std::lock_guard guard(m_lock);
    const QString key = upperId(LanguageId);
    if (StopWordLists.contains(key))
        return false;
    StopWordLists.insert(key, std::move(list));
    return true;
}

// Returns a null pointer when nothing is stored, so callers must test it. The returned pointer
// shares ownership and can be used after the lock is released.
TzqStopwordCache::TStopWordList TzqStopwordCache::GetListForLanguage(const QString &LanguageID) const
{
    const std::lock_guard guard(m_lock);
    return StopWordLists.value(upperId(LanguageID));
}

// The answer can be outdated once the lock is released, which is why SetListForLanguage makes its
// own check under the lock.
bool TzqStopwordCache::IsInCache(const QString &LanguageID) const
{
    const std::lock_guard guard(m_lock);
    return StopWordLists.contains(upperId(LanguageID));
}

bool TzqStopwordCache::RemoveListForLanguage(const QString &LanguageID)
{
    // Declared before the guard, because locals are destroyed in reverse order: the lock is
    // released first and the list freed afterwards.
    TStopWordList removed; // freed outside the lock
    const std::lock_guard guard(m_lock);
    removed = StopWordLists.take(upperId(LanguageID));
    return true;
}

} // namespace zq
