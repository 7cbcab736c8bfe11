#pragma once

#include <QtCore/QString>

namespace zq::test {

// A certificate authority of the tests, made once per process with the openssl command line in
// a private folder, with server certificates it signed: one for 127.0.0.1 and localhost, one
// for another host name only, one for 127.0.0.1 with an RSA key (whose handshakes cost a server a
// few milliseconds each); and certificates that an intermediate authority of it signed, whose
// files hold the intermediate's certificate too: a server's for 127.0.0.1 and a client's.
struct TestCertificates
{
    bool Valid = false;
    QString Error;      // why they could not be made
    QString CaFile;     // the authority's certificate (PEM)
    QString ServerCert; // 127.0.0.1 and localhost
    QString ServerKey;
    QString OtherCert; // other.invalid only: the host name does not match 127.0.0.1
    QString OtherKey;
    QString RsaServerCert; // 127.0.0.1 and localhost, RSA (3072 bits)
    QString RsaServerKey;
    QString ChainedServerCert; // 127.0.0.1 and localhost, below the intermediate
    QString ChainedServerKey;
    QString ChainedClientCert; // a client's, below the intermediate
    QString ChainedClientKey;

    static const TestCertificates &get();
};

} // namespace zq::test
