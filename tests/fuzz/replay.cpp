// Stands in for libFuzzer: runs the target once on each file named.

#include <fstream>
#include <iostream>
#include <iterator>
#include <span>

#include "fuzz/fuzz.h"

int main(int argc, char** argv) {
    using namespace orvan::fuzz;
    Require(argc > 1, "there are files to replay");
    for (const char* path : std::span(argv + 1, argv + argc)) {
        std::cout << path << std::endl;
        std::ifstream file(path, std::ios::binary);
        Require(file.is_open(), "the file can be read");
        // Unlike a string, it has no closing zero byte that would hide a read past the end.
        std::vector<char> bytes(std::istreambuf_iterator<char>(file), {});
        bytes.shrink_to_fit();
        Examine({bytes.data(), bytes.size()});
    }
}
