/*
 * Keeps a map from code to its "+" mark, filled from a configured list and then brought in line
 * with the user-defined fields. Both ways end in RegisterFlag, which alone decides what is
 * accepted. The mutex is taken inside the small methods and not by those that combine them, so a
 * reader may see a refresh half done.
 */
#include "engine/dispatch/command_flags.h"

#include <algorithm>

#include "base/log/log.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"
#include "engine/context.h"

namespace orvan {
namespace {

// A code counts as listed when it occurs anywhere in the text, so "A" is supported too.
constexpr std::string_view SupportedCodes =
    "#A,#B,#M,AB,AC,AD,AE,AG,AM,AP,AR,BA,BC,BD,BK,BL,BN,BP,BR,CD,CL,CN,CS,CU,CY,DC,DO,DP,EM,FL,FN,FX,GA,GF,GN,GP,GP1,"
    "GR,GW,GW1,HR,HS,KN,LA,LN,LS,MB,MC,MI,MK,MP,N1,N2,NA,ND,OR,P0,PM,PB,PI,PN,PR,PT,PV,PW,QC,RF,R0,RM,RN,RP,RR,RS,RV,"
    "TV,SC,SK,SN,SF,SR,ST,T1,T2,UM,VC,VM,VP,WM,WW,ZP";
// DisabledFlags can take out only what occurs here; for other codes the entry has no effect.
constexpr std::string_view OptionalCodes =
    "AG,BC,BL,BD,BN,CU,CS,CY,GF,EM,FX,MK,MP,NA,PN,SK,ST,T1,T2,ZP,RF,RN,PR,PT,RR,PW,P0,R0,RS,RV";
constexpr std::string_view UdfPrefix = "UDF_";

struct TSample {
    std::string_view Code;
    std::string_view Value;  ///< A time format, which is applied to the present.
};

constexpr std::string_view TodayAtNoon = "%Y%m%d1200";
constexpr TSample Samples[] = {
    {"AD", "Herr"},      {"AR", TodayAtNoon}, {"DP", TodayAtNoon},
    {"WT", TodayAtNoon}, {"LA", "Deutsch"},   {"LN", "Test"},
    {"PM", "Cash"},      {"PT", "STD"},       {"RR", "Room Rate only"},
    {"#A", "1"},         {"AC", "1"},         {"AM", "1"},
    {"BP", "1"},         {"DC", "1"},         {"GA", "1"},
    {"HS", "1"},         {"KN", "1"},         {"PC", "1"},
    {"TV", "1"},         {"WM", "1"},
};

bool IsListed(std::string_view list, std::string_view code) {
    return list.find(code) != std::string_view::npos;
}

}  // namespace

void TCommandFlags::RegisterFlags(std::string_view codes) {
    xstring wanted = codes.empty() ? SupportedCodes : codes;
    for (const xstring& code : Instance.GetConfig().GetText("Config", "DisabledFlags").ToUpper().Split("|")) {
        // Only the code is cut out, not its comma: "AB,BC,CD" without BC becomes "AB,,CD", and
        // RegisterFlag skips the empty item.
        if (IsListed(OptionalCodes, code))
            wanted.ReplaceAll(code, "");
    }
    for (const xstring& code : wanted.Split(","))
        RegisterFlag(code);
}

void TCommandFlags::RegisterFlag(std::string_view code) {
    const bool marked = code.starts_with('+');
    if (marked)
        code.remove_prefix(1);
    // Also reached by a lone "+", which is what remains of "+BC" when BC is disabled.
    if (code.empty())
        return;

    const bool supported = IsListed(SupportedCodes, code) || IsUdfFlag(code);
    // The first registration wins: "+AB" after "AB" leaves the code unmarked and is logged. The
    // lock ends with this statement, so the log is written without it.
    if (std::lock_guard lock(Mutex); supported && Flags.emplace(code, marked).second)
        return;
    Instance.GetLog().Log(Concat("configured flag '", code, supported ? "' already registered" : "' not supported"),
                          TLevel::Warning);
}

void TCommandFlags::UnregisterFlag(std::string_view code) {
    std::lock_guard lock(Mutex);
    Flags.erase(std::string(code));
}

void TCommandFlags::RefreshUdfFlags() {
    auto listed = Instance.GetGeneric().ListUserDefinedFlags();
    // Read as none, every user-defined field would be dropped from the PMS's answers.
    if (!listed) {
        Instance.GetLog().Log(Concat("dispatcher: the user-defined fields could not be read (", listed.Status().Error,
                                     "), so their flags stay as they are"),
                              TLevel::Warning);
        return;
    }
    // Starts as all listed codes and shrinks to those not yet registered. With UDF_A and UDF_B
    // registered and UDF_B and UDF_C listed, UDF_A is dropped, UDF_B keeps its mark and UDF_C is
    // added.
    std::vector<xstring> missing = *std::move(listed);
    // This walks a copy, so UnregisterFlag can take the mutex and change the map during the loop.
    for (const xstring& code : GetRegisteredFlags()) {
        if (IsUdfFlag(code) && std::erase(missing, code) == 0)
            UnregisterFlag(code);
    }
    for (const xstring& code : missing)
        RegisterFlag(code);
}

void TCommandFlags::Clear() {
    std::lock_guard lock(Mutex);
    Flags.clear();
}

bool TCommandFlags::IsFlagRegistered(std::string_view code) const {
    std::lock_guard lock(Mutex);
    return Flags.contains(code);
}

std::vector<xstring> TCommandFlags::GetRegisteredFlags() const {
    std::lock_guard lock(Mutex);
    std::vector<xstring> codes;
    for (const auto& [code, marked] : Flags)
        codes.emplace_back(code);
    return codes;
}

std::vector<xstring> TCommandFlags::GetPlusFlags() const {
    std::lock_guard lock(Mutex);
    std::vector<xstring> codes;
    for (const auto& [code, marked] : Flags) {
        if (marked)
            codes.emplace_back(code);
    }
    return codes;
}

bool TCommandFlags::IsUdfFlag(std::string_view code) {
    // The bare prefix is no flag; at least one character must follow it.
    return code.size() > UdfPrefix.size() && code.starts_with(UdfPrefix);
}

xstring TCommandFlags::GetFlagTestValue(std::string_view code) {
    const auto* sample = std::ranges::find(Samples, code, &TSample::Code);
    // Every sample passes through the time format; those for a day yield today's date followed by
    // the literal 1200. A code without a sample gives the empty text.
    return sample == std::end(Samples) ? xstring() : xtime::Now().Format(sample->Value);
}

}  // namespace orvan
