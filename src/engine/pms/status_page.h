#pragma once

#include <string>
#include <string_view>

namespace orvan {

/// The page to which the PMS's own status page links. It leads on to the GUI, if that has an address, and back to the
/// referer, if that is a web address.
std::string BuildStatusPage(std::string_view instanceName, std::string_view guiUrl, std::string_view referer);

}  // namespace orvan
