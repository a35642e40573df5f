#pragma once

namespace orvan {

class TSQLBase;

/// Creates "PostedItems" unless it exists.
bool CreatePostedItemsTable(TSQLBase& database);

}  // namespace orvan
