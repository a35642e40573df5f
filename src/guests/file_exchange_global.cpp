#include "guests/file_exchange_global.h"

#include <tuple>
#include <utility>

#include "base/files/files.h"
#include "base/text/xstream.h"
#include "db/sql_config.h"
#include "db/sql_generic.h"
#include "engine/context.h"
#include "engine/device/communication_handler.h"
#include "engine/dispatch/dispatcher.h"

namespace orvan {
namespace {

SQLite::TRead<xstring> PrepareLocalDataPath(const TSQLConfig& config) {
    return config.ReadValue<xstring>("Config", "LocalDataPath").Then([](const xstring& setting) {
        xstring path = NormalizeDirectoryPath(setting);
        // The working directory differs between a console run and the service, and both must find what the other
        // left.
        if (!path.starts_with(FILE_PATH_SEPARATOR))
            path.insert(0, GetProgramDirectory());
        CreateDirectory(path);
        return path;
    });
}

SQLite::TRead<xstring> ReadRemoteDataPath(const TSQLConfig& config) {
    return config.ReadText("Config", "RemoteDataPath", "c:/tmp/").Then([](const xstring& path) {
        return NormalizeDirectoryPath(path).Recode(TRecode::Utf8ToLatin1);
    });
}

}  // namespace

TFileExchangeGlobal::TFileExchangeGlobal(TDispatcher& dispatcher, TAutomateId owner, TReplyListener onReply,
                                         TStateListener onState)
    : Commands(owner), Dispatcher(dispatcher), Owner(owner), OnReply(std::move(onReply)), OnState(std::move(onState)) {
    // The clients are read again before each file.
    std::ignore = ReadSettings();
    AttachCommunicationHandler();
}

TFileExchangeGlobal::~TFileExchangeGlobal() {
    ReleaseCallbacks();
}

// A path that cannot be read is not its default: a file would go where no till looks for it. What was read before
// stays.
bool TFileExchangeGlobal::ReadSettings() {
    auto& context = Dispatcher.GetContext();
    auto clients = context.GetGeneric().ListClients();
    if (clients)
        Clients = std::move(*clients);
    // Also without a client, for no file may be read or written in a working directory meanwhile.
    auto localPath = PrepareLocalDataPath(context.GetConfig());
    auto remotePath = ReadRemoteDataPath(context.GetConfig());
    const auto device = context.GetConfig().ReadValue<uint32_t>("Config", "ExchangeDevice", 0);
    if (!localPath || !remotePath || !device)
        return false;
    LocalDataPath = *std::move(localPath);
    RemoteDataPath = *std::move(remotePath);
    ExchangeDevice = *device;
    return clients.Ok();
}

bool TFileExchangeGlobal::AttachCommunicationHandler() {
    if (Handler)
        return true;
    const THandlerList& handlers = Dispatcher.GetHandlers();
    if (ExchangeDevice != 0) {
        Handler = handlers.GetHandler(ExchangeDevice);
        if (Handler && Handler->GetDeviceType() != TDeviceType::FileHandler)
            Handler.reset();
    }
    const bool named = Handler || ExchangeDevice == 0;
    if (!Handler)
        Handler = handlers.GetHandlerByDeviceType(TDeviceType::FileHandler);
    if (!Handler)
        Handler = handlers.GetHandler(0);
    ReportExchangeDevice(named);
    if (!Handler)
        return false;

    CallbackKey = Handler->Register(TDeviceEvent::State,
                                    [onState = OnState](const TDeviceNotice& notice) { onState(notice.State); });
    if (IsFileHandler()) {
        const auto onCommand = [commands = Commands, onReply = OnReply](const TDeviceNotice& notice) {
            if (const auto reply = TRemoteFileReply::Read(*notice.Command); commands.IsForSender(reply))
                onReply(reply);
        };
        Handler->Register(TDeviceEvent::Command, onCommand, CallbackKey);
    }
    return true;
}

// Files would be taken from one device's folder through another, which need not see it at all.
void TFileExchangeGlobal::ReportExchangeDevice(bool named) const {
    TReceiptTroubles& troubles = Dispatcher.GetReceiptTroubles();
    if (named)
        return troubles.Clear(TReceiptTroubles::TSubject::Exchange);
    const xstring text = Concat("The exchange folder '", RemoteDataPath, "' was set for device ", ExchangeDevice,
                                ", which is not a file device now");
    troubles.Set(TReceiptTroubles::TSubject::Exchange,
                 Handler ? Concat(text, ": the files are taken through device '", Handler->GetName(), "' instead.")
                         : Concat(text, '.'));
}

void TFileExchangeGlobal::ReleaseCallbacks() {
    if (const auto handler = std::exchange(Handler, nullptr))
        handler->Unregister(CallbackKey);
}

bool TFileExchangeGlobal::ConnectorActive() const {
    return Handler && Handler->IsDeviceActivated();
}

bool TFileExchangeGlobal::IsFileHandler() const {
    return Handler && Handler->GetDeviceType() == TDeviceType::FileHandler;
}

std::string TFileExchangeGlobal::GetDeviceName() const {
    return Handler ? Handler->GetName() : std::string();
}

bool TFileExchangeGlobal::SendRemoteCommand(const XXML& command) const {
    return Handler && Handler->SendCommand(command) != 0;
}

bool TFileExchangeGlobal::SendFileData(uint32_t fileNo, std::string bytes, std::chrono::seconds timeout) const {
    return Handler && Dispatcher.GetHandlers().SendDevicePacket(Owner, RawPacketName, {std::move(bytes)},
                                                                MakeSourceId(Handler->GetDeviceNumber(), fileNo),
                                                                {.Notify = true, .Timeout = timeout});
}

}  // namespace orvan
