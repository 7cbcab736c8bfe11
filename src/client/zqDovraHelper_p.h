#pragma once

// Internal to the client core; not an interface.

#include "client/zqDovraHelper.h"

#include "platform/rtl/Variant.h"

#include <QtCore/QString>

namespace zq::dovra {

struct TzqDovraTools::Private
{
    bool startPasswordRead = false;
    QString startPassword;
};

namespace detail {

// The program's keys: HKCU values and the HKLM settings of the core.
inline const QString kDovraKey = QStringLiteral("SOFTWARE\\talvo\\DOVRA\\");
inline const QString kSettingsKey = QStringLiteral("SOFTWARE\\talvo\\Dovra");
inline const QString kApplicationsKey = QStringLiteral("SOFTWARE\\talvo\\Dovra\\Applications\\");

// A number read from a setting: an integer as it is, a text that holds a whole number read;
// anything else gives Default with a log line naming the setting.
qint64 settingNumber(const rtl::Variant &Value, qint64 Default, const QString &Name);

} // namespace detail

} // namespace zq::dovra
