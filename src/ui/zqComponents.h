#pragma once

// Widgets keep the component names and component class names that translation stores use: the
// store's keys are made of them, so existing stores keep matching.

#include <QtCore/QObject>
#include <QtCore/QString>

namespace zq {

// The dynamic property that holds a widget's component class name ("TButton", "TLabel" ...).
inline constexpr const char *kComponentClassProperty = "zqClassName";

// Sets the object name and the class name; the object itself for chaining.
template <class T> T *NameComponent(T *Object, const QString &Name, const QString &ClassName)
{
    Object->setObjectName(Name);
    Object->setProperty(kComponentClassProperty, ClassName);
    return Object;
}

// The component class name of a widget, empty when it has none.
inline QString ComponentClassName(const QObject *Object)
{
    return Object ? Object->property(kComponentClassProperty).toString() : QString();
}

} // namespace zq
