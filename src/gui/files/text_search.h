#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Searches of a content that arrives in pieces of any size. Letter case counts.

namespace orvan {

/// Finds the lines that hold a text.
class TLineSearch {
public:
    /// Lines count from 1, and come without their line end.
    using THit = std::function<void(uint64_t number, std::string_view line)>;

    TLineSearch(std::string text, THit hit) : Text(std::move(text)), Hit(std::move(hit)) {}

    void Feed(std::string_view piece);
    /// Takes a last line that has no line end.
    void Finish();

private:
    void EndLine();

    const std::string Text;
    const THit Hit;
    std::string Line;  // as far as it has arrived
    uint64_t Number = 0;
};

/// Finds the byte offsets of a text, which is not empty. Hits do not overlap.
class TOffsetSearch {
public:
    using THit = std::function<void(uint64_t offset)>;

    TOffsetSearch(std::string text, THit hit) : Text(std::move(text)), Hit(std::move(hit)) {}

    void Feed(std::string_view piece);

private:
    const std::string Text;
    const THit Hit;
    std::string Window;  // between pieces, the bytes at which a hit may still begin
    uint64_t WindowOffset = 0;
};

}  // namespace orvan
