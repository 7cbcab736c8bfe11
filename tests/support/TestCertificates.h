#pragma once

#include <QtCore/QString>

namespace zq::test {

// A certificate authority of the tests, made once per process with the openssl command line in
// a private folder, with server certificates it signed: one for 127.0.0.1 and localhost, one
// for another host name only.
struct TestCertificates
{
    bool Valid = false;
    QString Error;      // why they could not be made
    QString CaFile;     // the authority's certificate (PEM)
    QString ServerCert; // 127.0.0.1 and localhost
    QString ServerKey;
    QString OtherCert; // other.invalid only: the host name does not match 127.0.0.1
    QString OtherKey;

    static const TestCertificates &get();
};

} // namespace zq::test
