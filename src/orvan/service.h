#pragma once

#include "base/text/xstringlist.h"

namespace orvan {

/// Runs the interface as a service when the service manager has started the process. Otherwise installs ("-i") or
/// removes ("-u") the service, prints the outcome and returns the exit code.
int RunServiceControl(xstringlist arguments);

}  // namespace orvan
