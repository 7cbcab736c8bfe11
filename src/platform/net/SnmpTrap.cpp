// SNMPv1 traps through net-snmp.

#include "platform/net/SnmpTrap.h"

#include "platform/net/Logging.h"
#include "platform/rtl/Exceptions.h"

#include <charconv>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace zq::net {

namespace {

// The library reads no configuration or MIB files and keeps no state files: a trap sender
// needs none of it, and a program must not depend on what lies in /etc/snmp.
void initSnmpOnce()
{
    static std::once_flag once;
    // The options are process-wide and must be in place before the first session opens; concurrent
    // first callers wait here until one of them has set them.
    std::call_once(once, [] {
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        // Without init_snmp, which would load the MIB files that numeric identifiers need not;
        // opening the first session sets up the transports.
    });
}

std::vector<oid> toOids(const QByteArray &text)
{
    std::vector<oid> out;
    // A malformed text raises out of parseOid, so a returned vector holds at least two parts.
    for (quint32 part : SnmpTrapSender::parseOid(text))
        out.push_back(oid(part));
    return out;
}

// net-snmp's error text, which the caller owns.
QString takeErrorText(char *text)
{
    const QString reason = QString::fromLocal8Bit(text ? text : "unknown error");
    // net-snmp allocates the text in C, hence free and not delete; the QString above already holds
    // its own copy.
    std::free(text);
    return reason;
}

// Reads the error kept in a session structure. After a failed open that is the caller's settings,
// since there is no handle yet.
QString sessionError(netsnmp_session *session)
{
    int libError = 0, sysError = 0;
    char *text = nullptr;
    snmp_error(session, &sysError, &libError, &text);
    return takeErrorText(text);
}

// Takes the opaque handle of the single-session API, which snmp_error cannot read.
QString singleSessionError(void *handle)
{
    int libError = 0, sysError = 0;
    char *text = nullptr;
    snmp_sess_error(handle, &sysError, &libError, &text);
    return takeErrorText(text);
}

} // namespace

QList<quint32> SnmpTrapSender::parseOid(const QByteArray &oidText)
{
    QList<quint32> parts;
    // ".1.3.6" and "1.3.6" both give 1, 3, 6; only one leading dot is dropped.
    const QByteArray trimmed = oidText.startsWith('.') ? oidText.mid(1) : oidText;
    for (const QByteArray &part : trimmed.split('.')) {
        quint32 value = 0;
        const auto [end, ec] = std::from_chars(part.constData(), part.constData() + part.size(), value);
        // The whole part must be digits and fit 32 bits: "1..3", "1.3x" and "1.4294967296" are
        // refused.
        if (part.isEmpty() || ec != std::errc() || end != part.constData() + part.size())
            throw rtl::Exception(
                QStringLiteral("invalid object identifier \"%1\"").arg(QString::fromLatin1(oidText)));
        parts.append(value);
    }
    // The encoding packs the first two numbers into one, so a single number cannot be sent.
    if (parts.size() < 2)
        throw rtl::Exception(
            QStringLiteral("invalid object identifier \"%1\"").arg(QString::fromLatin1(oidText)));
    return parts;
}

void SnmpTrapSender::send(const SnmpTrap &trap)
{
    initSnmpOnce();
    // The identifiers are parsed before net-snmp allocates a session or PDU, so a bad one raises
    // with nothing to release.
    const std::vector<oid> enterprise = toOids(trap.Enterprise);
    std::vector<std::pair<std::vector<oid>, QByteArray>> binds;
    for (const SnmpVarBind &bind : trap.VarBinds)
        binds.emplace_back(toOids(bind.Oid), bind.Value.toUtf8());

    // A host name with a colon is an IPv6 address and is bracketed for the transport.
    QByteArray host = trap.Host.toUtf8();
    if (host.contains(':') && !host.startsWith('['))
        host = '[' + host + ']';
    // For "::1" and port 162 this gives "udp:[::1]:162"; the replacement below then swaps the four
    // characters "udp:" and leaves "udp6:[::1]:162".
    QByteArray peer = QByteArrayLiteral("udp:") + host + ':' + QByteArray::number(trap.Port);
    if (trap.Host.contains(u':'))
        peer.replace(0, 4, QByteArrayLiteral("udp6:"));
    QByteArray community = trap.Community;

    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.version = SNMP_VERSION_1;
    // The settings hold bare pointers into peer and community, so both locals must stay unchanged
    // until snmp_sess_open has made its own copy.
    settings.peername = peer.data();
    settings.community = reinterpret_cast<u_char *>(community.data());
    settings.community_len = size_t(community.size());
    void *handle = snmp_sess_open(&settings);
    if (!handle)
        throw rtl::Exception(QStringLiteral("cannot open SNMP session to %1: %2")
                                 .arg(QString::fromUtf8(peer), sessionError(&settings)));

    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP);
    // snmp_free_pdu frees this buffer along with the PDU, so it must be a heap copy and not the
    // vector's memory.
    pdu->enterprise = static_cast<oid *>(netsnmp_memdup(enterprise.data(), enterprise.size() * sizeof(oid)));
    pdu->enterprise_length = enterprise.size();
    pdu->trap_type = trap.GenericTrap;
    pdu->specific_type = trap.SpecificTrap;
    pdu->time = trap.UpTimeTicks;
    for (const auto &[name, value] : binds)
        snmp_pdu_add_variable(pdu, name.data(), name.size(), ASN_OCTET_STR, value.constData(),
                              size_t(value.size()));

    // A successful send passes the PDU to net-snmp, which frees it; only after a failure must it
    // be freed here.
    if (!snmp_sess_send(handle, pdu)) {
        // The error lives in the handle, so it is read before the session is closed.
        const QString reason = singleSessionError(handle);
        snmp_free_pdu(pdu);
        snmp_sess_close(handle);
        throw rtl::Exception(
            QStringLiteral("cannot send SNMP trap to %1: %2").arg(QString::fromUtf8(peer), reason));
    }
    snmp_sess_close(handle);
}

} // namespace zq::net
