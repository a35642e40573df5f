#pragma once

#include <json/value.h>

#include "gui/call.h"

namespace orvan {

class TGUIHandler;

/// The numbered maintenance and test commands of a page.
class TGUICommands {
public:
    explicit TGUICommands(TGUIHandler& gui) : Gui(gui) {}

    /// Runs the command "cmd" and adds its result to the message.
    void RunCommand(TGUICall& call);

private:
    void CreateSwitches(TGUICall& call);
    void RunTest(Json::Value& message);
    void TestProductGroup(Json::Value& message);
    void TestPayment(Json::Value& message);
    void TestCallCharge(Json::Value& message);
    void ExportCallCharges(Json::Value& message);

    TGUIHandler& Gui;
};

}  // namespace orvan
