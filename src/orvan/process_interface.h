#pragma once

#include "orvan/interface.h"

namespace orvan {

/// The one interface of the process. While it exists, an exception that nobody catches is recorded through it, and
/// ends the process after the interface has had five seconds to stop.
class TProcessInterface {
public:
    TProcessInterface();
    ~TProcessInterface();

    TInterface& operator*() { return Interface; }
    TInterface* operator->() { return &Interface; }

private:
    TInterface Interface;
};

}  // namespace orvan
