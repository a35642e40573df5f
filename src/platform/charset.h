#pragma once

#include <string>
#include <string_view>

namespace orvan::platform {

struct TConversion {
    enum class TStatus { Done, UnknownEncoding, IncompleteInput, Failed };

    TStatus Status = TStatus::Done;
    std::string Text;
    int ErrorNumber = 0;  ///< with Failed, for the report only
};

/// Converts between two encodings named as for iconv. Invalid input is dropped. So is a character that the target
/// lacks, unless `transliterate` puts something like it, or "?", in its place.
TConversion ConvertCharset(std::string_view text, std::string_view target, std::string_view source, bool transliterate);

}  // namespace orvan::platform
