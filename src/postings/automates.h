#pragma once

namespace orvan {

class TDispatcher;

/// Enters the automates that book postings, and those that follow them up, into the dispatcher's factory.
void RegisterPostingAutomates(TDispatcher& dispatcher);

}  // namespace orvan
