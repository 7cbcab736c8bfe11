#pragma once

// Names of the local engine files, shared by the application set-up and the field schemes.

#include <QtCore/QString>

namespace zq::yonx_p {

// A name from the server made a file name: characters a file name cannot hold replaced, blanks
// written as "_".
QString YonxEngineFileName(const QString &Name);
// The library file Folder + (Prefix + Name made a file name) + this platform's extension; raises
// when the result would not be a file directly below Folder.
QString YonxEngineLibrary(const QString &Folder, const QString &Prefix, const QString &Name);
// The engine's name on the server: the kind ("/Recognition", "/Export", "/Userexits") and the
// configured name joined by one "/".
QString YonxEngineName(const QString &Kind, const QString &Name);
// The hash file kept beside a library.
QString YonxEngineHashFile(const QString &Library);
// The MD5 of the library's bytes as checked when it was installed, kept beside it: a library
// whose bytes no longer match is fetched again.
QString YonxEngineDigestFile(const QString &Library);

} // namespace zq::yonx_p
