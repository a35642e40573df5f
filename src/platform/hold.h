#pragma once

namespace orvan::platform {

/// A named moment at which a test build can stop the whole process, so that a test acts at that very moment and then
/// lets it go on. The shipped program passes every one at once.
void PassHoldPoint(const char* name);

/// For test builds only; the shipped program never calls it. The first pass of the point of that name stops the
/// process, as SIGSTOP does, until it is continued; later passes do not. The name must live as long as the process.
void SetHoldPoint(const char* name);

}  // namespace orvan::platform
