// Output files that belong together (the raw image, its ELF wrapper, the
// link): written into one folder as a set, so that a failed run leaves
// every earlier output byte for byte as it was. Host code only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace output_set {

class OutputSet {
public:
    // The folder must exist; `names` are the files of the set in it.
    OutputSet(std::filesystem::path dir, std::vector<std::string> names);
    // Removes whatever commit() did not put in place: staged files, and on a
    // failed commit, backups once they are back under their own names.
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Throws std::runtime_error unless every target is absent or a regular
    // file (so that a rename can replace it).
    void check_targets() const;
    // Writes the contents of `name` (one of the set) to a staging file of a
    // unique name in the folder, on the same file system as its target, and
    // returns that file's path.
    std::filesystem::path stage(const std::string& name, std::span<const std::uint8_t> bytes);
    // Puts every staged file in place of its target, or none: each existing
    // target is first moved aside to a unique backup name; if any rename
    // fails, the new files go and the backups return. Throws
    // std::runtime_error (after the undo) when the set could not be put in
    // place. Every name of the set must have been staged.
    void commit();

private:
    struct Entry {
        std::string name;
        std::filesystem::path staged;  // empty until stage()
        std::filesystem::path backup;  // empty unless the old target is aside
        bool placed = false;           // the staged file is now the target
    };
    void move_targets_aside();
    void roll_back() noexcept;

    std::filesystem::path dir_;
    std::vector<Entry> entries_;
};

}  // namespace output_set
