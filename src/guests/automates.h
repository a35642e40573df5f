#pragma once

namespace orvan {

class TDispatcher;

/// Enters the automates about guests into the dispatcher's factory.
void RegisterGuestAutomates(TDispatcher& dispatcher);

}  // namespace orvan
