#pragma once

#include <optional>

#include "guests/request_automate.h"

// Every change of a guest starts the enquiry chain. Each step asks one question if it needs to, stores the answer, and
// queues the next: check-in status, details, extensions, and last the wake-up call (wakeup_automates.h).

namespace orvan {

/// Has the PMS confirm that the guest is in house. One who is not is checked out.
class TGetCheckInStatusAutomate final : public TRequestAutomate {
public:
    explicit TGetCheckInStatusAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
    void OnAnswer() override;
};

/// Fetches and stores the guest's flags, unless the message brings them along.
class TGetGuestDetailsAutomate final : public TRequestAutomate {
public:
    explicit TGetGuestDetailsAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
    void OnAnswer() override;

    std::optional<TXmlFlags> GetKnownFlags() const;
    TXmlFlags GetReportedFlags() const;
};

/// Fetches and stores the telephone extensions of a room when its first guest moves in.
class TGetExtensionsAutomate final : public TRequestAutomate {
public:
    explicit TGetExtensionsAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
    void OnAnswer() override;

    bool StoreExtensions();
};

/// Has the PMS take over every field of the command as a flag of the guest. No part of the chain.
class TChangeGuestDetailsAutomate final : public TRequestAutomate {
public:
    explicit TChangeGuestDetailsAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
};

}  // namespace orvan
