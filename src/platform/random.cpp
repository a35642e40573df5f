#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>
#include <limits>
#include <random>
#include <system_error>

namespace orvan::platform {
namespace {

/// The kernel's generator, in the shape that the standard distributions take.
struct TKernelGenerator {
    using result_type = uint32_t;

    static constexpr result_type min() { return 0; }
    static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }

    result_type operator()() const {
        result_type value = 0;
        // A request this small is answered whole or not at all.
        while (getrandom(&value, sizeof value, 0) < 0) {
            if (errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        return value;
    }
};

}  // namespace

uint32_t SecureRandom(uint32_t bound) {
    TKernelGenerator generator;
    return std::uniform_int_distribution<uint32_t>(0, bound - 1)(generator);
}

}  // namespace orvan::platform
