// Training data and scan profiles: the commands answered on the store.

#include "QueueServer.h"
#include "QueueServer_p.h"

using namespace zq::rtl;

namespace zq::qserver {

void QueueServer::registerTrainingCommands()
{
    // Known, answered 501 until served.
    addCommand("zqsettrainingdata", "PUT");
    addCommand("zqgettraining", "GET");
    addCommand("zqgetscanprofiles", "GET");
    addCommand("zqgetscanprofile", "GET");
    addCommand("zqdeletescanprofile", "GET");
    addCommand("zqsetscanprofile", "PUT");
}

} // namespace zq::qserver
