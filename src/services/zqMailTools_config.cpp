/*
 * Fills the mail object's SMTP fields from one node of the configuration store and then asks the
 * same store for the enterprise service's address. Each property has a default that stands in when
 * the node lacks it. Errors do not leave the method: they are logged, put into Message and turned
 * into False.
 */
#include "services/Logging.h"
#include "services/zqConfigManager.h"
#include "services/zqMailTools.h"
#include "services/zqTalvo.h"
#include "system/zqCipherToolsAvu3.h"
#include "text/zqTypes.h"

#include "platform/rtl/CodePages.h"
#include "platform/rtl/Exceptions.h"

using namespace zq::rtl;

namespace zq {

bool TzqMailTools::LoadHarnSMTPConfig()
{
    try {
        if (!TzqTalvo::IsTalvoInstalled())
            throw Exception(QStringLiteral("talvo is not installed"));
        TzqConfigManager store(false, QString(), QStringLiteral("zq_configuration"));
        TProperties props;
        // The whole node is read before the first field is assigned, so a failure here leaves the
        // object's settings unchanged.
        if (!store.GetNodeProperties(QStringLiteral("/talvo/Software/Basics/SMTP"), props, true, false, true))
            throw Exception(store.Message);
        const auto value = [&](const char *name, const Variant &def) {
            return store.GetPropertyValueByName(QString::fromLatin1(name), def, props, false);
        };
        SMTPServer = TzqTypes::VarToStr(value("Server", Variant(QStringLiteral("localhost"))));
        SMTPPort = TzqTypes::VarToInteger(value("Port", Variant(qint32(25))));
        Sender = TzqTypes::VarToStr(value("Sender", Variant(QStringLiteral("services@localhost"))));
        SenderName = TzqTypes::VarToStr(value("SenderName", Variant(QStringLiteral("talvo Services"))));
        Authentication = TzqTypes::VarToBoolean(value("Authentication", Variant(false)));
        Username = TzqTypes::VarToStr(value("User", Variant(QString())));
        // The password is stored encoded. The decoder works on bytes, so the text goes to ANSI
        // before it and back to Unicode after it.
        Password = AnsiToUnicode(
            TzqCipher::DecodeLogon(UnicodeToAnsi(TzqTypes::VarToStr(value("Password", Variant(QString()))))));
        // The switch that lets credentials go to a server without TLS is a setting of the
        // installation like the credentials themselves.
        AllowPlainAuthentication = TzqTypes::VarToBoolean(value("AllowPlainAuthentication", Variant(false)));
        // A False from this value means that sending is switched off, not that loading failed; the
        // fields are filled either way.
        const bool active = TzqTypes::VarToBoolean(value("Active", Variant(true)));
        zqEnterpriseUrl = store.GetServiceUrl(zqESVC_ENTERPRISE, 0, 0);
        return active;
    } catch (const Exception &e) {
        // Has to stand before the std::exception handler, which would otherwise catch these too
        // and lose the Unicode Message.
        qCWarning(lcServices) << "SMTP settings not loaded:" << e.Message;
        Message = QStringLiteral("loading harn smtp config exception (") + e.Message + u')';
        return false;
    } catch (const std::exception &e) {
        const QString text = AnsiToUnicode(QByteArray(e.what()));
        qCWarning(lcServices) << "SMTP settings not loaded:" << text;
        Message = QStringLiteral("loading harn smtp config exception (") + text + u')';
        return false;
    }
}

} // namespace zq
