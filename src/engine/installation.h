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
/// Where the GUI keeps uploaded files until they are confirmed.
std::string GetDownloadPath();
/// The archive that the GUI builds for the support, in the cache.
std::string GetAnalysisPackPath();

/// The file of the browser application, beside the program and in the update directory.
inline constexpr const char* WebStoreName = "gui.kiv";
/// The file of a program package in the update directory: the program's name up to its first ".", and ".zip".
std::string GetPackageName();
/// Whether one of these two waits in the update directory.
bool IsUpdatePending();

}  // namespace orvan
