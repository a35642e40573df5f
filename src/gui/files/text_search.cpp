#include "gui/files/text_search.h"

#include <algorithm>

namespace orvan {

void TLineSearch::Feed(std::string_view piece) {
    for (size_t end; (end = piece.find('\n')) != piece.npos; piece.remove_prefix(end + 1)) {
        Line += piece.substr(0, end);
        EndLine();
    }
    Line += piece;
}

void TLineSearch::Finish() {
    if (!Line.empty())
        EndLine();
}

void TLineSearch::EndLine() {
    ++Number;
    if (Line.ends_with('\r'))
        Line.pop_back();
    if (Line.find(Text) != Line.npos)
        Hit(Number, Line);
    Line.clear();
}

void TOffsetSearch::Feed(std::string_view piece) {
    Window += piece;
    size_t done = 0;
    for (size_t found; (found = Window.find(Text, done)) != Window.npos; done = found + Text.size())
        Hit(WindowOffset + found);
    if (Window.size() >= Text.size())
        done = std::max(done, Window.size() - Text.size() + 1);
    Window.erase(0, done);
    WindowOffset += done;
}

}  // namespace orvan
