#pragma once

namespace zq::test {

// A listening TCP socket on 127.0.0.1 and a free port; -1 (port 0) when none could be had.
int listenOnLoopback(int &port);

} // namespace zq::test
