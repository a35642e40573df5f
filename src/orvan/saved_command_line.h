#pragma once

#include "base/text/xstringlist.h"

// The command line of the service's installation, kept for its later starts. It belongs to the program's path, not to
// the service's name.

namespace orvan {

bool SaveCommandLine(const xstringlist& arguments);
/// Empty when none was saved, or it cannot be read.
xstringlist LoadCommandLine();
void DeleteCommandLineKey();

}  // namespace orvan
