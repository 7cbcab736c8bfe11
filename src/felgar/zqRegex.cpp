#include "felgar/zqRegex_p.h"

#include "platform/rtl/Exceptions.h"

namespace zq::zqfelgar_detail {

QRegularExpression ScriptRegex(const QString &Pattern)
{
    return QRegularExpression(Pattern, QRegularExpression::DotMatchesEverythingOption);
}

QRegularExpression CheckedRegex(const QString &Pattern)
{
    QRegularExpression re = ScriptRegex(Pattern);
    if (!re.isValid())
        throw rtl::Exception(QStringLiteral("regular expression error (%1 at offset %2)")
                                 .arg(re.errorString())
                                 .arg(re.patternErrorOffset()));
    return re;
}

QStringList AllMatches(const QRegularExpression &Re, const QString &Text)
{
    QStringList matches;
    QRegularExpressionMatchIterator it = Re.globalMatch(Text);
    while (it.hasNext())
        matches.append(it.next().captured(0));
    return matches;
}

} // namespace zq::zqfelgar_detail
