#pragma once

namespace zq::test {

// What every test main does before it creates its application object: GoogleTest's own
// initialisation and the environment that keeps the CTest shard variables from the processes the
// tests start.
void InitTests(int &argc, char **argv);

} // namespace zq::test
