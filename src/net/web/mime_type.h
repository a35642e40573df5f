#pragma once

#include <string>
#include <string_view>

namespace orvan {

/// The text after the last ".", or all of it without one, in lower case.
std::string ExtensionOf(std::string_view name);

/// The content type for an extension, or for a file name by the text after its last ".", in any letter case.
/// An unknown one is reported on standard error and gives "application/octet-stream".
std::string_view MimeTypeOf(std::string_view nameOrExtension);

}  // namespace orvan
