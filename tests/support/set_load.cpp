// Linked into the system tests' copy of the program, where the linker puts it in front of
// TSystemUsage::GetSystemCpuUsage: a machine that runs tests is seldom idle.

#include <cstdlib>

#include "base/time/system_usage.h"

extern "C" int __real__ZN5orvan12TSystemUsage17GetSystemCpuUsageEv(orvan::TSystemUsage* usage);

extern "C" int __wrap__ZN5orvan12TSystemUsage17GetSystemCpuUsageEv(orvan::TSystemUsage* usage) {
    const char* percent = std::getenv("ORVAN_SYSTEM_LOAD");
    return percent ? std::atoi(percent) : __real__ZN5orvan12TSystemUsage17GetSystemCpuUsageEv(usage);
}
