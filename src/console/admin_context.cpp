#include "console/admin_context.h"

#include "db/sql_generic.h"

namespace orvan {

int TAdminContext::GetErrorCount() {
    return GetGeneric().CountErrors();
}

}  // namespace orvan
