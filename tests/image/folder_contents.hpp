// What a folder holds, to compare it before and after a run: each entry's
// name with a file's bytes, or "<directory>".
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "scratch_dir.hpp"

namespace image_tests {

using Folder = std::map<std::string, std::vector<std::uint8_t>>;

inline Folder contents(const std::filesystem::path& dir) {
    static const std::string directory = "<directory>";
    Folder folder;
    if (!std::filesystem::exists(dir)) return folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        folder[entry.path().filename().string()] =
            entry.is_directory() ? std::vector<std::uint8_t>(directory.begin(), directory.end())
                                 : test_support::read_file(entry.path());
    return folder;
}

inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : contents(dir)) names.push_back(entry.first);
    return names;
}

}  // namespace image_tests
