#pragma once

#include "engine/dispatch/dispatcher.h"

namespace orvan {

class TInterface;

/// This program's dispatcher: its automates, its guest fields, and where its devices' packets go.
class TProjectDispatcher final : public TDispatcher {
public:
    explicit TProjectDispatcher(TInterface& interface);

    void ReadConfig() override;
    void StartAutomates() override;
    void CreateSwitches() override;
    TAutomateId GetPacketAutomate(std::string_view name, uint32_t device, const TParameters& parameters) override;

private:
    void InitFlags() override;
    void FillBalancerSlots(int kind, int queues) override;
    void StartHeartbeat();
    void SyncUserDefinedFlags();

    TInterface& Interface;
};

}  // namespace orvan
