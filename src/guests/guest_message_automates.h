#pragma once

#include "guests/request_automate.h"

namespace orvan {

struct TGuestMessage;

/// Brings the stored messages of a guest into line with those that the PMS holds.
class TGetGuestMessageAutomate final : public TRequestAutomate {
public:
    explicit TGetGuestMessageAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
    void OnAnswer() override;

    bool StoreMessages();
    bool Insert(const TGuestMessage& message);
    bool Delete(const TGuestMessage& message);
    bool ReportsMessages() const;
};

/// Tells the PMS that the message with the number MN was read.
class TGuestMessageMarkReadAutomate final : public TRequestAutomate {
public:
    explicit TGuestMessageMarkReadAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
};

/// Tells the PMS how many voice mails a guest has (TT) and has heard (RD).
class TChangeVoiceMailBoxAutomate final : public TRequestAutomate {
public:
    explicit TChangeVoiceMailBoxAutomate(TDispatcher& dispatcher);

private:
    void Begin() override;
};

}  // namespace orvan
