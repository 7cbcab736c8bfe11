#pragma once

// What the server's tests may change.

#include <atomic>

namespace zq::http::detail {

// How long a kept connection waits for its next request (the library's default); tests lengthen
// it to show that a stop does not wait for it.
inline std::atomic<int> serverKeepAliveSeconds{5};

} // namespace zq::http::detail
