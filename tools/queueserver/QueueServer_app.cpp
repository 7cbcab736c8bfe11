// Application set-up and field schemes: the commands answered on the store.

#include "QueueServer.h"
#include "QueueServer_p.h"

using namespace zq::rtl;

namespace zq::qserver {

void QueueServer::registerAppCommands()
{
    // Known, answered 501 until served.
    addCommand("zqgetappproperties", "GET");
    addCommand("zqgetfieldscheme", "GET");
    addCommand("zqgetrecoscheme", "GET");
    addCommand("zqgetengineconfig", "GET");
    addCommand("zqgetengine", "GET");
    addCommand("zqgetresources", "GET");
}

} // namespace zq::qserver
