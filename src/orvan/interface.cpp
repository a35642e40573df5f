/*
 * Assembles the program: it creates the posting object and the dispatcher, makes the handler of a
 * device and registers the packet templates that suit the device type. It also keeps the list of
 * user-defined fields, which is replaced only by a reload that succeeds.
 */
#include "orvan/interface.h"

#include "base/log/log.h"
#include "base/text/xstream.h"
#include "orvan/functions/http_templates.h"
#include "orvan/functions/project_communication_handler.h"
#include "orvan/project_dispatcher.h"
#include "postings/pos_posting.h"

namespace orvan {

TInterface::TInterface()
    : TInstance(ProgramName, {.StationNumber = 11,
                              .Features = {.PosPostings = 3, .AuthorizationSwitch = true},
                              .Options = {.MovesAllowed = true}}) {}

std::vector<TUserDefinedField> TInterface::GetUserDefinedFields(bool reload) {
    std::optional<std::vector<TUserDefinedField>> loaded;
    if (reload) {
        // Read before the lock is taken, so that callers content with the known list do not wait
        // for the database.
        auto read = GetGeneric().LoadUserDefinedFields();
        // Read as none, the tills would no longer be shown the fields; the list known so far stays.
        if (read)
            loaded = *std::move(read);
        else
            GetLog().Log(Concat("the user-defined fields could not be read (", read.Status().Error,
                                "), so the fields known so far stay"),
                         TLevel::Error);
    }
    std::lock_guard lock(FieldsMutex);
    if (loaded)
        UserDefinedFields = std::move(*loaded);
    // Returned as a copy made under the lock, so a later reload does not change the list that a
    // caller is using.
    return UserDefinedFields;
}

void TInterface::CreateProjectObjects() {
    PosPosting = std::make_unique<TPosPosting>(*this);
    Dispatcher = std::make_unique<TProjectDispatcher>(*this);
}

std::shared_ptr<TCommunicationHandler> TInterface::CreateCommunicationHandler(TDispatcher& dispatcher,
                                                                              const std::string& name,
                                                                              uint32_t deviceNumber,
                                                                              std::string_view configuration) {
    // Holds until RegisterPacketTemplates sets the mode from the device type of the handler.
    SocketServerMode = false;
    return std::make_shared<TProjectCommunicationHandler>(dispatcher, name, deviceNumber, configuration);
}

void TInterface::RegisterPacketTemplates(TCommunicationHandler& handler) {
    SocketServerMode = IsSocketServer(handler.GetDeviceType());
    // The file exchange writes the bytes of an open file through the raw packet template.
    if (!SocketServerMode)
        return TInstance::RegisterPacketTemplates(handler);
    // A socket server gets these templates in place of those of the base class. Its handler frames
    // incoming requests by the registered ones.
    for (TIncomingTemplate& request : MakeRequestTemplates())
        handler.RegisterIncomingTemplate(std::move(request));
    for (TOutgoingTemplate& response : MakeResponseTemplates())
        handler.RegisterOutgoingTemplate(std::move(response));
}

}  // namespace orvan
