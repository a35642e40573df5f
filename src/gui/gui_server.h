#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "net/web/web_handler.h"
#include "net/web/web_server.h"

namespace orvan {

class TInstanceContext;

/// Packs the browser application from "builds/gui.kiv", below the working directory, into "gui.kiv" beside the program.
/// A failure is reported on standard error.
bool BuildWebStore();

/// The GUI's web server: the store of the browser application, the listener, and the address that it is found at.
///
/// Activating, restarting and stopping must not overlap, and they wait for a running request: their caller does not
/// hold the GUI lock. All else is thread-safe.
class TGUIServer : public TSQLWebHandler {
public:
    explicit TGUIServer(TInstanceContext& instance) : Instance(instance) {}

    bool IsActive() const { return Active; }
    /// The last activation failed because the port could not be read.
    bool HasUnreadablePort() const { return PortUnreadable; }
    TWebServer& GetWebServer() { return WebServer; }

    /// Scheme, host and port; empty while inactive. With `rebuild` the machine's addresses are looked at again.
    std::string GetURL(bool rebuild);

    /// Writes "gui: " and the text.
    void Log(std::string_view text, TLevel level) const;

    /// The content type of a file by its name, from the web server's table. Needs no lock.
    std::string_view GetMimeType(std::string_view fileName) const;

protected:
    /// Installs a store that waits in the update directory, opens the store and listens. When the configured port is
    /// taken, the one found instead becomes the configured one. True when the server is active. A port that cannot be
    /// read leaves it inactive.
    bool ActivateWebServer();
    /// Moves to a changed port and installs a waiting store; activates an inactive server. A port that cannot be read
    /// is taken for unchanged.
    bool RestartWebServer();
    /// The most derived destructor must call it, because requests run in the derived object.
    void StopWebServer();

    /// On a developer's machine, brings the store up to date with the build directory.
    void ImportBuildDirectory();

    /// A failure of the worker: the interface stops, to be started again, since nothing else would listen.
    void OnServerEvent(int code, const std::string& text) override;
    void OnLog(const std::string& text, TLevel level) override;

private:
    bool OpenStore();
    bool Disable(std::string_view reason, std::string_view message) const;
    /// Takes a store that waits in the update directory aside, where no upload can exchange it, and checks it. True
    /// when it may be installed; a store that may not is set aside with the ending ".refused" and raises an alert.
    bool TakeUsableUpdate() const;
    /// Nothing when it may, else why not.
    std::optional<std::string> JudgeUpdate(const std::string& path) const;
    /// Sets the store that was taken aside as refused, and raises an alert.
    void SetUpdateAside(std::string_view reason) const;
    /// Keeps a copy of the store in use in the update directory, then puts the one taken aside in its place.
    void InstallUpdate() const;
    /// Nothing when the setting cannot be read.
    std::optional<uint16_t> ReadPort() const;
    void Activate(uint16_t port);
    void StopListening();
    void RebuildURL();

    /// Of the web server's 63 connections, what one address may hold: a browser takes six and a websocket for each
    /// page.
    static constexpr size_t ClientShare = 24;

    TInstanceContext& Instance;
    std::atomic<bool> Active{false};
    bool PortUnreadable = false;
    std::mutex AddressMutex;  // also keeps the writers of "index.html" apart
    std::string Address;      // guarded by AddressMutex
    TWebServer WebServer{*this, ClientShare};
};

}  // namespace orvan
