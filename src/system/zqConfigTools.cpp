// The entry list of the configuration string: names and keys, slots, lookups,
// attributes and sub-lists.

#include "system/zqConfigTools.h"

#include "platform/rtl/Exceptions.h"
#include "system/Logging.h"
#include "system/zqConfigTools_p.h"
#include "text/zqTypes.h"

#include <array>

using namespace zq::rtl;

namespace zq {

using namespace system_p;

namespace system_p {

namespace {

// Blanks and control characters cut at both ends.
QStringView trimmedView(QStringView s)
{
    // Everything up to U+0020 counts as blank, so tabs and line ends go too. A text of blanks
    // alone drives b to the end and leaves an empty view.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.sliced(b, e - b);
}

QStringView normalisedView(QStringView name)
{
    // The second trim is needed because blanks may follow the slash: " / a/" becomes "a/". Only
    // one slash goes, so "//a" becomes "/a".
    QStringView s = trimmedView(name);
    if (s.startsWith(u'/'))
        s = trimmedView(s.sliced(1));
    return s;
}

// A view of the whole text hands back the text itself, without a copy.
QString toString(const QString &whole, QStringView part)
{
    // Comparing sizes is enough, because the callers pass a part cut from this very text.
    return part.size() == whole.size() ? whole : part.toString();
}

} // namespace

QString trimControl(const QString &s)
{
    return toString(s, trimmedView(s));
}

QString normaliseName(const QString &name)
{
    return toString(name, normalisedView(name));
}

namespace {

// C upper-cased is the ASCII letter UPPER.
bool isLetter(QChar c, char16_t upper)
{
    // Clearing bit 0x20 folds ASCII case: "x" (0x78) becomes "X" (0x58).
    return c.unicode() < 0x80 ? (c.unicode() & ~0x20) == upper : c.toUpper() == upper;
}

// The part begins with "XML" in any case.
bool startsWithXml(const QChar *part, qsizetype size)
{
    return size >= 3 && isLetter(part[0], u'X') && isLetter(part[1], u'M') && isLetter(part[2], u'L');
}

bool needsPrefix(const QChar *part, qsizetype size)
{
    // The size test comes first, so an empty part is never read. XML names cannot start with a
    // digit, and those starting with "XML" are reserved.
    return size > 0 && ((part[0] >= u'0' && part[0] <= u'9') || startsWithXml(part, size));
}

} // namespace

// Lets the writer apply the same prefix rule to element names that sanitise applies to keys.
bool partNeedsPrefix(QStringView part)
{
    return needsPrefix(part.data(), part.size());
}

namespace {

// Each ASCII character of a name as sanitised: blanks and ":" as "_", and
// for keys the letters upper-cased (the same as QChar::toUpper).
struct AsciiMaps
{
    std::array<char16_t, 128> plain{}, upper{};
    constexpr AsciiMaps()
    {
        for (char16_t c = 0; c < 128; ++c) {
            plain[c] = c == u' ' || c == u':' ? u'_' : c;
            // Characters that are no lower-case letters come from the plain map, so blanks and ":"
            // turn into "_" in keys as well.
            upper[c] = c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : plain[c];
        }
    }
};
constexpr AsciiMaps asciiMaps;

// One pass over the normalised name: blanks and ":" as "_", empty parts dropped,
// the digit and "XML" rule per part; optionally upper-cased per code unit.
QString sanitise(const QString &name, bool upper)
{
    // Example: "/a b//1x/" gives "a_b/_1x", or "A_B/_1X" when upper-cased.
    const QStringView s = normalisedView(name);
    const QChar *const src = s.data();
    const qsizetype size = s.size();
    // Written through a pointer into a buffer large enough for a "_" before every part.
    QString out(size * 2, Qt::Uninitialized);
    // Twice the size suffices even for one-digit parts: "1/2/3" has 5 units and becomes "_1/_2/_3"
    // with 8, within the 10 reserved.
    QChar *const begin = out.data();
    QChar *o = begin;
    qsizetype i = 0;
    while (i < size) {
        qsizetype end = i;
        while (end < size && src[end] != u'/')
            ++end;
        if (end > i) {
            // The separator goes before a part and only after earlier output, so dropped empty
            // parts leave no leading, doubled or trailing "/".
            if (o != begin)
                *o++ = u'/';
            if (needsPrefix(src + i, end - i))
                *o++ = u'_';
            const auto &map = upper ? asciiMaps.upper : asciiMaps.plain;
            for (qsizetype k = i; k < end; ++k) {
                const char16_t c = src[k].unicode();
                // Either branch writes exactly one unit per unit read, which the size of the
                // buffer relies on.
                if (c < 0x80)
                    *o++ = QChar(map[c]);
                else
                    *o++ = upper ? QChar(c).toUpper() : QChar(c);
            }
        }
        // Steps over the "/"; after the last part i ends up beyond size and the loop stops.
        i = end + 1;
    }
    out.truncate(o - begin);
    return out;
}

} // namespace

QString sanitiseName(const QString &name)
{
    return sanitise(name, false);
}

// Names that differ only in case, blanks against ":" or "_", or surplus slashes share a key: "a
// b", "A:B" and "/a_b/" all give "A_B". A name of slashes alone gives an empty key.
QString keyOf(const QString &name)
{
    return sanitise(name, true);
}

// The slot comes back still inactive: the caller must set Active before the next call, or it gets
// the same slot again. Growing may move the list, so references to entries taken earlier must not
// be used afterwards.
qint32 takeFreeSlot(TzqConfigList &list)
{
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!list.at(i).Active)
            return qint32(i);
    const qsizetype first = list.size();
    // The first new slot sits at the old length: a full list of 100 grows to 200 and gives slot
    // 100.
    list.resize(first == 0 ? 100 : first * 2);
    return qint32(first);
}

// Gaps between active entries stay, so no entry changes its index. With slots 0 and 2 active out
// of 100, the length becomes 3.
void dropTrailingFreeSlots(TzqConfigList &list, bool keepWhenNoneActive)
{
    qsizetype n = list.size();
    while (n > 0 && !list.at(n - 1).Active)
        --n;
    if (n == 0 && keepWhenNoneActive)
        return;
    list.resize(n);
}

} // namespace system_p

namespace {

// Where a sub-list starts: the key itself, or the key followed by "/".
// "A" does not select "AB/X".
bool isAtOrBelow(const QString &sortl, const QString &key)
{
    // The size comparison guards the at() call when the key is the whole text. An empty key would
    // not match ordinary names, which is why callers handle the empty path themselves.
    return sortl.startsWith(key) && (sortl.size() == key.size() || sortl.at(key.size()) == u'/');
}

// The length of the normalised path that its entries' names lose.
qsizetype prefixLength(const QString &p)
{
    // "a/b/" gives 3, the same as "a/b", so callers can add one for the separator in both cases.
    qsizetype n = p.size();
    while (n > 0 && p.at(n - 1) == u'/')
        --n;
    return n;
}

bool isEmptyText(const Variant &v)
{
    // An unset value counts as empty, and so does a text of length zero; a number 0 does not,
    // since its text is "0".
    if (v.isEmpty())
        return true;
    try {
        return VarToStr(v).isEmpty();
    } catch (const Exception &) {
        // not logged: arrays and objects have no text but are values
        return false;
    }
}

} // namespace

TzqConfigTools::TzqConfigTools() = default;

TzqConfigTools::~TzqConfigTools() = default;

QString TzqConfigTools::GetPathString(const QStringList &Param, bool Prepare)
{
    // Parts are normalised one by one, so {"a", "/b"} gives "/a/b". A part of blanks alone passes
    // the test and leaves a doubled slash, which keyOf drops again.
    QString result;
    for (const QString &part : Param)
        if (!part.isEmpty())
            result += u'/' + normaliseName(part);
    return Prepare ? normaliseName(result) : result;
}

TzqCfgFormatVersion TzqConfigTools::GetConfigFormatVersion(const QString &FStr)
{
    // The position in this table is the enumerator's value, so both must keep the same order:
    // "2.0" at index 9 is zqFV_20.
    static const char *const texts[] = {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5",
                                        "1.6", "1.7", "1.8", "2.0", "2.1"};
    for (int i = 0; i < int(std::size(texts)); ++i)
        if (FStr == QLatin1StringView(texts[i]))
            return TzqCfgFormatVersion(i);
    // Being the last enumerator, this compares above every known version, so the reader treats an
    // unknown version like the newest ones.
    return zqFV_Unknown;
}

bool TzqConfigTools::ClearConfig()
{
    // Only the entries go; Message, RootNodeName and the switches keep their values.
    ConfigList.clear();
    return true;
}

bool TzqConfigTools::InitList(TzqConfigList &CfgList, qint32 ItemCount)
{
    // A negative count gives an empty list. Entries within the new length stay as they are, and
    // added slots are inactive.
    CfgList.resize(qMax(0, ItemCount));
    return true;
}

bool TzqConfigTools::InitList(qint32 ItemCount)
{
    return InitList(ConfigList, ItemCount);
}

qint32 TzqConfigTools::GetListSize() const
{
    // Counts active entries only, so the result can be smaller than the list and is no upper bound
    // for slot indexes.
    qint32 n = 0;
    for (const TzqConfigPart &p : ConfigList)
        n += p.Active ? 1 : 0;
    return n;
}

qint32 TzqConfigTools::GetEmptyConfigParam() const
{
    // Stricter than takeFreeSlot: the name must be empty too, and the list is not grown when
    // nothing fits.
    for (qsizetype i = 0; i < ConfigList.size(); ++i)
        if (!ConfigList.at(i).Active && ConfigList.at(i).Param.isEmpty())
            return qint32(i);
    return -1;
}

// Key must come from keyOf, since the comparison is exact. Among duplicates the lowest index wins,
// so every lookup by name sees that entry.
qint32 TzqConfigTools::findKey(const TzqConfigList &CfgList, const QString &Key)
{
    for (qsizetype i = 0; i < CfgList.size(); ++i)
        if (CfgList.at(i).Active && CfgList.at(i).SORTL == Key)
            return qint32(i);
    return -1;
}

bool TzqConfigTools::ConfigParamExists(const QString &Param) const
{
    return findKey(ConfigList, keyOf(Param)) >= 0;
}

bool TzqConfigTools::ConfigParamExists(const QStringList &Param) const
{
    return ConfigParamExists(GetPathString(Param, true));
}

qint32 TzqConfigTools::GetConfigParamListId(const QString &Param) const
{
    return findKey(ConfigList, keyOf(Param));
}

Variant TzqConfigTools::GetConfigParam(const QString &Param) const
{
    const qint32 id = GetConfigParamListId(Param);
    // The fallback is a text of length zero rather than an unset Variant.
    return id >= 0 ? ConfigList.at(id).Value : Variant(QString());
}

Variant TzqConfigTools::GetConfigParam(const TzqConfigList &CfgList, const QString &Param,
                                       const Variant &Default)
{
    const qint32 id = findKey(CfgList, keyOf(Param));
    if (id < 0)
        return Default;
    const Variant &stored = CfgList.at(id).Value;
    if (!isEmptyText(stored))
        return stored;
    // An empty text cannot stand for a number, date or Boolean, so the caller's default replaces
    // it: stored "" with default 5 gives 5, but with default "x" it gives "".
    switch (Default.type()) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varBoolean:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        return Default;
    default:
        return stored;
    }
}

Variant TzqConfigTools::GetConfigParam(const TzqConfigList &CfgList, const QStringList &Param,
                                       const Variant &Default)
{
    // The leading "/" may stay here, because keyOf removes it.
    return GetConfigParam(CfgList, GetPathString(Param, false), Default);
}

Variant TzqConfigTools::GetConfigParam(const QString &Param, const Variant &Default) const
{
    return GetConfigParam(ConfigList, Param, Default);
}

Variant TzqConfigTools::GetConfigParam(const QStringList &Param, const Variant &Default) const
{
    return GetConfigParam(ConfigList, Param, Default);
}

qint32 TzqConfigTools::AddConfigParam(const QString &Param, const Variant &Value, bool Binary, bool Replace)
{
    try {
        const QString key = keyOf(Param);
        // Tested on the key, so a name of slashes alone is refused as well.
        if (key.isEmpty())
            return -1;
        qint32 slot = -1;
        // An existing entry is looked for when duplicates are forbidden or the caller wants
        // replacement; otherwise the same name may be stored again.
        if (!AllowMultiParams || Replace)
            slot = findKey(ConfigList, key);
        if (slot < 0)
            slot = takeFreeSlot(ConfigList);
        // Taken only after takeFreeSlot, which may move the list. Attributes are left alone, so
        // replacing a value keeps those the entry already had, while its name takes the new
        // spelling.
        TzqConfigPart &part = ConfigList[slot];
        part.Active = true;
        part.Param = normaliseName(Param);
        part.SORTL = key;
        part.Value = Value;
        part.Binary = Binary;
        return slot;
    } catch (...) {
        // Failures end as -1, which AddAttribute refuses as a slot, so the result can be handed on
        // unchecked.
        ZQ_LOG_CAUGHT(lcSystem);
        return -1;
    }
}

qint32 TzqConfigTools::AddConfigParam(const QStringList &Param, const Variant &Value, bool Binary,
                                      bool Replace)
{
    return AddConfigParam(GetPathString(Param, false), Value, Binary, Replace);
}

qint32 TzqConfigTools::AddConfigParam(TzqConfigList &CfgList, const QString &Param, const Variant &Value,
                                      bool Binary)
{
    try {
        const QString name = normaliseName(Param);
        if (name.isEmpty())
            return -1;
        const qint32 slot = takeFreeSlot(CfgList);
        TzqConfigPart &part = CfgList[slot];
        part.Active = true;
        part.Param = name;
        part.SORTL = keyOf(name);
        part.Value = Value;
        part.Binary = Binary;
        // A free slot is recognised by Active alone and may still hold attributes of an earlier
        // entry.
        part.Attributes.clear();
        return slot;
    } catch (...) {
        ZQ_LOG_CAUGHT(lcSystem);
        return -1;
    }
}

bool TzqConfigTools::DeleteConfigParam(const QString &Param)
{
    const QString key = keyOf(Param);
    bool deleted = false;
    // Each pass frees the first match, which findKey then skips, so the loop ends once no
    // duplicate is left. Entries below the name stay: deleting "a" keeps "a/b".
    for (;;) {
        const qint32 id = findKey(ConfigList, key);
        if (id < 0)
            break;
        TzqConfigPart &part = ConfigList[id];
        // The slot is emptied rather than removed, so indexes held for other entries remain valid.
        part = TzqConfigPart();
        deleted = true;
        if (!AllowMultiParams)
            break;
    }
    return deleted;
}

bool TzqConfigTools::DeleteConfigParam(const QStringList &Param)
{
    return DeleteConfigParam(GetPathString(Param, true));
}

bool TzqConfigTools::AddAttribute(TzqConfigList &CfgList, qint32 ConfigId, const QString &Attribute,
                                  const Variant &Value) const
{
    // The writer sets Name and Type itself, and an extra attribute of that name would replace its
    // value. The test ignores case, whereas the duplicate check below does not: "Unit" and "unit"
    // can stand side by side.
    const QString upper = UpperCaseStr(Attribute);
    if ((upper == u"NAME" && !AllowNameAttribute) || upper == u"TYPE")
        return false;
    if (ConfigId < 0 || ConfigId >= CfgList.size())
        return false;
    TzqAttributes &attributes = CfgList[ConfigId].Attributes;
    for (const TzqAttribute &a : attributes)
        if (a.Name == Attribute)
            return true; // the first value given stays
    attributes.append({Attribute, Value});
    return true;
}

bool TzqConfigTools::AddAttribute(qint32 ConfigId, const QString &Attribute, const Variant &Value)
{
    return AddAttribute(ConfigList, ConfigId, Attribute, Value);
}

Variant TzqConfigTools::GetAttribute(qint32 ConfigId, const QString &Attribute, const Variant &Default,
                                     bool AcceptEmptyAttributeValue) const
{
    if (ConfigId < 0 || ConfigId >= ConfigList.size())
        return Default;
    // When empty values are not accepted, an attribute with an empty text counts as missing and
    // Default is returned.
    for (const TzqAttribute &a : ConfigList.at(ConfigId).Attributes)
        if (a.Name == Attribute && (AcceptEmptyAttributeValue || !isEmptyText(a.Value)))
            return a.Value;
    return Default;
}

Variant TzqConfigTools::GetAttribute(const QString &Param, const QString &Attribute, const Variant &Default,
                                     bool AcceptEmptyAttributeValue) const
{
    // With duplicate names only the first entry's attributes are looked at, even if a later one
    // has the attribute.
    const qint32 id = GetConfigParamListId(Param);
    return id < 0 ? Default : GetAttribute(id, Attribute, Default, AcceptEmptyAttributeValue);
}

bool TzqConfigTools::GetConfigList(const QString &Path, TzqConfigList &CfgList, bool KeepOrgPath) const
{
    // CfgList must not be this object's own ConfigList, which would be emptied here before it is
    // read.
    CfgList.clear();
    const QString key = keyOf(Path);
    const QString p = normaliseName(Path);
    const qsizetype cut = prefixLength(p);
    for (const TzqConfigPart &part : ConfigList) {
        // Selection goes by key and so ignores case; an empty path takes every active entry.
        if (!part.Active || (!p.isEmpty() && !isAtOrBelow(part.SORTL, key)))
            continue;
        const qint32 slot = takeFreeSlot(CfgList);
        TzqConfigPart &copy = CfgList[slot];
        // Copies Active as well, which claims the slot before the next takeFreeSlot call.
        copy = part;
        if (!p.isEmpty() && !KeepOrgPath) {
            // For path "a/b" cut is 3, so "a/b/c" becomes "c". The entry at the path itself gets
            // an empty name, which the writer leaves out. The key is rebuilt so that lookups work
            // with the shortened name.
            copy.Param = part.Param.mid(cut + 1);
            copy.SORTL = keyOf(copy.Param);
        }
    }
    // The list grew in steps of 100 and more; without a match it ends up empty.
    dropTrailingFreeSlots(CfgList, false);
    return true;
}

bool TzqConfigTools::GetConfigList(const QStringList &Path, TzqConfigList &CfgList, bool KeepOrgPath) const
{
    return GetConfigList(GetPathString(Path, false), CfgList, KeepOrgPath);
}

bool TzqConfigTools::GetNodeElements(const QString &Path, TStringList &List, bool GetFullPath) const
{
    // Set before the first Add, so that "a/b/1" and "a/b/2" give "b" only once for path "a". Names
    // already in List stay.
    List.SetSorted(true);
    List.SetDuplicates(dupIgnore);
    const QString key = keyOf(Path);
    const QString p = normaliseName(Path);
    const qsizetype cut = p.isEmpty() ? 0 : prefixLength(p) + 1;
    for (const TzqConfigPart &part : ConfigList) {
        if (!part.Active || (!p.isEmpty() && !isAtOrBelow(part.SORTL, key)))
            continue;
        // For path "a" cut is 2: "a/b/c" leaves "b/c", then "b". An entry at the path itself
        // leaves an empty rest.
        QString rest = part.Param.mid(cut);
        const qsizetype slash = rest.indexOf(u'/');
        if (slash >= 0)
            rest.truncate(slash);
        // The full form repeats the path in the caller's spelling, not the entry's; with an empty
        // path it is "/" and the name.
        List.Add(GetFullPath ? p.left(prefixLength(p)) + u'/' + rest : rest);
    }
    return true;
}

bool TzqConfigTools::GetNodeElements(const QStringList &Path, TStringList &List) const
{
    return GetNodeElements(GetPathString(Path, true), List, false);
}

std::unique_ptr<TStringList> TzqConfigTools::GetNodeElements(const QStringList &Path) const
{
    // Starts from a new list that the caller owns, so no names of earlier calls are mixed in.
    auto list = std::make_unique<TStringList>();
    GetNodeElements(Path, *list);
    return list;
}

} // namespace zq
