#pragma once

#include <optional>

#include "base/log/reported_once.h"
#include "guests/inhouse_file_automate.h"

namespace orvan {

/// Writes INHOUSE.DAT, from which the tills learn the guests in house and their key cards.
class TInhouseAutomate final : public TInhouseFileAutomate {
public:
    explicit TInhouseAutomate(TDispatcher& dispatcher) : TInhouseFileAutomate(dispatcher, "INHOUSE.DAT") {}

private:
    bool WriteInhouseFile() override;

    /// Nothing when the cards could not be read: a file without them would lock every guest out.
    std::optional<XXML> BuildInhouseObject();
    bool AddCards(XXML& document) const;
    void AddRoom(XXML& document, int client, const xstring& room);

    TReportedOnce Reported;
};

}  // namespace orvan
