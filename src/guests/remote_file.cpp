#include "guests/remote_file.h"

#include <initializer_list>
#include <utility>

namespace orvan {
namespace {

constexpr std::string_view Root = "dc";
constexpr uint32_t NoFile = UINT32_MAX;

// Options of the connector.
constexpr std::string_view IgnoreCase = "8";
constexpr std::string_view WatchNamesAndWrites = "17";

using TField = std::pair<std::string_view, std::string_view>;

XXML Command(TFileCommand id, int32_t ref, std::initializer_list<TField> fields) {
    XXML document;
    document.AddInt(Root, "id", static_cast<int32_t>(id));
    document.AddInt(Root, "ref", ref);
    for (const auto& [name, value] : fields)
        document.Add(Root, name, value);
    return document;
}

}  // namespace

TRemoteFileReply TRemoteFileReply::Read(const XXML& document) {
    const auto field = [&](std::string_view name) { return document.Get(Root, name); };
    TRemoteFileReply reply{.Id = static_cast<TFileCommand>(ReadInt32(field("id")).value_or(0)),
                           .Ref = ReadInt32(field("ref")).value_or(0),
                           .Error = ReadInt32(field("err")).value_or(TRemoteError::Unreadable),
                           .ErrorText = field("err"),
                           .File = field("file"),
                           .Source = field("source"),
                           .Directory = field("dir"),
                           .ConnectorId = ReadNumberIfAny<uint32_t>(field("cid")).value_or(0),
                           .Size = ReadNumberIfAny<uint32_t>(field("st_size")).value_or(0),
                           .Length = ReadNumberIfAny<uint32_t>(field("length")).value_or(0),
                           .Remain = ReadNumberIfAny<int64_t>(field("remain")).value_or(0),
                           .Crc = ReadNumberIfAny<uint32_t>(field("crc")).value_or(0)};
    if (const xstring size = field("st_size"); !HoldsNoNumber(size))
        reply.SizeGiven = ReadWholeNumber<uint32_t>(size).has_value();
    if (const auto number = ReadNumberIfAny<uint32_t>(field("fileno")).value_or(0); number != 0 && number != NoFile)
        reply.FileNo = number;
    for (const TXmlNode* entry : document.FindAll("dc\\lst", "file")) {
        reply.Entries.push_back(
            {document.GetAttr(entry, "name"), ReadInt32(document.GetAttr(entry, "action")).value_or(0)});
    }
    return reply;
}

XXML TRemoteFileCommands::OpenForWriting(std::string_view path) const {
    return Command(TFileCommand::Open, Ref, {{"file", path}, {"mode", "wb"}});
}

XXML TRemoteFileCommands::OpenForReading(std::string_view path) const {
    return Command(TFileCommand::Open, Ref, {{"flg", "st_size"}, {"mode", "rb"}, {"file", path}, {"crc", "1"}});
}

XXML TRemoteFileCommands::OpenToMeasure(std::string_view path) const {
    return Command(TFileCommand::Open, Ref, {{"flg", "st_size"}, {"mode", "rb"}, {"file", path}});
}

XXML TRemoteFileCommands::Read(uint32_t fileNo, uint64_t length) const {
    return Command(TFileCommand::Read, Ref, {{"fileno", xstring(fileNo)}, {"length", xstring(length)}});
}

XXML TRemoteFileCommands::Close(uint32_t fileNo) const {
    return Command(TFileCommand::Close, Ref, {{"fileno", xstring(fileNo)}});
}

XXML TRemoteFileCommands::Delete(uint32_t fileNo) const {
    return Command(TFileCommand::Delete, Ref, {{"fileno", xstring(fileNo)}});
}

XXML TRemoteFileCommands::Publish(std::string_view source, std::string_view target) const {
    return Command(TFileCommand::Move, Ref, {{"source", source}, {"target", target}, {"override", "1"}, {"move", "1"}});
}

XXML TRemoteFileCommands::Claim(std::string_view source, std::string_view target, bool replace) const {
    XXML command = Command(TFileCommand::Move, Ref, {{"move", "1"}, {"source", source}, {"target", target}});
    if (replace)
        command.Add(Root, "override", "1");
    return command;
}

XXML TRemoteFileCommands::List(std::string_view directory, std::string_view pattern) const {
    return Command(TFileCommand::List, Ref, {{"regex", pattern}, {"regopt", IgnoreCase}, {"dir", directory}});
}

XXML TRemoteFileCommands::Monitor(std::string_view directory, std::string_view pattern) const {
    return Command(TFileCommand::Monitor, Ref,
                   {{"flg", WatchNamesAndWrites}, {"dir", directory}, {"regex", pattern}, {"regopt", IgnoreCase}});
}

}  // namespace orvan
