#include "platform/db/Logging.h"

namespace zq::db {

Q_LOGGING_CATEGORY(lcDb, "zq.db")

} // namespace zq::db
