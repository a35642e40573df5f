#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/log/log_entry.h"
#include "net/http/http_incoming.h"
#include "net/http/http_outgoing.h"
#include "net/socket/send_buffer.h"
#include "platform/socket_types.h"
#include "sql/connection.h"

namespace orvan {

/// What a TWebServer serves: the files of a web application, kept in the table "filesystem" of an SQLite file, and
/// whatever a derived class answers through the hooks. The store is thread-safe.
class TSQLWebHandler {
public:
    virtual ~TSQLWebHandler() = default;

    /// Opens a closed store. Without the table a read-only store fails, and a writable one gets it.
    bool Open(const std::string& path, bool readOnly = false);
    /// Whether the store holds a file with content at this URL path, or the failure to read it.
    SQLite::TRead<bool> HoldsFile(const std::string& path) const;
    void Close();
    bool IsOpen() const { return Store.IsOpen(); }
    bool IsReadOnly() const;

    /// Makes the store a copy of the directory tree, in one transaction; a file's URL is the prefix followed by its
    /// path within the tree. Unchanged files are not written again, unless `clear` is set. Hidden, empty, ".svg" and
    /// ".ttf" files are left out.
    ///
    /// False, with nothing changed, for a closed or read-only store and for a missing or empty directory. False as
    /// well when a file could not be stored; the others are.
    bool ImportDirectory(const std::string& directory, const std::string& urlPrefix, bool clear = false);

    /// Offers the request to `OnHttpRequest`, and otherwise answers GET and HEAD from the store and the rest with 501.
    /// The response stays as it is when there is no such file, or when the store is closed; a store that cannot be read
    /// answers 500.
    void ServeFile(const THttpIncoming& request, THttpOutgoingResponse& response, TSocket socket);

protected:
    // The hooks run in the server's worker thread, one at a time and with no lock held.

    /// True when the hook has put its answer into `response`, or has cleared that to answer by itself or later.
    /// After false the store serves `path`, which the hook may have rewritten.
    virtual bool OnHttpRequest(const THttpIncoming& /*request*/, std::string& /*path*/, const std::string& /*query*/,
                               THttpOutgoingResponse& /*response*/, TSocket /*socket*/) {
        return false;
    }
    /// Sees the header of a request beyond 1 MiB. True allows 256 MiB.
    virtual bool AllowsUpload(const THttpIncoming& /*header*/, TSocket /*socket*/) { return false; }
    /// May fill the empty response to a request whose body is too large. The connection closes either way.
    virtual void OnOversizedRequest(const THttpIncoming& /*header*/, THttpOutgoingResponse& /*response*/) {}

    /// True accepts, and the prepared 101 answer is sent; frames can follow only after that. After false a response
    /// that the hook has replaced is sent, and otherwise the request is served like any other.
    virtual bool OnWebSocketUpgrade(const THttpIncoming& /*request*/, THttpOutgoingResponse& /*response*/,
                                    TSocket /*socket*/) {
        return false;
    }
    virtual void OnWebSocketText(TSocket /*socket*/, const std::string& /*text*/) {}
    /// A close frame has arrived.
    virtual void OnWebSocketClosed(TSocket /*socket*/) {}
    /// Any connection has ended, websocket or not, with or without a close frame. Not for those that `Stop` closes.
    virtual void OnConnectionClosed(TSocket /*socket*/) {}
    /// The server is nearly full and the connection is the oldest of the address that holds the most and has not made
    /// room yet. True when the hook has given it an answer that it kept waiting, and has it closed after that.
    virtual bool OnCrowded(TSocket /*socket*/) { return false; }

    virtual void OnServerEvent(int /*code*/, const std::string& /*text*/) {}
    virtual void OnLog(const std::string& /*text*/, TLevel /*level*/) {}
    virtual void OnSendFailed(TSocket /*socket*/, size_t /*length*/, size_t /*sent*/, TSendContext /*context*/) {}

    /// The owner is stopping: the server has stopped, and the store is still open.
    virtual void StopHook() {}

    SQLite::TSQLConnection Store;

private:
    friend class TWebServer;

    void LoadStamps();
    bool IsModified(uint32_t pathHash, int64_t knownStamp) const;
    /// Nothing when there is no such file.
    SQLite::TRead<std::optional<THttpOutgoingResponse>> LoadFile(const std::string& path, bool headOnly) const;

    // Guarded by the store's lock.
    std::map<uint32_t, uint32_t> Stamps;  ///< From the hash of a file's URL to that of its content, which is its ETag.
    bool ReadOnly = false;
};

}  // namespace orvan
