#pragma once

// What a part of the client needs for its queue-server requests: the session's client and the
// renewal of an expired session. The core implements it.

#include "platform/rtl/Exceptions.h"

#include <type_traits>

namespace zq {
class TzqYonxClientTools;
} // namespace zq

namespace zq::dovra {

class TzqSessionHost
{
public:
    virtual ~TzqSessionHost() = default;

    // The queue server's client of the session.
    [[nodiscard]] virtual TzqYonxClientTools &SessionClient() = 0;
    // After a failed queue-server request: true when the session had expired and a new log-on
    // succeeded (the caller runs its operation once more); false for any other failure. Raises
    // ESessionExpired when the renewal is cancelled.
    [[nodiscard]] virtual bool CheckLogin() = 0;

    // Runs Operation; after an expired session and a renewed log-on it runs it once more, and what
    // that second run raises (an expired session too) goes to the caller. An Operation that takes a
    // bool is told whether it is that second run (Again), which may go on differently.
    template <typename F> decltype(auto) WithSession(F &&Operation)
    {
        const auto run = [&Operation](bool Again) -> decltype(auto) {
            if constexpr (std::is_invocable_v<F &, bool>)
                return Operation(Again);
            else
                return Operation();
        };
        try {
            return run(false);
        } catch (const rtl::Exception &) {
            if (!CheckLogin())
                throw;
        }
        return run(true);
    }
};

} // namespace zq::dovra
