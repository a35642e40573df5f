#pragma once

#include <string>

#include "platform/file.h"

namespace orvan {

/// A hidden directory for work in progress. It is removed with the object unless it was committed.
class TStagedDirectory {
public:
    /// `parent` ends with "/". When the directory cannot be created, nothing can be written into it.
    explicit TStagedDirectory(const std::string& parent);
    ~TStagedDirectory();

    /// Ends with "/".
    std::string GetPath() const { return Place.GetPath() + '/'; }

    /// Gives the directory its final path, which has no closing "/", in a way that survives a power cut.
    bool Commit(const std::string& target);

private:
    const platform::TStagedFile Place;
};

/// Removes the staged files and directories that a killed process has left. Only before this process stages any.
void RemoveAbandonedStaging(const std::string& directory, bool recursive);

}  // namespace orvan
