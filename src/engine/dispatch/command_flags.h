#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/xstring.h"

namespace orvan {

class TInstanceContext;

/// The codes of the guest fields that this interface asks the PMS for. Thread-safe; its lock is a leaf.
class TCommandFlags {
public:
    explicit TCommandFlags(TInstanceContext& instance) : Instance(instance) {}

    /// Registers codes joined by ",", except those of Config/DisabledFlags. The empty text means all supported codes.
    void RegisterFlags(std::string_view codes);
    /// A leading "+" marks the code. One that is unsupported or registered already is logged and left out.
    void RegisterFlag(std::string_view code);
    void UnregisterFlag(std::string_view code);
    /// Makes the registered "UDF_" codes those of the active user-defined fields.
    void RefreshUdfFlags();
    void Clear();

    bool IsFlagRegistered(std::string_view code) const;
    /// In byte order.
    std::vector<xstring> GetRegisteredFlags() const;
    /// The marked codes, in byte order.
    std::vector<xstring> GetPlusFlags() const;

    static bool IsUdfFlag(std::string_view code);
    /// A sample value of the field; empty for most.
    static xstring GetFlagTestValue(std::string_view code);

private:
    TInstanceContext& Instance;
    mutable std::mutex Mutex;
    std::map<std::string, bool, std::less<>> Flags;  // guarded by Mutex; true when marked
};

}  // namespace orvan
