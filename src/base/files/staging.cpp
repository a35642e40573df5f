/*
 * Stages whole directories by using the path of a TStagedFile for a directory, and clears away
 * staged entries left behind.
 */
#include "base/files/staging.h"

#include "base/files/files.h"
#include "base/files/listing.h"

namespace orvan {

TStagedDirectory::TStagedDirectory(const std::string& parent) : Place(parent) {
    CreateDirectory(GetPath());
}

TStagedDirectory::~TStagedDirectory() {
    RemoveDirectoryTree(GetPath());
}

bool TStagedDirectory::Commit(const std::string& target) {
    // The destructor later finds no directory at the old path. If only the sync fails, this
    // returns false with the target already in place.
    return platform::MoveFile(Place.GetPath(), target, true) && platform::SyncDirectoryOf(target);
}

void RemoveAbandonedStaging(const std::string& directory, bool recursive) {
    for (const TFileEntry& entry : ListDirectory(directory, recursive).value_or(std::vector<TFileEntry>())) {
        if (platform::TStagedFile::IsAbandoned(entry.Name) && !platform::RemoveFile(entry.GetPath()))
            RemoveDirectoryTree(entry.GetPath());
    }
}

}  // namespace orvan
