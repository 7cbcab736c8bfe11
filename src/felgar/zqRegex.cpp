/*
 * Builds patterns with one shared option and collects whole matches without their groups; empty
 * matches are included, and GetAllRegExResults filters them out.
 */
#include "felgar/zqRegex_p.h"

namespace zq::zqfelgar_detail {

QRegularExpression ScriptRegex(const QString &Pattern)
{
    return QRegularExpression(Pattern, QRegularExpression::DotMatchesEverythingOption);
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
