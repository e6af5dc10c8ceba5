// The drawings one kelread run reads, in the order their lines come out: the command line's
// arguments (a folder gives its files, and with -r those below it too; wildcards expanded on
// Windows), then the list of --files-from (whose folders are walked with -r only). Produced one at
// a time, so that a long list or a deep folder starts showing lines at once.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kelread {

#ifndef _WIN32
// A walked folder, kept open while files found in it wait to be read, so that each is opened
// by its name in the folder instead of by its whole path. Closed with the last of them.
class OpenFolder {
  public:
    explicit OpenFolder(int fd) : fd_(fd) {}
    ~OpenFolder();
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};
#endif

struct Input {
    std::string path;      // UTF-8 on Windows, the file system's bytes elsewhere
    std::string relative;  // its path below the argument it came from, '/' between the parts
    bool from_stdin = false;
    std::string error;   // set when the input is known to be unreadable before it is opened
    std::string reason;  // the system's reason for `error`, when it gave one
#ifndef _WIN32
    // A file found in a walked folder: the folder, and whether its listing gave the name (the
    // end of `path` from name_start on) as a regular file.
    std::shared_ptr<const OpenFolder> folder;
    size_t name_start = 0;
    bool regular = false;
#endif
};

struct InputOptions {
    std::vector<std::string> arguments;
    bool recursive = false;
    // Lower-case, without the dot; a walked folder's file is taken when its name ends in one.
    std::vector<std::string> extensions;
};

// Reads the names of a --files-from list: split on NUL when the list's first separator is a
// NUL, on line ends otherwise (a CR before the LF goes too); empty names are skipped. The list
// is read through its descriptor, each read taking what has arrived: a list that a slow walk
// writes into a pipe has its first drawings read while the walk goes on, and a fast one comes
// in large reads.
class ListReader {
  public:
    explicit ListReader(std::FILE* list) : list_(list) {}
    bool next(std::string& name);
    // Whether next() would answer without waiting for the list.
    bool ready() const;

  private:
    std::FILE* list_;
    std::string buffer_;
    size_t pos_ = 0;
    char separator_ = '\n';
    bool separator_known_ = false;  // decided by the first separator in the list
    bool ended_ = false;
};

class InputQueue {
  public:
    InputQueue(InputOptions options, std::FILE* list);
    ~InputQueue();
    InputQueue(const InputQueue&) = delete;
    InputQueue& operator=(const InputQueue&) = delete;

    // The next input; false when there are no more.
    bool next(Input& input);
    // Whether next() would answer without waiting for a list that is still coming in.
    bool ready() const;

  private:
    struct Folder;
    // Lists the folder's entries into `folder`; the error when it cannot be read, and the
    // system's reason in `reason`.
    static std::string read_folder(const std::string& path, Folder& folder, std::string& reason);
    // `listed`: the name comes from the list, where a folder is walked only with -r.
    bool take_argument(const std::string& argument, bool listed, Input& input);
    bool next_from_folders(Input& input);
    bool wanted(const std::string& name) const;

    InputOptions options_;
    size_t next_argument_ = 0;
    std::vector<std::string> pending_;  // wildcard matches not yet taken
    std::unique_ptr<ListReader> list_;
    std::vector<std::unique_ptr<Folder>> folders_;
};

// A path given as UTF-8, as the file system takes it (UTF-16 on Windows).
std::filesystem::path fs_path(const std::string& path);

// True for a path that names a folder (symbolic links followed).
bool is_folder(const std::string& path);

// The file name of a path: what follows its last separator.
std::string file_name_of(const std::string& path);

}  // namespace kelread
