// Tack transfer and export: the commands answered on the store.

#include "QueueServer.h"
#include "QueueServer_p.h"

using namespace zq::rtl;

namespace zq::qserver {

void QueueServer::registerTackCommands()
{
    // Known, answered 501 until served.
    addCommand("zqgettacklist", "GET");
    addCommand("zqgettack", "GET");
    addCommand("zqdocumentupdate", "PUT");
    addCommand("zqdeletetack", "GET");
    addCommand("zqdocumentupload", "PUT");
    addCommand("zqexport", "PUT");
}

} // namespace zq::qserver
