#include "tools/kelread/kelread.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "drawing/byte_order.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/watchdog.h"
#include "tools/kelread/bitmap_file.h"
#include "tools/kelread/json_output.h"

namespace kelread {
namespace {

using drawing::fixtures::Block;
using drawing::fixtures::Bytes;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::TempDirectory;

constexpr uint8_t kIndexAsStored = 0;
constexpr uint8_t kIndex1251 = 29;
constexpr uint8_t kIndex1252 = 30;

// The date line of an absent date (Julian day 0.0).
constexpr const char* kNoDate =
    R"({"year":51509,"month":2,"day":28,"hour":0,"minute":0,"second":0,"millisecond":0})";

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

std::string drain(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return text;
}

RunResult run_kelread(std::vector<std::string> args) {
    args.insert(args.begin(), "kelread");
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Files of the call's own: the Windows runtime's tmpfile() names its files in the drive's
    // root, where test programs running side by side take each other's names.
    const TempDirectory streams;
    std::FILE* out = std::fopen(streams.file("out").c_str(), "w+b");
    std::FILE* err = std::fopen(streams.file("err").c_str(), "w+b");
    if (!out || !err) {
        if (out)
            std::fclose(out);
        if (err)
            std::fclose(err);
        return {-1, "", "no temporary file"};
    }
    const int status = run(static_cast<int>(args.size()), argv.data(), out, err);
    return {status, drain(out), drain(err)};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        lines.push_back(text.substr(begin, end - begin));
    }
    EXPECT_EQ(begin, text.size()) << "output does not end with a line end";
    return lines;
}

std::string json_string(const std::string& utf8) {
    std::string out;
    append_json_string(out, utf8);
    return out;
}

// The value of `key` in a one-line object, up to the next top-level comma or the end.
std::string field(const std::string& line, const std::string& key) {
    const std::string quoted = "\"" + key + "\":";
    const size_t at = line.find(quoted);
    if (at == std::string::npos)
        return "<missing>";
    size_t pos = at + quoted.size();
    const size_t begin = pos;
    int depth = 0;
    bool in_string = false;
    for (; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (in_string) {
            if (c == '\\')
                ++pos;
            if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth-- == 0)
                break;
        } else if (c == ',' && depth == 0) {
            break;
        }
    }
    return line.substr(begin, pos - begin);
}

Bytes read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(KelreadTest, WholeObjectHasEveryKeyInOrder) {
    TempDirectory dir;
    const std::string path = dir.file("plan.kel");
    const Bytes dib = DibBuilder(3, -2, 8).colour(0x000000).colour(0xFFFFFF).fill(1).bytes();
    ASSERT_TRUE(DrawingBuilder()
                    .scan_start(4096)
                    .block_at(4096, Block()
                                        .title("Plan")
                                        .subject("")
                                        .author("Ann", kIndex1252)
                                        .comments("two\nlines")
                                        .keywords("k")
                                        .last_saved_by("Bob")
                                        .revision_number("7")
                                        .hyperlink_base("http://x/")
                                        .custom(0, "c0")
                                        .custom(9, "c9")
                                        .editing_time(1.5)
                                        .created(2451545.5)
                                        .last_updated(2451544.91568287)
                                        .end())
                    .preview(dib)
                    .write(path));

    const RunResult result = run_kelread({path});

    EXPECT_EQ(result.status, kExitOk);
    EXPECT_EQ(result.err, "");
    const std::string expected =
        "{\"path\":" + json_string(path) +
        R"(,"Title":"Plan","Subject":"","Author":"Ann","Comments":"two\nlines","Keywords":"k",)"
        R"("LastSavedBy":"Bob","RevisionNumber":"7","HyperlinkBase":"http://x/",)"
        R"("Custom":["c0",null,null,null,null,null,null,null,null,"c9"],"EditingTime":2160,)"
        R"("Created":{"year":2000,"month":1,"day":1,"hour":12,"minute":0,"second":0,)"
        R"("millisecond":0},"LastUpdated":{"year":1999,"month":12,"day":31,"hour":21,)"
        R"("minute":58,"second":34,"millisecond":999},)"
        R"("Preview":{"size":)" +
        std::to_string(dib.size()) + R"(,"width":3,"height":-2,"bitCount":8}})";
    EXPECT_EQ(lines_of(result.out), std::vector<std::string>{expected});
}

// The line of a file that cannot be read.
std::string empty_object(const std::string& path) {
    return "{\"path\":" + json_string(path) +
           R"(,"Title":null,"Subject":null,"Author":null,"Comments":null,"Keywords":null,)"
           R"("LastSavedBy":null,"RevisionNumber":null,"HyperlinkBase":null,)"
           R"("Custom":[null,null,null,null,null,null,null,null,null,null],"EditingTime":0,)"
           R"("Created":)" +
           std::string(kNoDate) + R"(,"LastUpdated":)" + kNoDate + R"(,"Preview":null})";
}

TEST(KelreadTest, UnopenableFilePrintsAnEmptyObjectAndSucceeds) {
    TempDirectory dir;
    const std::string path = dir.file("missing.kel");

    const RunResult result = run_kelread({path});

    EXPECT_EQ(result.status, kExitOk);
    EXPECT_EQ(lines_of(result.out), std::vector<std::string>{empty_object(path)});
}

#ifndef _WIN32
TEST(KelreadTest, FifosAndDevicesAreNotReadAndPrintAnEmptyObject) {
    // A FIFO that nobody writes would block the run for ever; /dev/zero would never end.
    TempDirectory dir;
    const std::string fifo = dir.file("drawing.kel");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const drawing::fixtures::Watchdog watchdog("kelread on a FIFO and /dev/zero");
    const RunResult result = run_kelread({fifo, "/dev/zero"});

    EXPECT_EQ(result.status, kExitOk);
    EXPECT_EQ(lines_of(result.out),
              (std::vector<std::string>{empty_object(fifo), empty_object("/dev/zero")}));
}
#endif

TEST(KelreadTest, OneLinePerFileInArgumentOrder) {
    TempDirectory dir;
    const std::string first = dir.file("a.kel");
    const std::string second = dir.file("b.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("A").end()).write(first));
    ASSERT_TRUE(DrawingBuilder().block(Block().title("B").end()).write(second));

    const RunResult result = run_kelread({first, dir.file("none.kel"), second});

    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(field(lines[0], "Title"), "\"A\"");
    EXPECT_EQ(field(lines[1], "Title"), "null");
    EXPECT_EQ(field(lines[2], "Title"), "\"B\"");
    EXPECT_EQ(result.status, kExitOk);
}

TEST(KelreadTest, TextsAreEscapedForJson) {
    struct Case {
        std::string stored;
        std::string json;
    };
    const Case cases[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\dir", R"("C:\\dir")"},
        {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
        {"\b\f", R"("\b\f")"},
        {"</script>", R"("</script>")"},
    };
    TempDirectory dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("escape.kel");
        ASSERT_TRUE(DrawingBuilder().block(Block().title(c.stored).end()).write(path));
        const auto lines = lines_of(run_kelread({path}).out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(field(lines[0], "Title"), c.json) << c.stored;
    }
}

// Texts stored as they are (index 0) are read in the code page the option names, on every
// system; the conversion by the reader itself shows natively, where --codepage sets the
// system's code page.
TEST(KelreadTest, TextsAreWidenedFromTheCodePage) {
    struct Case {
        const char* code_page;  // nullptr: the default
        uint8_t index;
        std::string stored;
        std::string utf8;
        bool native_only;
    };
    const Case cases[] = {
        {"1251", kIndexAsStored, "\xcf\xf0\xe8", "\xd0\x9f\xd1\x80\xd0\xb8", false},     // При
        {"1252", kIndexAsStored, "caf\xe9", "caf\xc3\xa9", false},                       // café
        {"932", kIndexAsStored, "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac", false},  // 日本
        {"1251", kIndexAsStored, "caf\xe9", "caf\xd0\xb9", false},                       // cafй
        {nullptr, kIndex1252, "caf\xe9", "caf\xc3\xa9", true},
        {"1251", kIndex1251, "\xcf\xf0\xe8", "\xd0\x9f\xd1\x80\xd0\xb8", true},
        // Cyrillic that the default 1252 lacks arrives as the default character.
        {nullptr, kIndex1251, "\xcf\xf0\xe8", "???", true},
    };
    TempDirectory dir;
    const std::string path = dir.file("code-page.kel");
    for (const Case& c : cases) {
#ifdef _WIN32
        if (c.native_only)
            continue;
#endif
        ASSERT_TRUE(DrawingBuilder().block(Block().title(c.stored, c.index).end()).write(path));
        std::vector<std::string> args;
        if (c.code_page)
            args = {"--codepage", c.code_page};
        args.push_back(path);
        const RunResult result = run_kelread(args);
        ASSERT_EQ(result.status, kExitOk) << result.err;
        const auto lines = lines_of(result.out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(field(lines[0], "Title"), json_string(c.utf8))
            << (c.code_page ? c.code_page : "default") << " index " << int(c.index);
    }
}

TEST(KelreadTest, PreviewFieldsComeFromACompleteInfoHeader) {
    struct Case {
        const char* name;
        Bytes block;
        std::string json;
    };
    Bytes core_header(12, 0);
    core_header[0] = 12;  // BITMAPCOREHEADER: not read
    Bytes forged_size = DibBuilder(1, 1, 24).bytes();
    forged_size[0] = 0xFF;  // biSize beyond the block
    const Case cases[] = {
        {"info header", DibBuilder(5, 4, 24).bytes(),
         R"({"size":)" + std::to_string(40 + 4 * 16) + R"(,"width":5,"height":4,"bitCount":24})"},
        {"short block", Bytes(39, 0x28),
         R"({"size":39,"width":null,"height":null,"bitCount":null})"},
        {"empty block", Bytes(), R"({"size":0,"width":null,"height":null,"bitCount":null})"},
        {"core header", core_header, R"({"size":12,"width":null,"height":null,"bitCount":null})"},
        {"forged header size", forged_size,
         R"({"size":44,"width":null,"height":null,"bitCount":null})"},
    };
    TempDirectory dir;
    const std::string path = dir.file("preview.kel");
    for (const Case& c : cases) {
        ASSERT_TRUE(DrawingBuilder().preview(c.block).write(path));
        const auto lines = lines_of(run_kelread({path}).out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(field(lines[0], "Preview"), c.json) << c.name;
    }
}

TEST(KelreadTest, PreviewDirGetsABitmapFileWithItsPixelOffset) {
    DibBuilder full_palette(2, 2, 8);
    for (uint32_t i = 0; i < 256; ++i)
        full_palette.colour(i * 0x010101u);
    full_palette.colours_used(0);
    struct Case {
        const char* name;
        Bytes block;
        uint32_t pixel_offset;  // from the start of the .bmp file
    };
    const Case cases[] = {
        {"8 bits, 2 colours used", DibBuilder(3, 2, 8).colour(0).colour(0xFFFFFF).bytes(),
         14 + 40 + 2 * 4},
        {"8 bits, full table", full_palette.bytes(), 14 + 40 + 256 * 4},
        {"1 bit, full table",
         DibBuilder(8, 1, 1).colour(0).colour(0xFFFFFF).colours_used(0).bytes(), 14 + 40 + 2 * 4},
        {"24 bits", DibBuilder(2, 2, 24).bytes(), 14 + 40},
        {"16 bits, bit fields", DibBuilder(4, 2, 16).compression(3).bytes(), 14 + 40 + 12},
        {"32 bits, optional table", DibBuilder(1, 1, 32).colour(0x123456).bytes(), 14 + 40 + 4},
    };
    TempDirectory dir;
    const std::string path = dir.file("pic.kel");
    for (const Case& c : cases) {
        ASSERT_TRUE(DrawingBuilder().preview(c.block).write(path));
        const RunResult result = run_kelread({"--preview-dir", dir.path().string(), path});
        EXPECT_EQ(result.status, kExitOk) << c.name << ": " << result.err;
        const Bytes bmp = read_all(dir.file("pic.kel.bmp"));
        ASSERT_EQ(bmp.size(), 14 + c.block.size()) << c.name;
        EXPECT_EQ(bmp[0], 'B');
        EXPECT_EQ(bmp[1], 'M');
        EXPECT_EQ(drawing::read_u32le(&bmp[2]), bmp.size()) << c.name;
        EXPECT_EQ(drawing::read_u32le(&bmp[6]), 0u) << c.name;
        EXPECT_EQ(drawing::read_u32le(&bmp[10]), c.pixel_offset) << c.name;
        EXPECT_EQ(Bytes(bmp.begin() + 14, bmp.end()), c.block) << c.name;
    }
}

TEST(KelreadTest, PreviewThatNoBitmapFileCanCarryIsReportedAndSkipped) {
    struct Case {
        const char* name;
        Bytes block;
    };
    // The header announces a full 256-colour table that the block does not hold.
    const Bytes short_palette = DibBuilder(2, 2, 8).colour(0).colours_used(0).bytes();
    const Case cases[] = {
        {"colour table past the block", short_palette},
        {"huge colour count", DibBuilder(1, 1, 24).colours_used(0xFFFFFFFFu).bytes()},
        {"short block", Bytes(20, 0)},
    };
    TempDirectory dir;
    const std::string path = dir.file("odd.kel");
    for (const Case& c : cases) {
        ASSERT_TRUE(DrawingBuilder().preview(c.block).write(path));
        const RunResult result = run_kelread({"--preview-dir", dir.path().string(), path});
        EXPECT_EQ(result.status, kExitOk) << c.name;
        EXPECT_NE(result.err.find("odd.kel"), std::string::npos) << c.name;
        EXPECT_EQ(lines_of(result.out).size(), 1u) << c.name;
        EXPECT_FALSE(std::ifstream(dir.file("odd.kel.bmp")).good()) << c.name;
    }
}

TEST(KelreadTest, UnwritablePreviewDirFailsTheRun) {
    TempDirectory dir;
    const std::string path = dir.file("pic.kel");
    ASSERT_TRUE(DrawingBuilder().preview(DibBuilder(1, 1, 24).bytes()).write(path));

    const RunResult result = run_kelread({"--preview-dir", dir.file("no-such-dir"), path});

    EXPECT_EQ(result.status, kExitPreviewNotWritten);
    EXPECT_EQ(lines_of(result.out).size(), 1u);
    EXPECT_NE(result.err.find("cannot write"), std::string::npos);
}

TEST(KelreadTest, BadCommandLinesGiveUsageAndExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--bogus", "a.kel"},
        {"-x", "a.kel"},
        {"--codepage"},
        {"--codepage", "a.kel"},
        {"--codepage", "0", "a.kel"},
        {"--codepage", "70000", "a.kel"},
        {"--codepage", "-1252", "a.kel"},
        {"--codepage", "12345", "a.kel"},  // no such code page
        {"--codepage=", "a.kel"},
        {"--preview-dir"},
        {"--preview-dir", "", "a.kel"},
        {"--codepage", "1252"},  // no file
    };
    for (const auto& args : cases) {
        const RunResult result = run_kelread(args);
        std::string shown;
        for (const auto& arg : args)
            shown += " [" + arg + "]";
        EXPECT_EQ(result.status, kExitUsage) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_NE(result.err.find("usage: kelread"), std::string::npos) << shown;
    }
}

TEST(KelreadTest, OptionsTakeBothFormsAndDoubleDashEndsThem) {
    TempDirectory dir;
    const std::string path = dir.file("dash.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("\xcf", kIndexAsStored).end()).write(path));

    const RunResult result = run_kelread({"--codepage=1251", path, "--", "--bogus"});

    ASSERT_EQ(result.status, kExitOk) << result.err;
    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[0], "Title"), json_string("\xd0\x9f"));
    EXPECT_EQ(field(lines[1], "path"), "\"--bogus\"");
    EXPECT_EQ(field(lines[1], "Title"), "null");
}

TEST(JsonOutputTest, NumbersReadBackExactly) {
    struct Case {
        double value;
        const char* json;
    };
    const Case cases[] = {
        {0.0, "0"},
        {2160.0, "2160"},
        {0.1, "0.1"},
        {-1440.0, "-1440"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e300, "1e+300"},
        {2160.5, "2160.5"},
        {-0.0, "-0"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_json_number(out, c.value);
        EXPECT_EQ(out, c.json);
    }
}

TEST(JsonOutputTest, MalformedUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::string utf8;
    };
    const std::string fffd = "\xef\xbf\xbd";
    const Case cases[] = {
        {"plain", "plain"},
        {"\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80", "\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80"},
        {"a\xff"
         "b",
         "a" + fffd + "b"},
        {"\xc3", fffd},                                   // cut at the end
        {"\xc0\xaf", fffd + fffd},                        // overlong
        {"\xed\xa0\x80", fffd + fffd + fffd},             // surrogate
        {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
        {"\xe6\x97x", fffd + fffd + "x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sanitize_utf8(c.bytes), c.utf8);
}

TEST(JsonOutputTest, TextOutsideTheBasicPlaneKeepsItsSurrogatePair) {
    // UTF-8 has four-byte characters on every system; they pass through UTF-16 as a pair.
    EXPECT_EQ(ansi_to_utf8("\xf0\x9f\x98\x80", 65001), "\xf0\x9f\x98\x80");
    EXPECT_EQ(ansi_to_utf8("", 1252), "");
}

}  // namespace
}  // namespace kelread
