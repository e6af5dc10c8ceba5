#include <cctype>

#include "tools/thumbnailer/thumbnail.h"

namespace thumbnailer {
namespace {

bool starts_with_nocase(const std::string& text, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) !=
                                    static_cast<unsigned char>(prefix[i])) {
            return false;
        }
    }
    return true;
}

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    const int lower = std::tolower(static_cast<unsigned char>(digit));
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// "scheme://": letters, digits, '+', '-' and '.' after a letter (the URI grammar's scheme).
bool has_other_scheme(const std::string& argument) {
    const size_t colon = argument.find("://");
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(argument[0]))) {
        return false;
    }
    for (size_t i = 1; i < colon; ++i) {
        const auto ch = static_cast<unsigned char>(argument[i]);
        if (!std::isalnum(ch) && ch != '+' && ch != '-' && ch != '.') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> local_path(const std::string& argument) {
    // "file:" followed by a slash is a URI; anything else is a path, unless it names another
    // scheme's resource, which no local open reaches.
    if (!starts_with_nocase(argument, "file:/")) {
        if (has_other_scheme(argument)) {
            return std::nullopt;
        }
        return argument;
    }
    std::string rest = argument.substr(5);
    if (rest.compare(0, 2, "//") == 0) {
        const size_t path_start = rest.find('/', 2);
        const std::string host =
            rest.substr(2, path_start == std::string::npos ? std::string::npos : path_start - 2);
        const bool local =
            host.empty() || (host.size() == 9 && starts_with_nocase(host, "localhost"));
        if (!local || path_start == std::string::npos) {
            return std::nullopt;
        }
        rest = rest.substr(path_start);
    }
    // The path ends where a query or a fragment begins.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        const int high = i + 2 < rest.size() ? hex_value(rest[i + 1]) : -1;
        const int low = i + 2 < rest.size() ? hex_value(rest[i + 2]) : -1;
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return std::nullopt;
        }
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

}  // namespace thumbnailer
