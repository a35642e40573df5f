#include "console/console_server.h"

#include <algorithm>

#include "base/log/log.h"
#include "base/text/xstream.h"
#include "console/admin_context.h"
#include "console/console.h"

namespace orvan {
namespace {

constexpr size_t ReceiveSize = 256;
constexpr size_t TransmitSize = 512;
constexpr size_t MaxTelnetClients = 10;
constexpr int LastPort = 65535;
/// How long a telnet client has to log in.
constexpr auto LoginPatience = 60s;
/// How long a telnet session that is logged in may go without a keystroke or an output.
constexpr auto SessionIdleLimit = std::chrono::minutes(30);
/// After a client's line, those of the next clients of its address in this time are counted.
constexpr auto ArrivalPeriod = std::chrono::minutes(1);

std::string CountArrivals(const std::string& first, uint64_t further) {
    return Concat(first, ", followed by ", further, " more clients of its address, whose lines are left out");
}

}  // namespace

TConsolenHandler::TConsolenHandler(std::string name, TAdminContext* instance)
    : TSocketServer(ReceiveSize, TransmitSize), Name(std::move(name)), Instance(instance) {
    if (Instance)
        Arrivals = std::make_unique<TLineTally>(Instance->GetLog(), Instance->GetScheduler(), "_console_arrivals",
                                                platform::LongWait(ArrivalPeriod), TLevel::Info, CountArrivals);
}

TConsolenHandler::~TConsolenHandler() {
    EndThreads();
}

void TConsolenHandler::OnConnect(TSocket socket) {
    const auto console = std::make_shared<TConsole>(*this, socket, TConsole::TKind::Telnet);
    {
        // Whatever the number was used for before, this client has not logged in.
        std::lock_guard lock(MapMutex);
        Consoles.insert_or_assign(socket, console);
        LoggingIn.insert_or_assign(socket, platform::TClock::now());
    }
    SetIdleLimit(socket, platform::LongWait(LoginPatience), TIdleCount::SinceLimit);
    const std::string address = GetPeerAddress(socket);
    const bool told = !Arrivals || Arrivals->Write(address, Concat("console: create '", socket, '@', Name,
                                                                   "' (client: ", address, ')'));
    {
        std::lock_guard lock(MapMutex);
        if (told)
            Counted.erase(socket);
        else
            Counted.insert(socket);
    }
    console->Greet();
}

void TConsolenHandler::OnLoggedIn(int id) {
    {
        std::lock_guard lock(MapMutex);
        LoggingIn.erase(id);
    }
    // A vanished client would otherwise be noticed by the system's keepalive only, after about two hours.
    SetIdleLimit(id, platform::LongWait(SessionIdleLimit), TIdleCount::SinceLastWrite);
}

// The operator who is still typing is not the one to go: a stranger who comes again and again comes from few addresses.
bool TConsolenHandler::OnFull() {
    const std::optional<int> chosen = ChooseToGiveWay();
    if (!chosen)
        return false;
    {
        std::lock_guard lock(MapMutex);
        LoggingIn.erase(*chosen);
    }
    LogClient(*chosen, Concat("console: '", *chosen, '@', Name, "' has not logged in, and gives way to a new client"),
              TLevel::Info);
    return CloseSocket(*chosen);
}

std::optional<int> TConsolenHandler::ChooseToGiveWay() const {
    std::map<std::string, size_t> held;
    for (const TSocket socket : GetConnections())
        ++held[GetPeerAddress(socket)];

    std::lock_guard lock(MapMutex);
    std::optional<int> chosen;
    std::pair<size_t, platform::TClock::time_point> best{};
    for (const auto& [id, since] : LoggingIn) {
        const std::pair candidate{held[GetPeerAddress(id)], since};
        if (!chosen || candidate > best) {
            chosen = id;
            best = candidate;
        }
    }
    return chosen;
}

void TConsolenHandler::LogClient(int id, std::string text, TLevel level) const {
    bool counted = false;
    {
        std::lock_guard lock(MapMutex);
        counted = Counted.contains(id);
    }
    if (!counted)
        Log(text, level);
}

void TConsolenHandler::OnReceive(TSocket socket, std::string_view bytes) {
    if (const auto console = FindConsole(socket))
        console->Receive(bytes);
}

void TConsolenHandler::OnEvent(int /*code*/, const std::string& text) {
    Log("console: " + text, TLevel::Routine);
}

void TConsolenHandler::CreateConsole(int id, std::string_view clientAddress, bool sqlWritePermission) {
    const auto console = std::make_shared<TConsole>(*this, id, TConsole::TKind::Web, sqlWritePermission);
    {
        std::lock_guard lock(MapMutex);
        if (!Consoles.try_emplace(id, console).second)
            return;
    }
    LogCreation(id, clientAddress);
}

std::string TConsolenHandler::WebConsoleCommand(int id, std::string_view text) {
    const auto console = FindConsole(id);
    if (!console || !console->IsWeb())
        return {};
    console->Receive(Concat(text, '\r'));
    return console->TakeOutput();
}

void TConsolenHandler::CloseConsole(int id) {
    {
        std::lock_guard lock(MapMutex);
        LoggingIn.erase(id);
        if (Consoles.erase(id) == 0)
            return;
        if (Counted.erase(id) > 0)
            return;
    }
    Log(Concat("console: destroy '", id, '@', Name, '\''), TLevel::Info);
}

void TConsolenHandler::CloseAll() {
    for (const auto& console : GetConsoles()) {
        if (!console->IsWeb() && console->HasOpenMark())
            CloseSocket(console->GetId());
    }
    Stop();
}

std::vector<std::shared_ptr<const TConsole>> TConsolenHandler::GetConsoles() const {
    std::vector<std::shared_ptr<const TConsole>> consoles;
    std::lock_guard lock(MapMutex);
    for (const auto& [id, console] : Consoles)
        consoles.push_back(console);
    return consoles;
}

std::shared_ptr<TConsole> TConsolenHandler::FindConsole(int id) const {
    std::lock_guard lock(MapMutex);
    const auto found = Consoles.find(id);
    return found == Consoles.end() ? nullptr : found->second;
}

void TConsolenHandler::Log(std::string_view text, TLevel level) const {
    if (Instance)
        Instance->GetLog().Log(text, level);
}

void TConsolenHandler::LogCreation(int id, std::string_view clientAddress) const {
    Log(Concat("console: create '", id, '@', Name, "' (client: ", clientAddress, ')'), TLevel::Info);
}

TAdminConsole::TAdminConsole(std::string name, TAdminContext* instance) : TConsolenHandler(std::move(name), instance) {
    MaxConnections = MaxTelnetClients;
}

TAdminConsole::~TAdminConsole() {
    EndThreads();
}

bool TAdminConsole::ListenFrom(int port) {
    for (; port > 0 && port <= LastPort; ++port) {
        if (Listen(static_cast<uint16_t>(port)) != InvalidSocket)
            return true;
    }
    return false;
}

}  // namespace orvan
