#pragma once

#include <string>
#include <string_view>

// What this program is, and where it keeps its files. Directories end with "/" and may not exist yet.

namespace orvan {

inline constexpr std::string_view ProgramVersion = "4.2409";

/// Day of the month, hour and minute of the build, such as "26.16.05".
std::string GetBuildNumber();

std::string GetDatabasePath();
std::string GetLogsPath();
std::string GetCachePath();
std::string GetImportPath();
std::string GetUpdatePath();
/// Takes the place of a local data path that cannot be written. It may hold the only copy of a postings file.
std::string GetSpoolPath();

}  // namespace orvan
