#include "engine/device/device_types.h"

#include <array>

namespace orvan {

std::string_view DeviceTypeName(TDeviceType type) {
    static constexpr std::array<std::string_view, 7> names = {
        "unknown",       "file handler",        "serial device",      "socket client",
        "socket server", "socket client swarm", "socket server swarm"};
    const auto index = static_cast<size_t>(type);
    return names[index < names.size() ? index : 0];
}

}  // namespace orvan
