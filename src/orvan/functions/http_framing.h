#pragma once

// The bytes of the tills' HTTP calls as logical packets, and back. Nothing here has a state or needs an instance.

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>

#include "model/packet.h"
#include "model/packet_template.h"

namespace orvan {

/// With the empty line that ends it.
inline constexpr size_t MaxRequestHeader = 64 * 1024;
inline constexpr int64_t MaxRequestBody = 16 * 1024 * 1024;

/// What stands at the front of a connection's bytes.
struct TRequestFrame {
    enum class TKind {
        Incomplete,  ///< The beginning of a request.
        Garbage,
        HeaderTooLong,
        BadContentLength,
        Request,
    };

    TKind Kind = TKind::Incomplete;
    /// The bytes to take away: none of an incomplete request, and otherwise at least one.
    size_t Length = 0;
    /// Only of a request. Its template is one of those given, or null when none fits.
    TLogicalPacket Packet;
};

/// Accepts any bytes. A request that breaks a limit takes all of them with it, because its end is not known.
TRequestFrame FrameRequest(std::string_view bytes, const std::list<TIncomingTemplate>& templates);

/// The HTTP response for a packet of a response template; nothing for any other packet.
std::optional<std::string> ComposeResponse(const TLogicalPacket& packet);

/// The number that a header's value holds, blanks around it aside; 0 when it holds none. -1 for a number with a rest
/// or one beyond 64 bits, which no header field may have: read as it stands, it could pass for a valid one.
int64_t ReadHeaderNumber(std::string_view value);

}  // namespace orvan
