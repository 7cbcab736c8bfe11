/*
 * Turns progress calls into D-Bus Update signals, each holding the program's desktop entry as a
 * URI and a map of just the properties that call sets. The constructors fix the bus and the URI
 * once. After that the state and value setters store what they were told and go through one send
 * helper, which refuses when the bus is not connected.
 */
#include "ui/zqTaskbar.h"

#include "ui/Logging.h"
#include "ui/zqImageList.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtDBus/QDBusMessage>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>

namespace zq {

struct TzqAdvWinTaskbar::Private
{
    // QDBusConnection has no default constructor, so a nameless one holds the place until the
    // constructor assigns the real bus.
    QDBusConnection Bus{QString()};
    QString AppUri;
    TTaskBarProgressState State = tbpsNone;
    double Progress = 0;

    bool send(const QVariantMap &properties) const
    {
        if (!Bus.isConnected())
            return false;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/talvo/zqdovra/LauncherEntry"),
                                                         QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                                         QStringLiteral("Update"));
        signal << AppUri << properties;
        // True means the message was queued for the bus, not that a dock received or showed it.
        return Bus.send(signal);
    }
};

namespace {

QString defaultDesktopEntry()
{
    QString entry = QGuiApplication::desktopFileName();
    if (entry.isEmpty())
        entry = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    // The suffix is added only where it is missing, so both zqdovra and zqdovra.desktop give
    // zqdovra.desktop.
    return entry.endsWith(u".desktop") ? entry : entry + QStringLiteral(".desktop");
}

} // namespace

TzqAdvWinTaskbar::TzqAdvWinTaskbar() : TzqAdvWinTaskbar(QDBusConnection::sessionBus(), defaultDesktopEntry())
{}

TzqAdvWinTaskbar::TzqAdvWinTaskbar(const QDBusConnection &Bus, const QString &DesktopEntry)
    : d(std::make_unique<Private>())
{
    d->Bus = Bus;
    d->AppUri = QStringLiteral("application://") + DesktopEntry;
    if (!d->Bus.isConnected())
        qCInfo(lcUi) << "no session bus: launcher progress is not shown";
}

TzqAdvWinTaskbar::~TzqAdvWinTaskbar() = default;

bool TzqAdvWinTaskbar::HasInterface() const
{
    return d->Bus.isConnected();
}

TTaskBarProgressState TzqAdvWinTaskbar::GlobalProgressState() const
{
    return d->State;
}

bool TzqAdvWinTaskbar::SetTaskbarProgressState(TTaskBarProgressState AState)
{
    // Stored before sending, so GlobalProgressState reports the requested state even when send
    // returns false.
    d->State = AState;
    return d->send({{QStringLiteral("progress-visible"), AState != tbpsNone},
                    {QStringLiteral("urgent"), AState == tbpsError}});
}

bool TzqAdvWinTaskbar::SetTaskbarProgressValue(quint64 ACurrent, quint64 AMax)
{
    // The cast to double keeps the fraction: 50 of 200 gives 0.25, 300 of 200 is held at 1.0, and
    // a zero AMax gives 0 without dividing.
    d->Progress = AMax == 0 ? 0.0 : qBound(0.0, double(ACurrent) / double(AMax), 1.0);
    return d->send({{QStringLiteral("progress"), d->Progress}});
}

bool TzqAdvWinTaskbar::SetTaskbarOverlayIcon(const QIcon *AIcon, const QString &ADescription)
{
    Q_UNUSED(AIcon)
    Q_UNUSED(ADescription)
    qCDebug(lcUi) << "launcher entries carry no overlay icons";
    return false;
}

bool TzqAdvWinTaskbar::SetTaskbarOverlayIcon(const TzqImageList *AList, qint32 IconIndex,
                                             const QString &ADescription)
{
    if (!AList || IconIndex < 0 || IconIndex >= AList->Count())
        return SetTaskbarOverlayIcon(static_cast<const QIcon *>(nullptr), ADescription);
    const QIcon icon(AList->Image(IconIndex));
    return SetTaskbarOverlayIcon(&icon, ADescription);
}

} // namespace zq
