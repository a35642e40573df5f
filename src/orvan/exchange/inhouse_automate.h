#pragma once

#include <optional>

#include "base/log/reported_once.h"
#include "guests/inhouse_file_automate.h"
#include "model/reservation_data.h"
#include "sql/read.h"

namespace orvan {

/// Writes INHOUSE.DAT, from which the tills learn the guests in house and their key cards.
class TInhouseAutomate final : public TInhouseFileAutomate {
public:
    explicit TInhouseAutomate(TDispatcher& dispatcher) : TInhouseFileAutomate(dispatcher, "INHOUSE.DAT") {}

private:
    bool WriteInhouseFile() override;

    /// Fails when the cards, rooms or guests could not be read: a file without them would lock those guests out.
    SQLite::TRead<XXML> BuildInhouseObject();
    static SQLite::TReadFailure Unreadable(std::string_view what, const SQLite::TSQLStatus& failure);
    std::optional<SQLite::TReadFailure> AddCards(XXML& document) const;
    std::optional<SQLite::TReadFailure> AddRoom(XXML& document, int client, const xstring& room);
    /// Also when the block flag is there but does not read whole, which is reported.
    bool IsBlocked(const TReservationData& guest);

    TReportedOnce Reported;
};

}  // namespace orvan
