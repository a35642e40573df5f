#include "engine/installation.h"

#include "base/files/files.h"
#include "base/text/xstream.h"

namespace orvan {

std::string GetBuildNumber() {
    const xstring date = __DATE__;  // "Dec  6 2026"
    const xstring time = __TIME__;  // "16:05:59"
    return Concat(date.Mid(4, 2).Trim(), '.', time.Mid(0, 2), '.', time.Mid(3, 2));
}

std::string GetDatabasePath() {
    return GetProgramDirectory() + "data.kiv";
}

std::string GetLogsPath() {
    return GetProgramDirectory() + "logs/";
}

std::string GetCachePath() {
    return GetProgramDirectory() + "cache/";
}

std::string GetImportPath() {
    return GetProgramDirectory() + "import/";
}

std::string GetUpdatePath() {
    return GetProgramDirectory() + "update/";
}

std::string GetSpoolPath() {
    return GetProgramDirectory() + "spool/";
}

std::string GetDownloadPath() {
    return GetProgramDirectory() + "download/";
}

std::string GetAnalysisPackPath() {
    return GetCachePath() + "analyse.zip";
}

std::string GetPackageName() {
    return GetProgramPath(true).TruncateAt(".") + ".zip";
}

bool IsUpdatePending() {
    return FileExists(GetUpdatePath() + GetPackageName()) || FileExists(GetUpdatePath() + WebStoreName);
}

}  // namespace orvan
