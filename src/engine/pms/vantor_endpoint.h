#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace orvan {

/// In a question about the PMS link, the client number that stands for every client.
inline constexpr int AllClients = 0;

/// The client number under which the link keeps the function server.
inline constexpr int FunctionServerClient = -1;

/// The path of SOAP requests, in both directions.
inline constexpr std::string_view SoapPath = "/pp_soap";

/// The most bytes that the link receives or sends in one go.
inline constexpr size_t SoapChunkSize = 1024;

/// Where a SOAP function is sent.
struct TVantorEndpoint {
    std::string Host;
    std::string Path;
    int Port = -1;
    std::chrono::seconds Timeout{0};  ///< For the connect; zero leaves the limit to the system.
    int Client = 0;                   ///< The number under which the server's state is recorded.

    bool IsConfigured() const { return !Host.empty() && Port != 0; }
};

}  // namespace orvan
