#include "gui/files/upload.h"

#include <algorithm>

#include "base/files/files.h"
#include "base/text/xstream.h"
#include "engine/installation.h"
#include "gui/call.h"
#include "gui/event.h"
#include "gui/gui_handler.h"
#include "gui/gui_server.h"
#include "net/web/mime_type.h"

namespace orvan {
namespace {

constexpr std::string_view AcceptedExtensions[] = {"import", "export", "zip", "kiv"};
/// What follows the program's name in that of a versioned package.
constexpr std::string_view VersionPattern = "-4.[0-9]{3}.[0-9]{2}.[0-9]{2}.[0-9]{2}g.*";

struct TFormFile {
    xstring Name;  ///< outside input
    std::string_view Content;
};

/// Where an upload is stored, and how its page is told.
struct TTarget {
    std::string Name;
    std::optional<TGUIEvent> Notice;
};

std::optional<TFormFile> ReadFirstPart(const THttpIncoming& request) {
    constexpr std::string_view HeaderEnd = "\r\n\r\n";

    const xstring boundary = xstring(request.GetHeader("content-type:")).GetTokenValue("boundary=", ";").Trim();
    const std::string_view body = request.GetRawBody();
    const size_t headerLength = body.find(HeaderEnd);
    if (boundary.empty() || headerLength == body.npos)
        return std::nullopt;

    const std::string_view rest = body.substr(headerLength + HeaderEnd.size());
    const xstring closing = Concat("\r\n--", boundary);
    const size_t length = rest.find(closing);
    if (length == rest.npos || length + closing.size() == rest.size())
        return std::nullopt;
    return TFormFile{xstring(body.substr(0, headerLength)).After("filename=\"").TruncateAt("\""),
                     rest.substr(0, length)};
}

bool IsAcceptedName(const xstring& name) {
    const auto isForbidden = [](unsigned char ch) { return ch == '/' || ch == '\\' || ch < ' ' || ch == 0x7f; };
    return name.Contains(".") && !name.Contains("..") && std::ranges::none_of(name, isForbidden) &&
           std::ranges::count(AcceptedExtensions, ExtensionOf(name)) > 0;
}

xstring WithoutVersion(const xstring& name) {
    const xstring program = GetProgramPath(true).TruncateAt(".");
    return name.Matches(Concat("\\Q", program, "\\E", VersionPattern)) ? Concat(program, '.', ExtensionOf(name)) : name;
}

/// Names are spelt as the confirmation expects them. They begin with the session's serial, not its id: the id is the
/// session's credential, and these names stand in the download folder and in the log, where anyone who reads them
/// could take the session over.
TTarget ChooseTarget(const xstring& name, uint32_t serial) {
    for (const std::string& update : {std::string(WebStoreName), GetPackageName()}) {
        if (EqualsIgnoreCase(name, update))
            return {Concat(serial, '.', update), TGUIEvent::UpdateUploaded};
    }
    if (const std::string extension = ExtensionOf(name); extension == "import" || extension == "export")
        return {Concat(serial, '.', name.substr(0, name.rfind('.')), ".import"), TGUIEvent::ImportUploaded};
    return {name, std::nullopt};
}

bool AwaitsConfirmation(TGUISession& sessions, const std::string& name) {
    return std::ranges::any_of(sessions.GetSessions(),
                               [&](const auto& session) { return session.second.Uploads.contains(name); });
}

THttpStatus Store(TGUIHandler& gui, TGUISessionInfo& session, const TFormFile& file) {
    if (!IsAcceptedName(file.Name))
        return THttpStatus::Forbidden;
    const xstring name = WithoutVersion(file.Name);
    const TTarget target = ChooseTarget(name, session.Serial);
    if (target.Notice && !session.Account.IsAdmin()) {
        gui.Audit(Concat("refused upload file '", name, "': imports and updates need an admin"), session);
        return THttpStatus::Forbidden;
    }
    // A file named "65535.gui.kiv" must not take the place of what that session is about to confirm.
    if (!target.Notice && AwaitsConfirmation(gui.Sessions, target.Name))
        return THttpStatus::Forbidden;

    if (!CreateDirectory(GetDownloadPath()) || !WriteFile(GetDownloadPath() + target.Name, file.Content)) {
        gui.Server.Log(Concat("upload file '", name, "' failed: ", platform::LastFileError().Text), TLevel::Warning);
        return THttpStatus::InternalServerError;
    }
    gui.Audit(Concat("upload file '", name, "' successful, ", file.Content.size(), " bytes written"), session);

    if (target.Notice == TGUIEvent::UpdateUploaded)
        CreateDirectory(GetUpdatePath());
    if (target.Notice) {
        session.Uploads.insert(target.Name);
        gui.Push(AsEvent(*target.Notice), session);
    }
    return THttpStatus::Ok;
}

}  // namespace

void Upload(TGUIHandler& gui, TGUIRawCall& call) {
    const auto file = ReadFirstPart(call.Request);
    const THttpStatus status = file ? Store(gui, call.Session, *file) : THttpStatus::NotAcceptable;
    call.Response = THttpOutgoingResponse(status, {}, ContentType::Html);
}

}  // namespace orvan
