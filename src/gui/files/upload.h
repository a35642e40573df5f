#pragma once

namespace orvan {

class TGUIHandler;
struct TGUIRawCall;

/// Stores the first file of a multipart form in the download directory. An import file or an update gets the session's
/// serial number in front of its name, and the page is asked to confirm it: see confirmed_uploads.h.
void Upload(TGUIHandler& gui, TGUIRawCall& call);

}  // namespace orvan
