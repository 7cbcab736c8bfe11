#pragma once

// Helpers shared by the topic files of the queue-server store.

#include "platform/rtl/Variant.h"

#include <QtCore/QString>

namespace zq::yonx_p {

// The node of the work queues (applications) in the configuration tree.
inline const QString kYonxQueuesRoot = QStringLiteral("/talvo/Software/talvo yonx daemon/Queues");

// A configured Boolean: a stored Boolean, a number or one of the accepted words; Default when
// the value is missing or empty.
bool YonxConfigBool(const rtl::Variant &Value, bool Default);
// The text without trailing blanks and control characters.
QString YonxTrimRight(const QString &Text);
// A configured name below a root key: names are written with their leading "/", one is added
// when it is missing so the key stays a child of the root.
QString YonxKeyBelow(const QString &Root, const QString &Name);
// The folder of a file path, with its trailing "/".
QString YonxFolderOf(const QString &FileName);
// The answers' failure for an unknown name: What ("engine /Export/A") + " not found - please
// check your configuration!".
QString YonxNotFoundText(const QString &What);

} // namespace zq::yonx_p
