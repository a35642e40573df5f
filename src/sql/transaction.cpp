#include "sql/transaction.h"

#include "base/exception.h"
#include "sql/connection.h"
#include "sql/handle.h"

namespace orvan::SQLite {

TSQLTransaction::TSQLTransaction(TSQLBaseConnection& connection) : Handle(connection.Handle), Lock(*Handle) {
    Handle->Begin(Failure);
}

TSQLTransaction::~TSQLTransaction() {
    if (!Ended)
        Handle->End(false);
}

bool TSQLTransaction::Commit() {
    MY_ASSERT(!Ended && Handle->IsInnermost(Failure));
    Ended = true;
    Handle->End(true);
    return Failure.Ok();
}

}  // namespace orvan::SQLite
