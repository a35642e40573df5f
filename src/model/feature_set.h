#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace orvan {

/// What the interface does with telephone calls.
enum class TCallLevel { Nothing = 0, Logging = 1, FullCalculation = 2, FlatCalculation = 3 };

/// The interface's enabled functions. The GUI sees them packed into 16 bits: three levels of two bits and ten flags.
/// The spare fields switch nothing in this program, but are kept as they were set.
struct TFeatureSet {
    int SpareLevel = 0;                          ///< Bits 0 and 1.
    TCallLevel CallLevel = TCallLevel::Nothing;  ///< Bits 2 and 3; counts only with CallFeature.
    int PosPostings = 0;                         ///< Bits 4 and 5: the POS posting level, 0 (none) to 3.
    bool PasserBy = false;                       ///< Bit 6.
    bool BillPreview = false;                    ///< Bit 7.
    bool WakeupCalls = false;                    ///< Bit 8.
    bool GuestMessages = false;                  ///< Bit 9.
    bool RoomStatus = false;                     ///< Bit 10.
    bool Spare11 = false;                        ///< Bit 11.
    bool CallFeature = false;                    ///< Bit 12.
    bool AuthorizationSwitch = false;            ///< Bit 13; also enables key-card changes.
    bool Spare14 = false;                        ///< Bit 14.
    bool Spare15 = false;                        ///< Bit 15.

    uint32_t Pack() const;
    /// Bits above the sixteenth are ignored.
    static TFeatureSet Unpack(uint32_t packed);

    bool operator==(const TFeatureSet&) const = default;
};

/// Where one field of TFeatureSet lies in the packed value, and the key it is stored under.
struct TFeatureField {
    std::string_view Key;
    int FirstBit;
    uint32_t Max;  ///< 3 for a level, 1 for a flag.

    uint32_t Extract(uint32_t packed) const { return (packed >> FirstBit) & Max; }
    uint32_t Place(uint32_t value) const { return (value & Max) << FirstBit; }
};

/// All thirteen fields, from bit 0 upwards.
std::span<const TFeatureField> FeatureFields();

}  // namespace orvan
