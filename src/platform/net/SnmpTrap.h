#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

namespace zq::net {

// One variable binding of a trap, sent as an octet string (UTF-8).
struct SnmpVarBind
{
    QByteArray Oid; // dotted numbers, "1.3.6.1..."
    QString Value;
};

// One SNMPv1 trap.
struct SnmpTrap
{
    QString Host;
    quint16 Port = 162;
    QByteArray Community = QByteArrayLiteral("public");
    QByteArray Enterprise; // dotted numbers
    int GenericTrap = 6;   // enterprise-specific
    int SpecificTrap = 0;
    quint32 UpTimeTicks = 0; // hundredths of a second
    QList<SnmpVarBind> VarBinds;
};

// Sends SNMPv1 traps through net-snmp's single-session API, which may be used from any
// thread. Raises rtl::Exception with net-snmp's reason when a trap cannot be sent.
class SnmpTrapSender
{
public:
    static void send(const SnmpTrap &trap);
    // Dotted numbers to their parts; raises rtl::Exception for anything else.
    static QList<quint32> parseOid(const QByteArray &oid);
};

} // namespace zq::net
