#include "orvan/interface.h"

#include "engine/device/communication_handler.h"
#include "orvan/project_dispatcher.h"
#include "postings/pos_posting.h"

namespace orvan {

TInterface::TInterface()
    : TInstance(ProgramName, {.StationNumber = 11,
                              .Features = {.PosPostings = 3, .AuthorizationSwitch = true},
                              .Options = {.MovesAllowed = true}}) {}

std::vector<TUserDefinedField> TInterface::GetUserDefinedFields(bool reload) {
    auto loaded = reload ? GetGeneric().LoadUserDefinedFields() : std::vector<TUserDefinedField>();
    std::lock_guard lock(FieldsMutex);
    if (reload)
        UserDefinedFields = std::move(loaded);
    return UserDefinedFields;
}

void TInterface::CreateProjectObjects() {
    PosPosting = std::make_unique<TPosPosting>(*this);
    Dispatcher = std::make_unique<TProjectDispatcher>(*this);
}

void TInterface::RegisterPacketTemplates(TCommunicationHandler& handler) {
    SocketServerMode = IsSocketServer(handler.GetDeviceType());
    TInstance::RegisterPacketTemplates(handler);
}

}  // namespace orvan
