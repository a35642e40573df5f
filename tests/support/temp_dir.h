#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

namespace orvan::test {

/// A fresh directory that goes away with the object.
class TTempDir {
public:
    TTempDir() : Root((std::filesystem::temp_directory_path() / "orvan-test-XXXXXX").string()) {
        if (!mkdtemp(Root.data()))
            throw std::runtime_error("cannot create " + Root);
        Root += '/';
    }

    ~TTempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(Root, ignored);
    }

    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    /// The path of a file inside; without a name, the directory with its closing "/".
    std::string Path(const std::string& name = {}) const { return Root + name; }

    /// The bytes of a file inside; empty when it is missing.
    std::string Read(const std::string& name) const {
        std::ifstream file(Path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    /// Writes a file, with the directories above it, and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }

    /// The names of the entries at the top, hidden ones too.
    std::set<std::string> Names() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Root))
            names.insert(entry.path().filename());
        return names;
    }

    /// Runs a shell command inside; true when it succeeds.
    bool Run(const std::string& command) const { return std::system(("cd '" + Root + "' && " + command).c_str()) == 0; }

private:
    std::string Root;
};

}  // namespace orvan::test
