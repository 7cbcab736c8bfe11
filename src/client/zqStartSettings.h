#pragma once

// Start-up settings that safety bounds; the client core forwards to them under its own names.

#include "platform/rtl/Variant.h"

#include <QtCore/QString>

class QIODevice;

namespace zq::dovra {

class TzqStartSettings
{
public:
    // The compiler threads for a "MaxThreads" value (empty: absent) and a processor count: the value,
    // else processors + 3 but at most 7; at least 4 and at most kMaxCompilerThreads.
    static qint32 ThreadCount(const rtl::Variant &MaxThreadsValue, qint32 Processors);
    static constexpr qint32 kMaxCompilerThreads = 64;
    // The password the log-on starts with: standard input ("--Password=-"), a file only its owner
    // may read ("--PasswordFile=..."), or the environment variable ZQ_PASSWORD; a password written
    // on the command line is ignored. Empty when none is given. Stdin: the device to read for "-".
    static QString ReadStartPassword(QIODevice *Stdin = nullptr);
    // Whether the remote-query client may get the session's credentials for that address: only over
    // HTTPS to the host of the queue server.
    [[nodiscard]] static bool RemoteQueryMayGetCredentials(const QString &ServerUrl,
                                                           const QString &RemoteQueryUrl);
    // What the developer log shows for a secret: a short hash, never the value.
    static QString SecretTag(const QString &Secret);
};

} // namespace zq::dovra
