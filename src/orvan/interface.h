#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "core/instance.h"
#include "db/sql_generic.h"

namespace orvan {

/// This program's instance. Its last device decides how it meets the tills: with a socket server it answers their HTTP
/// calls, and otherwise it exchanges files with them.
class TInterface final : public TInstance {
public:
    static constexpr const char* ProgramName = "Orvan";

    TInterface();

    bool IsSocketServerMode() const { return SocketServerMode; }

    /// The active rows of "Mappings.UserDefinedFields" as they were last loaded; `reload` loads them first.
    std::vector<TUserDefinedField> GetUserDefinedFields(bool reload = false);

private:
    void CreateProjectObjects() override;
    std::shared_ptr<TCommunicationHandler> CreateCommunicationHandler(TDispatcher& dispatcher, const std::string& name,
                                                                      uint32_t deviceNumber,
                                                                      std::string_view configuration) override;
    void RegisterPacketTemplates(TCommunicationHandler& handler) override;

    std::atomic<bool> SocketServerMode{false};
    std::mutex FieldsMutex;                            // a leaf
    std::vector<TUserDefinedField> UserDefinedFields;  // guarded by FieldsMutex
};

}  // namespace orvan
