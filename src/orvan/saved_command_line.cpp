/*
 * Keeps the command line as one text value in the registry. The key is derived from the program's
 * path, so saving, loading and deleting meet the same entry only when they run from the same path.
 */
#include "orvan/saved_command_line.h"

#include "base/files/files.h"
#include "base/hash/uuid.h"
#include "platform/registry.h"

namespace orvan {
namespace {

constexpr const char* ValueName = "cmd";

platform::TRegistryKey OpenCommandLineKey() {
    return platform::TRegistryKey(R"(SOFTWARE\vantor\kiv\)" + CreateUuidFromString(GetProgramPath()));
}

}  // namespace

bool SaveCommandLine(const xstringlist& arguments) {
    return OpenCommandLineKey().WriteValue(ValueName, arguments.GetSource());
}

xstringlist LoadCommandLine() {
    return {OpenCommandLineKey().ReadValue(ValueName).value_or(""), " "};
}

void DeleteCommandLineKey() {
    OpenCommandLineKey().DeleteTree();
}

}  // namespace orvan
