// make_script_seeds DIR SCRIPT...: writes the seed corpus of the registration-script parser into
// DIR: each of the modules' scripts as it is, as UTF-16LE after a byte-order mark, and padded with
// NULs as resource data may be, and a few scripts with the constructs the modules do not use.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

bool write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string utf16le(const std::string& text) {
    std::string bytes = "\xFF\xFE";
    for (const char c : text) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::string nested(int depth) {
    std::string text = "HKCR {";
    for (int i = 0; i < depth; ++i) {
        text += " k" + std::to_string(i) + " {";
    }
    text += " val v = s 'deep' leaf";
    for (int i = 0; i < depth; ++i) {
        text += " }";
    }
    return text + " }";
}

const char* const kHandwritten[][2] = {
    {"quotes", "HKCR { 'It''s' = s 'a ''quoted'' %MODULE%' { val 'Named Value' = s '' } }"},
    {"flags", "hkcr { noremove CLSID { forceremove X = s '%%' } } HKCR { Y }"},
    {"percent", "HKCR { A = s '%QUOTED%, 106' { B = s '100%%' } }"},
    {"quoted-keywords", "HKCR { 'val' { val 'NoRemove' = s 's' } 'ForceRemove' = s 'HKCR' }"},
    {"machine", "HKLM { NoRemove SOFTWARE { K = s 'x' { val D = d 1 val H = d '0xFFFFFFFF' } } }"},
    {"machine-only",
     "MachineOnly HKCR { A } HKLM { SOFTWARE { MachineOnly NoRemove K { val V = s 'x' } } }"},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_script_seeds DIR SCRIPT...\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    bool ok = !error;
    for (int i = 2; i < argc && ok; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        const std::string stem = std::filesystem::path(argv[i]).stem().string();
        ok = in.good() || in.eof();
        ok = ok && write(dir / stem, text) && write(dir / (stem + "-utf16"), utf16le(text)) &&
             write(dir / (stem + "-padded"), text + std::string(7, '\0'));
    }
    for (const auto& seed : kHandwritten) {
        ok = ok && write(dir / seed[0], seed[1]);
    }
    ok = ok && write(dir / "nested-32", nested(31)) && write(dir / "nested-33", nested(32));
    if (!ok) {
        std::fprintf(stderr, "make_script_seeds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
