// The previews that --preview-dir asks for, written as PNG or as the bitmap stored.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "drawing/drawing.h"

namespace kelread {

// fopen of a path given as UTF-8.
std::FILE* open_file(const std::string& path, const char* mode);

// Writes previews into one folder, never twice under one name in a run.
class PreviewWriter {
  public:
    PreviewWriter(std::string dir, bool png) : dir_(std::move(dir)), png_(png) {}

    // The file's path as shown, or none with `problem` set.
    std::optional<std::string> write(const std::string& relative,
                                     const drawing::PreviewBitmap& preview, std::string& problem);

  private:
#ifdef _WIN32
    static constexpr char kSeparator = '\\';
#else
    static constexpr char kSeparator = '/';
#endif

    // "a/plan.kel.png", or "a/plan.kel.2.png" when this run already wrote the first; names are
    // compared without case, so that a folder that ignores case keeps them apart too.
    std::string claim(const std::string& relative);

    std::string dir_;
    bool png_;
    std::mutex mutex_;
    std::set<std::string> taken_;
};

}  // namespace kelread
