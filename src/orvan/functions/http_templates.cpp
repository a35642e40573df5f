/*
 * Builds the lists of templates by which requests are recognised and answers are laid out. Both
 * come from Layout, which turns a row of terminators into the codes of a template. The number and
 * order of the parameters have to agree with what MakePacket writes and ComposeResponse reads in
 * the framing code.
 */
#include "orvan/functions/http_templates.h"

#include <initializer_list>

namespace orvan {
namespace {

using namespace PacketToken;

/// One parameter of any length before each of the tokens.
std::vector<int> Layout(TPacketTemplate::TDirection direction, std::initializer_list<int> terminators) {
    // An outgoing layout of a separator and an end becomes Start, Parameter, VariableLength,
    // Separator, Parameter, VariableLength, End, EndOfList. An incoming one has an additional 1
    // before each terminator.
    std::vector<int> codes{Start};
    for (const int terminator : terminators) {
        codes.insert(codes.end(), {TPacketTemplate::Parameter, TPacketTemplate::VariableLength});
        if (direction == TPacketTemplate::TDirection::Incoming)
            codes.push_back(1);  // the number of terminators
        codes.push_back(terminator);
    }
    codes.push_back(TPacketTemplate::EndOfList);
    return codes;
}

}  // namespace

std::vector<TIncomingTemplate> MakeRequestTemplates() {
    constexpr auto incoming = TPacketTemplate::TDirection::Incoming;
    const auto withBody = Layout(incoming, {Separator, Separator, Separator, End});
    const auto invoice = Layout(incoming, {Separator, Separator, Separator, Separator, End});
    // FindIncomingTemplate asks for the function's name first and only then takes the first fit.
    // An unknown function with a body therefore lands at WithBody, the first entry of its layout.
    return {
        {HttpTemplate::WithBody, withBody},
        {HttpTemplate::FindReservationByRoom, withBody},
        {HttpTemplate::FindReservationByName, withBody},
        {HttpTemplate::FindReservationByKey, withBody},
        {HttpTemplate::ValidateReservation, withBody},
        {HttpTemplate::CloseInvoice, invoice},
        {HttpTemplate::ReOpenInvoice, invoice},
        {HttpTemplate::SearchProfiles, withBody},
        {HttpTemplate::HeaderOnly, Layout(incoming, {Separator, Separator, End})},
        {HttpTemplate::NoPost, Layout(incoming, {AlternateSeparator, Separator, End})},
    };
}

std::vector<TOutgoingTemplate> MakeResponseTemplates() {
    constexpr auto outgoing = TPacketTemplate::TDirection::Outgoing;
    const auto headerOnly = Layout(outgoing, {Separator, Separator, End});
    return {
        {HttpTemplate::Ok, headerOnly},
        {HttpTemplate::NoContent, headerOnly},
        {HttpTemplate::OkDuplicated, headerOnly},
        {HttpTemplate::NoContentDuplicated, headerOnly},
        {HttpTemplate::WithBody, Layout(outgoing, {Separator, Separator, Separator, Separator, End})},
    };
}

}  // namespace orvan
