/*
 * Turns IP address texts and patterns into typed entries, tests addresses against lists of them,
 * and answers questions about the local machine, such as its own addresses and whether a port can
 * be bound. GetIPListFromStr splits a list and hands the pieces to GetIPFromStr; IsIPInRange then
 * checks one full address against the resulting entries. Both sides of that test share a layout of
 * eight places, filled by placesOf for full addresses and by readPlace for patterns. Unreadable
 * text raises no error: it becomes an entry of type zqIPUnknown, which matches no address.
 */
#include "services/zqNet.h"

#include "services/Logging.h"
#include "text/zqTypes.h"

#include "platform/rtl/StrUtils.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QHostInfo>
#include <QtNetwork/QTcpServer>

#include <optional>

using namespace zq::rtl;
using namespace Qt::StringLiterals;

namespace zq {

namespace {

constexpr qint32 kAnyValue = -1; // a wildcard or an unused place
constexpr qsizetype kPlaces = 8;

// The entry keeps its text, but its type bars it from matching, since IsIPInRange compares types
// before places.
TzqIPAddress unreadable(const QString &address)
{
    return TzqIPAddress{address, zqIPUnknown, QList<qint32>(kPlaces, kAnyValue)};
}

// One part of a pattern: "*", or 1..maxDigits digits of the base not above maxValue.
bool readPlace(QStringView text, int base, int maxDigits, qint32 maxValue, qint32 &value)
{
    if (text == u"*") {
        value = kAnyValue;
        return true;
    }
    // The length limit also keeps v from overflowing: three decimal digits reach 999 at most and
    // four hexadecimal digits 65535, so the range test can wait until after the loop.
    if (text.isEmpty() || text.size() > maxDigits)
        return false;
    qint32 v = 0;
    for (QChar c : text) {
        const int digit = c >= u'0' && c <= u'9'                 ? c.unicode() - u'0'
                          : base == 16 && c >= u'a' && c <= u'f' ? c.unicode() - u'a' + 10
                          : base == 16 && c >= u'A' && c <= u'F' ? c.unicode() - u'A' + 10
                                                                 : -1;
        if (digit < 0)
            return false;
        v = v * base + digit;
    }
    if (v > maxValue)
        return false;
    value = v;
    return true;
}

// The parts of a full address as the pattern places hold them.
QList<qint32> placesOf(const QHostAddress &address)
{
    QList<qint32> places(kPlaces, kAnyValue);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v4 = address.toIPv4Address();
        for (int i = 0; i < 4; ++i)
            places[i] = qint32((v4 >> (24 - 8 * i)) & 0xFF);
    } else {
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        // The bytes come in network order, so 0x20 and 0x01 join to the group 0x2001.
        for (int i = 0; i < 8; ++i)
            places[i] = qint32((v6[2 * i] << 8) | v6[2 * i + 1]);
    }
    return places;
}

// A full address of the stated type, or null: four decimal parts for IPv4 (the socket
// library's reader would also take "10.1" or octal parts), any written form for IPv6.
std::optional<QHostAddress> fullAddress(const QString &text, TzqIPType type)
{
    if (type == zqIPv4) {
        const QStringList parts = text.split(u'.');
        if (parts.size() != 4)
            return std::nullopt;
        quint32 v4 = 0;
        for (const QString &part : parts) {
            qint32 v = 0;
            // readPlace would accept "*", so it is ruled out first; a full address has no
            // wildcard.
            if (part == u"*" || !readPlace(part, 10, 3, 255, v))
                return std::nullopt;
            v4 = (v4 << 8) | quint32(v);
        }
        return QHostAddress(v4);
    }
    QHostAddress address;
    if (text.contains(u'%') || !address.setAddress(text) ||
        address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt; // scope ids are no part of a range
    return address;
}

} // namespace

TzqIPAddress TzqNet::GetIPFromStr(const QString &IP)
{
    const QString text = Trim(IP);
    const TzqIPType type = text.contains(u':') ? zqIPv6 : text.contains(u'.') ? zqIPv4 : zqIPUnknown;
    if (type == zqIPUnknown)
        return unreadable(text);

    // A network with its prefix length.
    if (text.contains(u'/')) {
        const auto [network, length] = QHostAddress::parseSubnet(text);
        // parseSubnet also takes shortened networks such as "10.1/16"; checking the part before
        // the slash limits entries to full addresses.
        const QString host = text.left(text.indexOf(u'/'));
        if (length < 0 || !fullAddress(host, type))
            return unreadable(text);
        return TzqIPAddress{text, type, placesOf(network)};
    }
    if (const auto address = fullAddress(text, type))
        return TzqIPAddress{text, type, placesOf(*address)};

    // Wildcards and leading parts: IPv4 parts are decimal bytes, IPv6 groups up to four
    // hexadecimal digits; a compressed IPv6 form ("::") only as a full address.
    const QStringList parts = text.split(type == zqIPv4 ? u'.' : u':');
    const qsizetype maxParts = type == zqIPv4 ? 4 : 8;
    if (parts.size() > maxParts)
        return unreadable(text);
    QList<qint32> places(kPlaces, kAnyValue);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool ok = type == zqIPv4 ? readPlace(parts[i], 10, 3, 255, places[i])
                                       : readPlace(parts[i], 16, 4, 0xFFFF, places[i]);
        if (!ok)
            return unreadable(text);
    }
    return TzqIPAddress{text, type, places};
}

bool TzqNet::GetIPListFromStr(const QString &List, TzqIPRanges &IPList)
{
    IPList.clear();
    QString text = Trim(List);
    // One separator is enough for the split below. Empty pieces are not dropped: "10.*;;::1" gives
    // three entries, the middle one of type zqIPUnknown.
    text.replace(u"\r\n"_s, u","_s);
    text.replace(u';', u',');
    // Without this return, an empty text would still split into one empty piece and add an
    // unreadable entry.
    if (text.isEmpty())
        return true;
    text += u',';
    const QStringList entries = text.split(u',');
    for (qsizetype i = 0; i + 1 < entries.size(); ++i) // the last piece is what follows the final ","
        IPList << GetIPFromStr(entries[i]);
    return true;
}

bool TzqNet::IsIPInRange(const QString &IP, const TzqIPRanges &IPList)
{
    const QString text = Trim(IP);
    const TzqIPType type = text.contains(u':') ? zqIPv6 : text.contains(u'.') ? zqIPv4 : zqIPUnknown;
    if (type == zqIPUnknown)
        return false;
    const std::optional<QHostAddress> address = fullAddress(text, type);
    if (!address)
        return false;
    const QList<qint32> places = placesOf(*address);
    for (const TzqIPAddress &entry : IPList) {
        // The size test keeps the indexing below within bounds for entries that were not built
        // here.
        if (entry.IPType != type || entry.OctetArray.size() != kPlaces)
            continue;
        // A prefix such as /20 ends inside a place, so whole places cannot express it and the bits
        // are compared instead.
        if (entry.Address.contains(u'/')) {
            if (address->isInSubnet(QHostAddress::parseSubnet(entry.Address)))
                return true;
            continue;
        }
        bool match = true;
        for (qsizetype i = 0; i < kPlaces && match; ++i)
            match = entry.OctetArray[i] == kAnyValue || entry.OctetArray[i] == places[i];
        if (match)
            return true;
    }
    return false;
}

bool TzqNet::IsLocalHost(const QString &IP)
{
    static const QStringList loopback = {u"127.0.0.1"_s, u"::1"_s, u"0:0:0:0:0:0:0:1"_s,
                                         u"0000:0000:0000:0000:0000:0000:0000:0001"_s};
    return loopback.contains(IP) || IP.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

bool TzqNet::GetLocalIP(TStrings *IPList)
{
    // fromName blocks the calling thread until the lookup ends.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    if (info.error() != QHostInfo::NoError) {
        qCWarning(lcServices) << "this computer's name does not resolve:" << info.errorString();
        return false;
    }
    // With a null list the result only tells whether the name resolves. Addresses are added to
    // what the list already holds, and a name with IPv6 addresses alone returns true without
    // adding one.
    if (IPList)
        for (const QHostAddress &a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                IPList->Add(a.toString());
    return true;
}

QString TzqNet::GetSingleLocalIP()
{
    TStringList list;
    if (GetLocalIP(&list) && list.Count() > 0)
        return list[0];
    return u"127.0.0.1"_s;
}

bool TzqNet::PortIsFree(qint32 Port)
{
    // Port 0 must not get through: listen would take it as a request to pick a free port itself.
    if (Port < 1 || Port > 65535)
        return false;
    // The test is a real listen on all interfaces, closed again before returning so that the
    // caller can bind the port.
    QTcpServer server;
    if (!server.listen(QHostAddress::Any, quint16(Port)))
        return false;
    server.close();
    return true;
}

} // namespace zq
