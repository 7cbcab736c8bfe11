// Small helpers that the parts of the client core share.

#include "client/zqCoreHelpers.h"
#include "client/Logging.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QRegularExpression>

using namespace zq::rtl;

namespace zq::dovra {

using namespace detail;

// Reads numbers from stored settings with a default to fall back on, ties a cursor override to the
// life of an object and checks extensions that go into file names; the three share no state.
qint64 detail::settingNumber(const Variant &Value, qint64 Default, const QString &Name)
{
    if (Value.isEmpty() || Value.isNull())
        return Default;
    // A Boolean is ordinal too but isn't accepted as a number: it ends in the warning and gives
    // Default.
    if (VarIsOrdinal(Value) && !VarIsType(Value, varBoolean))
        return Value.toInt64();
    if (VarIsStr(Value)) {
        bool ok = false;
        const qint64 n = Value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    qCWarning(lcClient) << "setting" << Name << "is no number:" << VarToStr(Value) << "- using" << Default;
    return Default;
}

HourGlass::HourGlass(TzqWindowHost *Host, Qt::CursorShape Shape) : m_host(Host)
{
    if (m_host)
        m_host->OverrideCursor(Shape);
}

HourGlass::~HourGlass()
{
    if (m_host)
        m_host->RestoreCursor();
}

bool detail::isSafeExtension(const QString &Extension)
{
    // An empty extension passes, as does ".jpg"; "jpg" and ".tar.gz" don't.
    static const QRegularExpression pattern(QStringLiteral("^(\\.[A-Za-z0-9]{1,10})?$"));
    return pattern.match(Extension).hasMatch();
}

} // namespace zq::dovra
