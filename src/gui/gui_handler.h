#pragma once

#include <json/value.h>

#include <optional>
#include <string_view>

#include "base/thread/shared_lock.h"
#include "gui/files/background_task.h"
#include "gui/late_answers.h"
#include "gui/session.h"

namespace orvan {

class TAdminContext;
class TGUIServer;
struct TGUICall;

/// What all subjects of the GUI have in common: the instance, the sessions, the audit line and the ways to the pages.
///
/// The base class is the GUI lock. It guards the sessions and the state of every subject, and the operations here need
/// it unless they say otherwise. Its holder takes the locks of the instance and the console, whose holders in turn ask
/// for it: so it is only ever tried, for a limited time.
class TGUIHandler : public TSharedLock {
public:
    TGUIHandler(TAdminContext& instance, TGUIServer& server);

    /// How long a scheduled task, a push or a websocket event of the server tries the GUI lock.
    static constexpr platform::TTimeout TaskLockLimit = 2500ms;

    /// A failure is reported on standard error in the taker's name.
    try_scope_lock TryLock(platform::TTimeout limit, std::string_view taker) const;

    // These write "gui: " and the text to the log, followed by the session's serial number. They need no lock.

    void Audit(std::string_view text, const TGUISessionInfo& session) const;
    void Audit(std::string_view text, uint32_t serial = 0) const;
    /// What follows the text of a session's audit line.
    static std::string Signature(const TGUISessionInfo& session);

    /// Answers a websocket event with the call's value. False when that could not be sent.
    bool Reply(const TGUICall& call) const;

    /// Sends the message to the session's page, with the session's id as "s". False when it could not be sent.
    bool Push(Json::Value message, const TGUISessionInfo& session) const;

    /// Pushes the message to every page but one. A session that it does not reach is marked as having missed events.
    void Broadcast(const Json::Value& message, TSocket except = InvalidSocket);

    /// Tells the other pages that the session has changed settings or data. The value becomes that message: it gets
    /// "event" and "peer".
    void NotifyPeers(Json::Value& value, const TGUISessionInfo& session);

    /// `Push` for other threads: it takes the GUI lock itself. False when the GUI is inactive or stays busy; a session
    /// that has gone just loses the message.
    bool SendToSession(const Json::Value& message, TSessionId id);

    /// The thread for work that takes long, started with its first use; null when it cannot be started.
    TBackgroundTask* GetBackgroundTask();
    /// Ends the background task, once a running job has come to its end; the next use starts another. An import may
    /// run for 45 seconds, so this is called only where nothing else can reach the task, and not under the GUI lock.
    void StopBackgroundTask() { BackgroundTask.reset(); }
    /// The same, but only while the task has nothing to do: an import does not stop halfway.
    void StopIdleBackgroundTask();

    TAdminContext& Instance;
    TGUIServer& Server;
    TGUISession Sessions;
    TLateAnswers LateAnswers;

private:
    std::optional<TBackgroundTask> BackgroundTask;
};

}  // namespace orvan
