#include "gui/gui_server.h"

#include "base/files/files.h"
#include "base/hash/digest.h"
#include "base/log/log.h"
#include "base/text/xstream.h"
#include "console/access_file.h"
#include "db/sql_config.h"
#include "engine/context.h"
#include "engine/installation.h"
#include "net/socket/socket_tools.h"
#include "net/web/mime_type.h"
#include "platform/hold.h"
#include "platform/terminal.h"
#include "sql/read_watch.h"

namespace orvan {
namespace {

constexpr const char* BuildDirectory = "builds/gui.kiv";
constexpr const char* UrlPrefix = "/kiv/";
constexpr uint16_t DefaultPort = 7755;
constexpr uint16_t LastPort = 65534;

std::string GetStorePath() {
    return GetProgramDirectory() + WebStoreName;
}

std::string GetStoreUpdatePath() {
    return GetUpdatePath() + WebStoreName;
}

/// Where a waiting store is checked and installed from.
std::string GetTakenUpdatePath() {
    return GetStoreUpdatePath() + ".taken";
}

/// The store that the last update replaced.
std::string GetKeptStorePath() {
    return GetStoreUpdatePath() + ".previous";
}

/// The pages to which the program itself sends a browser. Without them nobody could log in to upload a better store.
constexpr const char* RequiredPages[] = {"/kiv/login.html", "/kiv/index.html"};

std::string GetIndexPath() {
    return GetProgramDirectory() + "index.html";
}

/// A page beside the program that sends a browser to the GUI: over the loopback if that answers, else to the address.
void WriteIndexPage(const std::string& address, int port) {
    xstring body =
        "<body><script>var xhr=new XMLHttpRequest();xhr.open('GET', '$l1', true);"
        "xhr.onreadystatechange=function(){if (xhr.readyState == 4){if (xhr.status == 200){"
        "window.location.assign('$l2')} else if (xhr.status == 0){window.location.assign('$l3')}}};"
        "xhr.send(null);</script></body>";
    const xstring loopback = Concat("http://127.0.0.1:", port);
    body.ReplaceAll("$l2", loopback).ReplaceAll("$l1", loopback + "/kiv/alive").ReplaceAll("$l3", address);
    WriteFile(GetIndexPath(),
              Concat(R"(<head><meta http-equiv="refresh" content="3; URL=)", address, "\"></head>", body));
}

void WriteIndexMessage(std::string_view text) {
    WriteFile(GetIndexPath(), Concat("<head></head><body>", text, "</body>"));
}

}  // namespace

bool BuildWebStore() {
    TSQLWebHandler store;
    if (DirectoryExists(BuildDirectory) && store.Open(GetStorePath()) &&
        store.ImportDirectory(BuildDirectory, UrlPrefix, true))
        return true;
    platform::PrintErrorLine(Concat("gui: cannot pack '", BuildDirectory, "' into '", GetStorePath(), "'"));
    return false;
}

std::string TGUIServer::GetURL(bool rebuild) {
    if (rebuild)
        RebuildURL();
    std::lock_guard lock(AddressMutex);
    return Address;
}

void TGUIServer::Log(std::string_view text, TLevel level) const {
    Instance.GetLog().Log(Concat("gui: ", text), level);
}

std::string_view TGUIServer::GetMimeType(std::string_view fileName) const {
    return MimeTypeOf(fileName);
}

bool TGUIServer::ActivateWebServer() {
    if (Active)
        return true;

    Close();
    if (TakeUsableUpdate())
        InstallUpdate();
    if (!FileExists(GetStorePath()) && !DirectoryExists(BuildDirectory))
        return Disable("database not found", "Guess what, missing database file ");
    if (!OpenStore())
        return Disable("damaged database", "Sorry, damaged database file ");
    ImportBuildDirectory();

    // A fallback would be stored over the port that an operator has set.
    platform::PassHoldPoint("gui port");
    const auto port = ReadPort();
    PortUnreadable = !port;
    if (!port) {
        Log("the port cannot be read", TLevel::Warning);
        return false;
    }
    Activate(*port);
    if (Active)
        Instance.GetConfig().SetValue("WebAccess", "Port", std::to_string(WebServer.GetListenPort()));
    return Active;
}

bool TGUIServer::RestartWebServer() {
    if (!Active)
        return ActivateWebServer();

    const uint16_t port = ReadPort().value_or(static_cast<uint16_t>(WebServer.GetListenPort()));
    if (WebServer.GetListenPort() != port)
        StopListening();
    if (TakeUsableUpdate()) {
        // Every request begins by asking whether the store is open, and so waits here.
        const auto lock = Store.Lock();
        Close();
        InstallUpdate();
        OpenStore();
    }
    if (!Active)
        Activate(port);
    return Active;
}

void TGUIServer::StopWebServer() {
    if (Active) {
        StopListening();
        platform::RemoveFile(GetIndexPath());
    }
    StopHook();
    if (IsOpen() && !IsReadOnly())
        Store.Vacuum();
    Close();
}

void TGUIServer::OnServerEvent(int /*code*/, const std::string& text) {
    Instance.FatalError(Concat("exception: gui server ", text));
}

void TGUIServer::OnLog(const std::string& text, TLevel level) {
    Log(text, level);
}

void TGUIServer::ImportBuildDirectory() {
    ImportDirectory(BuildDirectory, UrlPrefix);
}

bool TGUIServer::OpenStore() {
    return Open(GetStorePath(), !DirectoryExists(BuildDirectory));
}

bool TGUIServer::Disable(std::string_view reason, std::string_view message) const {
    Log(Concat("disabled, ", reason), TLevel::Warning);
    WriteIndexMessage(Concat(message, WebStoreName));
    return false;
}

bool TGUIServer::TakeUsableUpdate() const {
    const std::string taken = GetTakenUpdatePath();
    if (FileExists(GetStoreUpdatePath()) && !RenameFile(GetStoreUpdatePath(), taken, true))
        Log(Concat("update failed: ", platform::LastFileError().Text), TLevel::Warning);
    if (!FileExists(taken))
        return false;
    const std::optional<std::string> refusal = JudgeUpdate(taken);
    if (refusal)
        SetUpdateAside(*refusal);
    return !refusal;
}

void TGUIServer::SetUpdateAside(std::string_view reason) const {
    // Left in place, it would be reported as a pending update for ever.
    RenameFile(GetTakenUpdatePath(), GetStoreUpdatePath() + ".refused", true);
    Log(Concat("update refused, ", reason, "; the store in use stays"), TLevel::Error);
}

std::optional<std::string> TGUIServer::JudgeUpdate(const std::string& path) const {
    // Its pages are served from the program's own address: a foreign login page would see every password.
    const std::optional<xstring> digest = Sha256OfFile(path);
    if (!digest)
        return Concat("it cannot be read: ", platform::LastFileError().Text);
    if (!TAccessFile::Read(&Instance.GetLog()).TrustsUpdate(*digest))
        return Concat("its SHA-256 is not among the trusted updates: ", *digest);

    // A damaged page of a stored file would not keep the store from opening.
    SQLite::TSQLConnection file;
    TSQLWebHandler store;
    if (file.Open(path, true) != 0 || !file.IntegrityCheck() || !store.Open(path, true))
        return "damaged database";
    for (const char* page : RequiredPages) {
        const SQLite::TRead<bool> held = store.HoldsFile(page);
        if (!held)
            return Concat("it cannot be read: ", held.Status().Error);
        if (!*held)
            return Concat("it lacks the page ", page);
    }
    return std::nullopt;
}

void TGUIServer::InstallUpdate() const {
    // Pages that pass the checks may still keep everyone out; whoever finds so can put these back by hand.
    if (FileExists(GetStorePath()) && !platform::CopyFile(GetStorePath(), GetKeptStorePath(), true))
        return SetUpdateAside(Concat("the store in use cannot be kept: ", platform::LastFileError().Text));
    if (!RenameFile(GetTakenUpdatePath(), GetStorePath(), true))
        Log(Concat("update failed: ", platform::LastFileError().Text), TLevel::Warning);
}

std::optional<uint16_t> TGUIServer::ReadPort() const {
    const int present = WebServer.GetListenPort();
    const TSQLConfig& config = Instance.GetConfig();
    const auto lock = config.Lock();
    const SQLite::TReadWatch reads;
    // A closed database reads as empty, which is no reason to leave the pages behind.
    const int port = config.GetValue<int>("WebAccess", "Port", config.IsOpen() ? DefaultPort : present);
    if (reads.Failed())
        return std::nullopt;
    return port < 1 || port > LastPort ? DefaultPort : static_cast<uint16_t>(port);
}

void TGUIServer::Activate(uint16_t port) {
    bool listening = WebServer.Listen(port) != InvalidSocket;
    for (uint16_t probe = port > DefaultPort ? DefaultPort + 1 : port; !listening && probe <= LastPort; ++probe)
        listening = WebServer.Listen(probe) != InvalidSocket;
    Active = listening;
    Log(Concat("'", GetURL(true), listening ? "' activated" : "' failed"), TLevel::Info);
}

void TGUIServer::StopListening() {
    {
        std::lock_guard lock(AddressMutex);
        Active = false;
        Address.clear();
    }
    WebServer.Stop();
}

void TGUIServer::RebuildURL() {
    const std::vector<std::string> addresses = ResolveHost("", TAddressFamily::IPv4);
    const std::string host = addresses.size() == 1 ? addresses.front() : GetLocalHostName();

    std::lock_guard lock(AddressMutex);
    if (!Active)
        return;
    const int port = WebServer.GetListenPort();
    if (const xstring address = Concat("http://", host, ':', port); address != Address) {
        Address = address;
        WriteIndexPage(Address, port);
    }
}

}  // namespace orvan
