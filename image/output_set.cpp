/*
 * Writes a set of files into one folder in two phases, so that the folder's real names change only
 * by renames. stage() puts the bytes into a hidden temporary file beside its target, and commit()
 * moves the old targets aside, renames the staged files into place and then drops the backups. The
 * entries carry the state between these steps: a non-empty staged or backup path means that file
 * is still on disk under its temporary name, and the undo and the destructor act on just that.
 */
#include "output_set.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace output_set {
namespace {

namespace fs = std::filesystem;

constexpr mode_t new_file_mode = 0666;  // less the umask, as any new file

std::string reason(int error) { return std::strerror(error); }

// Creates `dir/.NAME.ROLE-PID-N`, a name no other file had, and returns its
// descriptor and path.
int create_unique(const fs::path& dir, const std::string& name, const char* role, fs::path& path) {
    // O_EXCL makes open fail on a name that exists, and EEXIST moves on to the next n. For
    // loader.bin staged by process 4242 the names run .loader.bin.staging-4242-0, then -1.
    for (unsigned n = 0;; ++n) {
        path = dir / ("." + name + "." + role + "-" + std::to_string(getpid()) + "-" + std::to_string(n));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode);
        if (fd >= 0) return fd;
        const int error = errno;
        if (error != EEXIST) throw std::runtime_error("cannot create a file in " + dir.string() + ": " + reason(error));
    }
}

void write_all(int fd, const fs::path& path, std::span<const std::uint8_t> bytes) {
    // write may take fewer bytes than asked: of 100 bytes with 60 written, the next round offers
    // the last 40. Empty contents skip the loop and leave an empty file.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A return of 0 sets no errno, so EIO stands in for it.
            const int error = written < 0 ? errno : EIO;
            throw std::runtime_error("cannot write " + path.string() + ": " + reason(error));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

}  // namespace

OutputSet::OutputSet(fs::path dir, std::vector<std::string> names) : dir_(std::move(dir)) {
    for (std::string& name : names) entries_.push_back(Entry{std::move(name), {}, {}, false});
}

OutputSet::~OutputSet() {
    std::error_code ec;
    for (const Entry& e : entries_)
        if (!e.staged.empty()) fs::remove(e.staged, ec);
}

void OutputSet::check_targets() const {
    for (const Entry& e : entries_) {
        const fs::path target = dir_ / e.name;
        std::error_code ec;
        // Looks at the link itself, so a symbolic link is refused even when it points to a regular
        // file.
        const fs::file_status status = fs::symlink_status(target, ec);
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw std::runtime_error("cannot look at " + target.string() + ": " + ec.message());
        if (fs::exists(status) && !fs::is_regular_file(status))
            throw std::runtime_error(target.string() + " is there but is not a regular file; join-image replaces "
                                     "only regular files: move it away first");
    }
}

fs::path OutputSet::stage(const std::string& name, std::span<const std::uint8_t> bytes) {
    for (Entry& e : entries_) {
        if (e.name != name) continue;
        if (!e.staged.empty()) fs::remove(e.staged);
        e.staged.clear();
        fs::path path;
        const int fd = create_unique(dir_, name, "staging", path);
        // Recorded before the first byte is written, so that the destructor removes a half-written
        // file if the write throws.
        e.staged = path;
        try {
            write_all(fd, path, bytes);
        } catch (...) {
            ::close(fd);
            throw;
        }
        // close can still report a failed write, so its result counts as part of writing.
        if (::close(fd) != 0) {
            const int error = errno;
            throw std::runtime_error("cannot write " + path.string() + ": " + reason(error));
        }
        return path;
    }
    throw std::logic_error("no output named " + name);
}

void OutputSet::commit() {
    for (const Entry& e : entries_)
        if (e.staged.empty()) throw std::logic_error("output " + e.name + " was never staged");
    // Runs before the first rename, so a refusal here leaves every target untouched.
    check_targets();

    std::string failure;
    try {
        move_targets_aside();
        for (Entry& e : entries_) {
            const fs::path target = dir_ / e.name;
            if (::rename(e.staged.c_str(), target.c_str()) != 0) {
                const int error = errno;
                throw std::runtime_error("cannot rename " + e.staged.string() + " to " + target.string() + ": " +
                                         reason(error));
            }
            // From here the file bears its real name: the destructor must no longer remove it, and
            // roll_back must.
            e.staged.clear();
            e.placed = true;
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!failure.empty()) {
        roll_back();
        // A backup path still set after roll_back means the rename back failed, so the message
        // tells where the old file is.
        for (const Entry& e : entries_)
            if (!e.backup.empty()) failure += "; the earlier " + e.name + " is kept as " + e.backup.string();
        throw std::runtime_error(failure);
    }

    // The new set is in place by now, so a backup that cannot be removed is no failure.
    std::error_code ec;
    for (Entry& e : entries_) {
        if (!e.backup.empty()) fs::remove(e.backup, ec);
        e.backup.clear();
        e.placed = false;
    }
}

void OutputSet::move_targets_aside() {
    for (Entry& e : entries_) {
        const fs::path target = dir_ / e.name;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(target, ec))) continue;
        // The placeholder reserves a name no other file has; the rename
        // replaces it.
        fs::path backup;
        ::close(create_unique(dir_, e.name, "backup", backup));
        if (::rename(target.c_str(), backup.c_str()) != 0) {
            const int error = errno;
            fs::remove(backup, ec);
            throw std::runtime_error("cannot move " + target.string() + " aside: " + reason(error));
        }
        // Set only after the rename: earlier, roll_back would rename the empty placeholder over
        // the old target.
        e.backup = backup;
    }
}

void OutputSet::roll_back() noexcept {
    std::error_code ec;
    for (Entry& e : entries_) {
        const fs::path target = dir_ / e.name;
        if (e.placed) {
            fs::remove(target, ec);
            e.placed = false;
        }
        // A target that did not exist before has no backup and ends up absent again.
        if (!e.backup.empty() && ::rename(e.backup.c_str(), target.c_str()) == 0) e.backup.clear();
    }
}

}  // namespace output_set
