#include "model/packet_data.h"

#include "base/exception.h"

namespace orvan {

const std::string& TParameters::Get(size_t index) const {
    MY_ASSERT_TEXT(index < Parameters.size(), "Index < Parameters->size()");
    return Parameters[index];
}

}  // namespace orvan
