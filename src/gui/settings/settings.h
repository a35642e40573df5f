#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/trigger.h"
#include "gui/call.h"
#include "gui/settings/tab_pages.h"

namespace orvan {

class TGUIHandler;

/// The triggers, in order, that make the interface follow changed settings of these groups (a mask of TSettingGroup).
std::vector<TTrigger> GetSettingTriggers(uint32_t groups);

/// Shows and changes the settings, the devices and the features. A change is stored before it is answered; the running
/// interface follows through triggers, most of which take effect a little later.
class TGUISettings {
public:
    explicit TGUISettings(TGUIHandler& gui) : Gui(gui) {}

    void GetInterfaceConfig(TGUICall& call);
    /// Skips the keys that the caller's own form does not show, and stores all others or none.
    void PostInterfaceConfig(TGUICall& call);
    void PostDeviceConfig(TGUICall& call);
    void PostInterfaceFeature(TGUICall& call);

private:
    TFormScope GetScope(const TGUIAccount& account) const;
    /// The groups of the accepted keys; nothing when they could not be stored.
    /// Empty when every value fits its setting; otherwise the first field that does not, and why.
    static std::string FindUnfitSetting(const Json::Value& data, const TMetaKeys& metaKeys);
    std::optional<uint32_t> UpdateKIvSettings(const Json::Value& data, const TMetaKeys& metaKeys);
    void ApplySettingTriggers(uint32_t groups);
    void AnnounceFeaturesToPms();

    TGUIHandler& Gui;
    bool FormServed = false;
};

}  // namespace orvan
