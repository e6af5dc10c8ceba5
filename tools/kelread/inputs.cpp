#include "tools/kelread/inputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/kelread/text.h"

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace kelread {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

bool is_separator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

#ifdef _WIN32
std::string name_of(const fs::path& path) {
    return utf8_of(path.filename().c_str());
}
#endif

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty() || is_separator(folder.back())) {
        return folder + name;
    }
    return folder + kSeparator + name;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

#ifdef _WIN32
bool has_wildcard(const std::string& argument) {
    return argument.find_first_of("*?") != std::string::npos;
}

// The names that FindFirstFileW matches with the pattern's last part, as the folder part was
// written; a folder among them is read as a folder named on the command line is.
std::vector<std::string> expand_wildcard(const std::string& pattern) {
    size_t cut = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (is_separator(pattern[i])) {
            cut = i + 1;
        }
    }
    const std::string folder = pattern.substr(0, cut);
    std::vector<std::string> matches;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide_of(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return matches;
    }
    do {
        const std::string name = utf8_of(found.cFileName);
        if (name == "." || name == "..") {
            continue;
        }
        matches.push_back(folder + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    std::sort(matches.begin(), matches.end());
    return matches;
}
#endif

Input input_of(std::string path, std::string relative, bool from_stdin, std::string error,
               std::string reason = std::string()) {
    Input input;
    input.path = std::move(path);
    input.relative = std::move(relative);
    input.from_stdin = from_stdin;
    input.error = std::move(error);
    input.reason = std::move(reason);
    return input;
}

struct Entry {
    std::string name;
    bool folder = false;   // links not followed
    bool regular = false;  // known from the listing, links not followed
    bool operator<(const Entry& other) const { return name < other.name; }
};

}  // namespace

struct InputQueue::Folder {
    std::string path;      // as shown
    std::string relative;  // below the argument
    std::vector<Entry> entries;
    size_t next = 0;
    bool walk_below = false;  // -r: its folders are walked too
#ifndef _WIN32
    std::shared_ptr<const OpenFolder> open;
#endif
};

// The folder's entries, sorted by name, so that a run's order does not depend on the file
// system's. Links to folders are not walked: a link back up would never end. Empty, with the
// reason, when the folder cannot be read.
std::string InputQueue::read_folder(const std::string& path, Folder& folder, std::string& reason) {
    std::vector<Entry>& entries = folder.entries;
#ifdef _WIN32
    std::error_code error;
    fs::directory_iterator it(fs_path(path), error);
    if (error) {
        reason = error.message();
        return error == std::errc::permission_denied ? "permission denied"
                                                     : "cannot read the folder";
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) {
            reason = error.message();
            return "cannot read the folder";
        }
        std::error_code type_error;
        const bool is_folder = it->symlink_status(type_error).type() == fs::file_type::directory;
        entries.push_back({name_of(it->path()), is_folder, false});
    }
#else
    // readdir's entry type tells a folder from a file without a stat of each name, which
    // std::filesystem's symlink_status makes; the name is stat'ed only where the file system
    // leaves the type unknown. The listing's own descriptor is kept for the opens of its files.
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        reason = errno_reason(errno);
        return errno == EACCES ? "permission denied" : "cannot read the folder";
    }
    const int fd = ::dirfd(dir);
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            const int error = errno;
            if (error != 0) {
                ::closedir(dir);
                reason = errno_reason(error);
                return "cannot read the folder";
            }
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
            continue;
        }
        bool is_folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            is_folder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back({name, is_folder, entry->d_type == DT_REG});
    }
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    ::closedir(dir);
    if (kept >= 0) {
        folder.open = std::make_shared<const OpenFolder>(kept);
    }
#endif
    std::sort(entries.begin(), entries.end());
    return std::string();
}

bool ListReader::next(std::string& name) {
    for (;;) {
        if (!separator_known_) {
            const size_t nul = buffer_.find('\0', pos_);
            const size_t line = buffer_.find('\n', pos_);
            if (nul != std::string::npos || line != std::string::npos) {
                separator_ = nul < line ? '\0' : '\n';
                separator_known_ = true;
            }
        }
        size_t end = std::string::npos;
        if (separator_known_) {
            end = buffer_.find(separator_, pos_);
        }
        if (end == std::string::npos && !ended_) {
            // One read of the descriptor returns what a pipe holds, where a read of the stream
            // would wait for its buffer to fill.
            char chunk[65536];
            buffer_.erase(0, pos_);
            pos_ = 0;
#ifdef _WIN32
            const int got = _read(_fileno(list_), chunk, sizeof chunk);
#else
            ssize_t got;
            do {
                got = ::read(fileno(list_), chunk, sizeof chunk);
            } while (got < 0 && errno == EINTR);
#endif
            if (got <= 0) {
                ended_ = true;
            } else {
                buffer_.append(chunk, static_cast<size_t>(got));
            }
            continue;
        }
        if (end == std::string::npos) {
            end = buffer_.size();
        }
        if (pos_ >= buffer_.size() && ended_) {
            return false;
        }
        name.assign(buffer_, pos_, end - pos_);
        pos_ = end + 1;
        if (separator_ == '\n' && !name.empty() && name.back() == '\r') {
            name.pop_back();
        }
        if (!name.empty()) {
            return true;
        }
    }
}

bool ListReader::ready() const {
    return ended_ || (separator_known_ && buffer_.find(separator_, pos_) != std::string::npos);
}

InputQueue::InputQueue(InputOptions options, std::FILE* list) : options_(std::move(options)) {
    if (list) {
        list_ = std::make_unique<ListReader>(list);
    }
}

InputQueue::~InputQueue() = default;

bool InputQueue::wanted(const std::string& name) const {
    for (const std::string& extension : options_.extensions) {
        if (name.size() <= extension.size() + 1) {
            continue;
        }
        const size_t dot = name.size() - extension.size() - 1;
        if (name[dot] != '.') {
            continue;
        }
        bool same = true;
        for (size_t i = 0; i < extension.size() && same; ++i) {
            same = ascii_lower(name[dot + 1 + i]) == extension[i];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

#ifndef _WIN32
OpenFolder::~OpenFolder() {
    ::close(fd_);
}
#endif

bool InputQueue::next_from_folders(Input& input) {
    while (!folders_.empty()) {
        Folder& folder = *folders_.back();
        if (folder.next == folder.entries.size()) {
            folders_.pop_back();
            continue;
        }
        const Entry& entry = folder.entries[folder.next++];
        const std::string& name = entry.name;
        std::string path = joined(folder.path, name);
        std::string relative = folder.relative.empty() ? name : folder.relative + "/" + name;
        if (entry.folder) {
            if (!folder.walk_below) {
                continue;
            }
            auto child = std::make_unique<Folder>();
            child->path = path;
            child->relative = relative;
            child->walk_below = true;
            std::string reason;
            const std::string error = read_folder(path, *child, reason);
            if (!error.empty()) {
                input = input_of(path, relative, false, error, reason);
                return true;
            }
            folders_.push_back(std::move(child));
            continue;
        }
        if (wanted(name)) {
            input = input_of(std::move(path), std::move(relative), false, "");
#ifndef _WIN32
            if (folder.open) {
                input.folder = folder.open;
                input.name_start = input.path.size() - name.size();
                input.regular = entry.regular;
            }
#endif
            return true;
        }
    }
    return false;
}

bool InputQueue::take_argument(const std::string& argument, bool listed, Input& input) {
    if (argument == "-") {
        input = input_of("-", "stdin", true, "");
        return true;
    }
    // A list's folder stays an error without -r: a list made by a walk names the folder's files
    // as well, which would then be read twice.
    if ((options_.recursive || !listed) && is_folder(argument)) {
        auto root = std::make_unique<Folder>();
        root->path = argument;
        root->walk_below = options_.recursive;
        std::string reason;
        const std::string error = read_folder(argument, *root, reason);
        if (!error.empty()) {
            input = input_of(argument, file_name_of(argument), false, error, reason);
            return true;
        }
        folders_.push_back(std::move(root));
        return next_from_folders(input);
    }
    input = input_of(argument, file_name_of(argument), false, "");
    return true;
}

bool InputQueue::next(Input& input) {
    for (;;) {
        if (next_from_folders(input)) {
            return true;
        }
        if (!pending_.empty()) {
            const std::string match = pending_.front();
            pending_.erase(pending_.begin());
            if (take_argument(match, false, input)) {
                return true;
            }
            continue;
        }
        if (next_argument_ < options_.arguments.size()) {
            const std::string& argument = options_.arguments[next_argument_++];
#ifdef _WIN32
            if (has_wildcard(argument)) {
                pending_ = expand_wildcard(argument);
                if (pending_.empty()) {
                    input = input_of(argument, file_name_of(argument), false, "not found");
                    return true;
                }
                continue;
            }
#endif
            if (take_argument(argument, false, input)) {
                return true;
            }
            continue;
        }
        std::string listed;
        if (list_ && list_->next(listed)) {
            if (take_argument(listed, true, input)) {
                return true;
            }
            continue;
        }
        return false;
    }
}

bool InputQueue::ready() const {
    return !folders_.empty() || !pending_.empty() || next_argument_ < options_.arguments.size() ||
           !list_ || list_->ready();
}

fs::path fs_path(const std::string& path) {
#ifdef _WIN32
    return fs::path(wide_of(path));
#else
    return fs::path(path);
#endif
}

bool is_folder(const std::string& path) {
    std::error_code error;
    return fs::is_directory(fs_path(path), error);
}

std::string file_name_of(const std::string& path) {
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (is_separator(path[i])) {
            cut = i + 1;
        }
    }
    return path.substr(cut);
}

}  // namespace kelread
