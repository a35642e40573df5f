#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvan {

/// The parameters of a device packet, in order. They may hold any bytes.
class TParameters {
public:
    TParameters() = default;
    TParameters(std::initializer_list<std::string> parameters) : Parameters(parameters) {}

    void Add(std::string parameter) { Parameters.push_back(std::move(parameter)); }
    size_t Size() const { return Parameters.size(); }

    /// Throws a TMyException for an index past the end.
    const std::string& Get(size_t index) const;

    bool operator==(const TParameters&) const = default;

private:
    std::vector<std::string> Parameters;
};

/// The sub-device number that lets the device choose a connection.
inline constexpr uint32_t AUTO_DEVICE_HANDLE = 0xfffe;
/// The highest device number that a source id can carry.
inline constexpr uint32_t MaxDeviceNumber = 0xffff;

/// A source id names a device and one of its connections, lines or files. It addresses the answer to a packet.
constexpr uint32_t MakeSourceId(uint32_t deviceNumber, uint32_t subDevice) {
    return deviceNumber + (subDevice << 16);
}
constexpr uint32_t DeviceNumberOf(uint32_t sourceId) {
    return sourceId & MaxDeviceNumber;
}
constexpr uint32_t SubDeviceOf(uint32_t sourceId) {
    return sourceId >> 16;
}

/// The name of a packet that is just a block of bytes, in its only parameter.
inline constexpr char RawPacketName[] = "raw packet";

/// A received packet on its way to an automate.
struct TPacketData {
    std::string Name;
    uint32_t Source = 0;
    TParameters Parameters;
    /// The connection's token, where the handler gives one; see `TSendOptions::ConnectionToken`.
    uint32_t ConnectionToken = 0;
};

}  // namespace orvan
