#include "engine/context.h"

#include <utility>

#include "db/sql_config.h"

namespace orvan {

bool TInstanceContext::VantorVersionAtLeast(int major, int minor) {
    const xstring version = GetConfig().GetVantorVersion();
    return std::pair(version.ToNumber<int>(), version.After(".").ToNumber<int>()) >= std::pair(major, minor);
}

bool TInstanceContext::IsFunctionServerDebug() {
    return GetConfig().GetBool("Debug", "FunctionServer");
}

}  // namespace orvan
