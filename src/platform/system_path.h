#pragma once

#include <string>

namespace orvan::platform {

/// The path as a system call takes it. One with a zero byte, which would end there and so name another file than its
/// callers have checked, becomes the empty path: no file has that name.
inline const char* SystemPath(const std::string& path) {
    return path.find('\0') == path.npos ? path.c_str() : "";
}

}  // namespace orvan::platform
