#pragma once

// Sessions over the RFC library of SAP, loaded with dlopen on the first open: the file that
// ZQ_SAP_RFC_LIBRARY names, else "libsapnwrfc.so" where the loader finds it. Without the
// library every open raises ESapError saying so; nothing else needs it.

#include "platform/sap/SapKit.h"

namespace zq::sap {

class RfcBackend : public Backend
{
public:
    static QString LibraryPath();
    std::unique_ptr<Session> createSession() override;
};

} // namespace zq::sap
