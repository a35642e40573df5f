#pragma once

namespace orvan {

/// The numbered functions of the instance and the events that it posts to the GUI. They share one number space, which
/// the browser application knows too. A page may send any number, so a value need not be one of these.
enum class TTrigger : int {
    // Data.
    ClearInhouseState = 11003,  ///< Goes on as ClearEndOfDayHistory.
    ClearMessages = 11004,
    CreateSwitches = 11005,
    SyncStatus = 11006,
    ClearMessageHistory = 11007,
    ArchiveMessages = 11008,
    ClearErrors = 11011,
    ClearEndOfDayHistory = 11012,

    // Blocked posting targets.
    ReleaseDeviceTargets = 11020,  ///< Priced targets, then targets.
    ReleasePayments = 11021,
    ReleaseCashRegisters = 11022,
    ReleaseArticles = 11024,
    ReleaseTargets = 11025,
    ReleaseAllTargets = 11030,

    ResetPeak = 11040,  ///< No effect.

    // Life cycle.
    Activate = 11101,    ///< As an event: activated.
    Deactivate = 11102,  ///< As an event: deactivated, or the activation was refused.
    Stop = 11103,        ///< As an event: stopping.
    DeactivateAndDisconnect = 11104,
    StartMessages = 11105,  ///< Clears the operator's off mark.
    StopMessages = 11106,   ///< Sets the operator's off mark.
    Backup = 11107,
    Restart = 11108,  ///< As an event: restarting.
    Housekeeping = 11110,
    ShutdownIdleAutomates = 11112,
    WriteInhouseFile = 11113,
    GuestcardChanged = 11114,  ///< No effect.
    DeactivatePermanently = 11116,

    // Changed settings.
    ReloadOptions = 11117,
    RestartWithDatabase = 11118,
    Relogin = 11119,
    ReconnectDatabase = 11120,
    ReloadCallCharges = 11121,
    ReloadPostingSettings = 11122,
    DevicesChanged = 11123,  ///< As Restart.
    Import = 11126,
    WakeBackgroundWorker = 11127,
    DeviceFailed = 11128,  ///< Passed on to the GUI.
    Audit = 11131,
    ApplyFeatures = 11133,
    ReloadDispatcherConfig = 11134,
    DeviceStatesChanged = 11136,  ///< Passed on to the GUI.
    CreateRoomTreatments = 11200,
    CreateRoomMappings = 11203,
    PinRegionsChanged = 11210,  ///< Reported as not supported.
    EncodersChanged = 11211,    ///< No effect.
    Update = 11301,
    RestartWebServer = 13000,

    // The log.
    ApplyFileLogging = 14000,
    StartLogForwarding = 14001,
    StopLogForwarding = 14002,

    // The connector link; both are passed on to the GUI.
    ConnectorLost = 15001,
    ConnectorAttached = 15002,

    // Events only.
    LogChanged = 11002,
    WebPortChanged = 13003,
    PmsLost = 15003,      ///< The value is the client.
    PmsDetected = 15004,  ///< The value is the client.
    Alert = 15100,        ///< An error row was written.
};

}  // namespace orvan
