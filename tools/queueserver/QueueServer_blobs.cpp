// Blob transfer: the commands answered on the store.

#include "QueueServer.h"
#include "QueueServer_p.h"

using namespace zq::rtl;

namespace zq::qserver {

void QueueServer::registerBlobCommands()
{
    // Known, answered 501 until served.
    addCommand("zqgetbloblist", "GET");
    addCommand("zqgetbloblist2", "GET");
    addCommand("zqblobupload", "PUT");
    addCommand("zqgetblob", "GET");
    addCommand("zqdeleteblob", "GET");
    addCommand("zqdeleteblobs", "PUT");
    addCommand("zqchangeblob", "GET");
    addCommand("zqchangeblobs", "PUT");
    addCommand("zqgetdoccontent", "GET");
}

} // namespace zq::qserver
