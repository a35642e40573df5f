#pragma once

#include <cstddef>
#include <vector>

#include "model/packet_template.h"

namespace orvan {

/// The names of the function server's packet templates.
namespace HttpTemplate {

// Requests.

inline constexpr char CloseInvoice[] = "Function CloseInvoice";
inline constexpr char ReOpenInvoice[] = "Function ReOpenInvoice";
inline constexpr char FindReservationByRoom[] = "Function FindReservationByRoom";
inline constexpr char FindReservationByName[] = "Function FindReservationByName";
inline constexpr char FindReservationByKey[] = "Function FindReservationByKey";
inline constexpr char ValidateReservation[] = "Function ValidateReservation";
inline constexpr char SearchProfiles[] = "Function SearchProfiles";
inline constexpr char HeaderOnly[] = "HTTP Header only";
inline constexpr char NoPost[] = "HTTP No post";

/// As a request, one for an unknown function. As an answer, it has the parameters of those below, and then a
/// reservation number and the body.
inline constexpr char WithBody[] = "HTTP with body";

// Answers without a body. Their parameters are the result code, the transaction and the outlet.

inline constexpr char Ok[] = "HTTP Header only 200";
inline constexpr char NoContent[] = "HTTP Header only 204";
inline constexpr char OkDuplicated[] = "HTTP Header only 200 (duplicated)";
inline constexpr char NoContentDuplicated[] = "HTTP Header only 204 (duplicated)";

}  // namespace HttpTemplate

/// The places of a request's parameters.
struct TRequestParameter {
    enum : size_t {
        Path,
        Transaction,
        Outlet,          ///< Followed by ":" and the source, if there is one.
        Body,            ///< Missing in HeaderOnly and NoPost.
        WantsNoContent,  ///< "1" or "0"; only for the two invoice functions.
    };
};

/// In the order in which they are tried.
std::vector<TIncomingTemplate> MakeRequestTemplates();
std::vector<TOutgoingTemplate> MakeResponseTemplates();

}  // namespace orvan
