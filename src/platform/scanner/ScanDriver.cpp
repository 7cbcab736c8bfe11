/*
 * Converts scanner option values between three forms: live descriptors, name/value pairs and lines
 * of text. Saving runs OptionValuesOf and then OptionValuesToText; restoring runs
 * OptionValuesFromText, which yields plain strings, and then ApplyOptionValues, which needs the
 * device's descriptors to give those strings their types again. A separate helper maps percentages
 * onto a device's range. The functions share no state, and numbers are written and parsed in the C
 * locale, so the text doesn't depend on the user's language.
 */
#include "platform/scanner/ScanDriver.h"

#include <QtCore/QLocale>

#include <cmath>

namespace zq::scanner {

int SpreadOverRange(int percent, int minimum, int maximum)
{
    if (maximum < minimum)
        std::swap(minimum, maximum);
    // Integer division drops the half of an odd width: for 0..255 mid is 127, so 0 gives 127, 50
    // gives 190.5 and then 190, and 100 gives 254 rather than 255.
    const int mid = (maximum - minimum) / 2;
    const double value = minimum + double(percent) / 100.0 * mid + mid;
    const double rounded = std::nearbyint(value); // halves to even in the default mode
    return int(std::clamp(rounded, double(minimum), double(maximum)));
}

namespace {

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'%')
            out += u"%25";
        else if (c == u'\r')
            out += u"%0D";
        else if (c == u'\n')
            out += u"%0A";
        else
            out += c;
    }
    return out;
}

QString unescaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both digits must exist and parse as hex, otherwise the percent sign stays as plain text.
        // Skipping past the decoded digits keeps a result from being decoded twice: "%250D"
        // becomes "%0D", not a line break.
        if (text[i] == u'%' && i + 2 < text.size()) {
            bool ok = false;
            const int code = QStringView(text).mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

QString valueText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float:
        // The C locale's decimal point matters here, because a decimal comma would clash with the
        // separator of arrays.
        return QLocale::c().toString(value.toDouble(), 'g', 12);
    case QMetaType::QVariantList: {
        QStringList parts;
        for (const QVariant &item : value.toList())
            parts << valueText(item);
        return parts.join(u',');
    }
    default:
        return escaped(value.toString());
    }
}

} // namespace

QString OptionValuesToText(const QList<OptionValue> &values)
{
    QString text;
    for (const OptionValue &v : values) {
        if (v.name.isEmpty())
            continue;
        text += v.name + u'=' + valueText(v.value) + QStringLiteral("\r\n");
    }
    return text;
}

QList<OptionValue> OptionValuesFromText(const QString &text)
{
    QList<OptionValue> values;
    for (const QString &line : text.split(u'\n')) {
        const QString trimmed = line.endsWith(u'\r') ? line.chopped(1) : line;
        const qsizetype eq = trimmed.indexOf(u'=');
        // Drops lines without "=" or with nothing before it, including the empty piece after the
        // last line break. Splitting at the first "=" lets a value contain more of them.
        if (eq <= 0)
            continue;
        values.append({trimmed.left(eq).trimmed(), -1, unescaped(trimmed.mid(eq + 1))});
    }
    return values;
}

QList<OptionValue> OptionValuesOf(const QList<OptionDescriptor> &options)
{
    QList<OptionValue> values;
    for (const OptionDescriptor &o : options) {
        if (!o.active || !o.settable || o.name.isEmpty() || !o.value.isValid())
            continue;
        if (o.type == OptionDescriptor::Type::Button || o.type == OptionDescriptor::Type::Group)
            continue;
        values.append({o.name, o.index, o.value});
    }
    return values;
}

namespace {

// Returns an invalid QVariant when the value can't be converted, which tells ApplyOptionValues to
// keep the option's present value. Ranges and choice lists are not checked here.
QVariant typedValue(const OptionDescriptor &o, const QVariant &value)
{
    using Type = OptionDescriptor::Type;
    auto number = [&o](const QVariant &v) -> QVariant {
        bool ok = false;
        const double d = v.typeId() == QMetaType::QString ? QLocale::c().toDouble(v.toString().trimmed(), &ok)
                                                          : (ok = v.canConvert<double>(), v.toDouble());
        if (!ok)
            return {};
        // Whole-number options round halves away from zero, so "1.5,2" becomes 2, 2 for an Int
        // array but stays 1.5, 2 for a Fixed one.
        return o.type == Type::Fixed ? QVariant(d) : QVariant(int(std::llround(d)));
    };
    switch (o.type) {
    case Type::Bool:
        if (value.typeId() == QMetaType::QString) {
            const QString t = value.toString().trimmed().toLower();
            return t == u"1" || t == u"true" || t == u"yes" || t == u"on";
        }
        return value.toBool();
    case Type::Int:
    case Type::Fixed: {
        if (o.count <= 1)
            return number(value);
        QVariantList items;
        const QVariantList parts = value.typeId() == QMetaType::QVariantList ? value.toList() : [&] {
            QVariantList list;
            for (const QString &p : value.toString().split(u','))
                list << p;
            return list;
        }();
        for (const QVariant &p : parts) {
            const QVariant n = number(p);
            // One unreadable element rejects the whole array, so no partly converted list is
            // stored.
            if (!n.isValid())
                return {};
            items << n;
        }
        return items;
    }
    case Type::String:
        return value.toString();
    default:
        return {};
    }
}

} // namespace

void ApplyOptionValues(QList<OptionDescriptor> &options, const QList<OptionValue> &values)
{
    for (const OptionValue &v : values) {
        for (OptionDescriptor &o : options) {
            if (v.name.isEmpty() ? o.index != v.index : o.name != v.name)
                continue;
            if (const QVariant typed = typedValue(o, v.value); typed.isValid())
                o.value = typed;
            // The first matching option ends the search even if conversion failed; when a name
            // occurs twice in the values, the later convertible one wins.
            break;
        }
    }
}

} // namespace zq::scanner
