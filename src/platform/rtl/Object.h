#pragma once

#include <functional>

namespace zq::rtl {

// Root of the objects that lists and events refer to. Lists keep such
// pointers without owning them.
class TObject
{
public:
    virtual ~TObject() = default;
};

// An event handler taking its sender.
using TNotifyEvent = std::function<void(TObject *sender)>;

} // namespace zq::rtl
