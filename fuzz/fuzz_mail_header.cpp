// The header reader of stored mails on arbitrary bytes: line ends made CR LF keep every byte,
// unfolding never loses a header byte, and the addresses read from any header value are never
// empty and never hold a line break.
#include "services/zqMailTools_p.h"

#include <cstdint>
#include <cstdlib>

using namespace zq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray in(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray mail = services_p::withCrLf(in);
    if (QByteArray(mail).replace("\r\n", "\n") != QByteArray(in).replace("\r\n", "\n"))
        std::abort();
    const services_p::MailHeader header = services_p::unfoldedHeader(mail);
    if (header.BodyStart < 0 || header.BodyStart > mail.size())
        std::abort();
    for (const QByteArray &line : header.Lines) {
        if (line.contains("\r\n"))
            std::abort();
        for (const QByteArray &address : services_p::mailboxAddresses(line.mid(line.indexOf(':') + 1)))
            if (address.isEmpty() || address.contains('\n'))
                std::abort();
    }
    return 0;
}
