#pragma once

#include <json/value.h>

#include <functional>
#include <string>

// The two questions of the log search. They need no lock.

namespace orvan {

struct TSearchRequest {
    std::string Folder;
    std::string NamePattern;  ///< a regular expression, whose letter case does not count
    std::string Text;
};

/// Where the text occurs in the logs and log archives below a folder. Once `cancelled` says true it ends early, and
/// the answer is of no use.
Json::Value SearchFiles(const TSearchRequest& request, const std::function<bool()>& cancelled);

/// The lines that hold the text, of a log or of the main log in an archive.
Json::Value SearchHits(const std::string& path, const std::string& text);

}  // namespace orvan
