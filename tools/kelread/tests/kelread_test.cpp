#include "tools/kelread/kelread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>
#endif

#include "drawing/byte_order.h"
#include "drawing/dates.h"
#include "drawing/field_catalogue.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/watchdog.h"
#include "tools/kelread/bitmap_file.h"
#include "tools/kelread/picture.h"
#include "tools/kelread/record.h"
#include "tools/kelread/text.h"

namespace kelread {
namespace {

using drawing::fixtures::Block;
using drawing::fixtures::Bytes;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::TempDirectory;
using Json = nlohmann::ordered_json;

constexpr uint8_t kIndexAsStored = 0;
constexpr uint8_t kIndex1251 = 29;
constexpr uint8_t kIndex1252 = 30;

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
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
    }
    std::fclose(file);
    return text;
}

// Runs kelread with `args` on the streams given.
int run_on(std::vector<std::string> args, std::FILE* in, std::FILE* out, std::FILE* err) {
    args.insert(args.begin(), "kelread");
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return run(static_cast<int>(args.size()), argv.data(), in, out, err);
}

// Runs kelread with `args`; `stdin_bytes` is what it finds on standard input.
RunResult run_kelread(const std::vector<std::string>& args, const std::string& stdin_bytes = "") {
    // Files of the call's own: the Windows runtime's tmpfile() names its files in the drive's
    // root, where test programs running side by side take each other's names.
    const TempDirectory streams;
    std::FILE* in = std::fopen(streams.file("in").c_str(), "w+b");
    std::FILE* out = std::fopen(streams.file("out").c_str(), "w+b");
    std::FILE* err = std::fopen(streams.file("err").c_str(), "w+b");
    if (!in || !out || !err) {
        for (std::FILE* f : {in, out, err}) {
            if (f) {
                std::fclose(f);
            }
        }
        return {-1, "", "no temporary file"};
    }
    std::fwrite(stdin_bytes.data(), 1, stdin_bytes.size(), in);
    std::rewind(in);
    const int status = run_on(args, in, out, err);
    std::fclose(in);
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

std::vector<Json> objects_of(const std::string& text) {
    std::vector<Json> objects;
    for (const std::string& line : lines_of(text)) {
        objects.push_back(Json::parse(line));
    }
    return objects;
}

std::string json_string(const std::string& utf8) {
    return Json(utf8).dump();
}

// The value of `key` in a one-line object, as JSON text.
std::string field(const std::string& line, const std::string& key) {
    const Json object = Json::parse(line);
    return object.contains(key) ? object[key].dump() : "<missing>";
}

Bytes read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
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
        R"("Custom":["c0",null,null,null,null,null,null,null,null,"c9"],)"
        R"("EditingTimeMinutes":2160.0,"Created":"2000-01-01T12:00:00.000",)"
        R"("LastUpdated":"1999-12-31T21:58:34.999",)"
        R"("Preview":{"size":)" +
        std::to_string(dib.size()) + R"(,"width":3,"height":-2,"bitCount":8}})";
    EXPECT_EQ(lines_of(result.out), std::vector<std::string>{expected});
}

TEST(KelreadTest, DatesAreLocalTimeOrNull) {
    struct Case {
        double julian_day;
        const char* json;
    };
    const Case cases[] = {
        {2451545.5, "\"2000-01-01T12:00:00.000\""},
        {2299161.0, "\"1582-10-15T00:00:00.000\""},
        {1721426.0, "\"0001-01-01T00:00:00.000\""},
        {5373484.75, "\"9999-12-31T18:00:00.000\""},
        {0.0, "null"},        // no date: once shown as year 51509
        {1721425.0, "null"},  // year 0
        {5373485.0, "null"},  // year 10000
        {-1.0, "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
    };
    TempDirectory dir;
    const std::string path = dir.file("dates.kel");
    for (const Case& c : cases) {
        ASSERT_TRUE(DrawingBuilder().block(Block().created(c.julian_day).end()).write(path));
        const auto lines = lines_of(run_kelread({path}).out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(field(lines[0], "Created"), c.json) << c.julian_day;
        EXPECT_EQ(field(lines[0], "LastUpdated"), "null");
    }
}

// Each kind of input that is not a drawing gives an error line, a message and status 1; a
// drawing without properties is read.
TEST(KelreadTest, EachErrorKindGivesALineAMessageAndStatusOne) {
    TempDirectory dir;
    const std::string text_file = dir.file("notes.kel");
    std::ofstream(text_file) << "QZ is not a drawing header\n";
    const std::string short_file = dir.file("short.kel");
    std::ofstream(short_file) << "QZ1015";
    const std::string empty_file = dir.file("empty.kel");
    std::ofstream(empty_file).close();
    const std::string bare = dir.file("bare.kel");
    ASSERT_TRUE(DrawingBuilder().pad_to(3000).write(bare));
    struct Case {
        std::string path;
        const char* error;    // nullptr: read
        bool listed = false;  // named in a list, where a folder is not walked without -r
    };
    std::vector<Case> cases = {
        {dir.file("missing.kel"), "not found"},
        {dir.file("no-folder") + "/x.kel", "not found"},
        {dir.path().string(), "is a directory", true},
        {text_file, "not a drawing"},
        {short_file, "not a drawing"},
        {empty_file, "not a drawing"},
        {bare, nullptr},
    };
#ifndef _WIN32
    const std::string fifo = dir.file("pipe.kel");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo, "not a regular file"});
    cases.push_back({"/dev/zero", "not a regular file"});
#endif
    const drawing::fixtures::Watchdog watchdog("kelread on files that are not drawings");
    for (const Case& c : cases) {
        const RunResult result =
            c.listed ? run_kelread({"--files-from", "-"}, c.path + "\n") : run_kelread({c.path});
        const auto objects = objects_of(result.out);
        ASSERT_EQ(objects.size(), 1u) << c.path;
        EXPECT_EQ(objects[0]["path"], c.path);
        if (c.error) {
            EXPECT_EQ(result.status, kExitSomeFailed) << c.path;
            EXPECT_EQ(objects[0].value("error", ""), c.error) << c.path;
            EXPECT_EQ(result.err, "kelread: " + c.path + ": " + c.error + "\n");
        } else {
            EXPECT_EQ(result.status, kExitOk) << result.err;
            EXPECT_FALSE(objects[0].contains("error"));
            EXPECT_EQ(objects[0]["Title"], nullptr);
            EXPECT_EQ(result.err, "");
        }
    }
}

// A damaged or unknown header does not hide what the reader finds in the file: its properties
// and preview come out, as the other readers show them, with a warning and status 0. Only a
// file in which nothing is found is "not a drawing".
TEST(KelreadTest, WhatIsFoundBehindADamagedHeaderIsReadWithAWarning) {
    TempDirectory dir;
    const Bytes preview = DibBuilder(4, 3, 24).bytes();
    struct Case {
        const char* name;
        DrawingBuilder drawing;
        const char* title;  // JSON text
        bool preview;
        bool warned;
    };
    const Case cases[] = {
        {"one byte damaged", DrawingBuilder().version("QZ1O15").block(Block().title("Plan").end()),
         "\"Plan\"", false, true},
        {"an unknown header",
         DrawingBuilder().version("PLAN01").block(Block().title("Plan").end()).preview(preview),
         "\"Plan\"", true, true},
        {"only a preview", DrawingBuilder().version("QZ10!5").preview(preview), "null", true, true},
        {"only a date", DrawingBuilder().version("QZ1  5").block(Block().created(2451545.5).end()),
         "null", false, true},
        {"a whole header", DrawingBuilder().block(Block().title("Plan").end()), "\"Plan\"", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("plan.kel");
        ASSERT_TRUE(c.drawing.write(path));
        const RunResult result = run_kelread({path});
        EXPECT_EQ(result.status, kExitOk);
        const auto lines = lines_of(result.out);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(field(lines[0], "error"), "<missing>");
        EXPECT_EQ(field(lines[0], "Title"), c.title);
        EXPECT_EQ(field(lines[0], "Preview") != "null", c.preview);
        EXPECT_EQ(result.err, c.warned ? "kelread: " + path +
                                             ": warning: no drawing header; read all the same\n"
                                       : "");
    }
    // Nothing found and no header: not a drawing.
    const std::string empty = dir.file("empty.kel");
    ASSERT_TRUE(DrawingBuilder().version("QZ1O15").pad_to(3000).write(empty));
    const RunResult result = run_kelread({empty});
    EXPECT_EQ(result.status, kExitSomeFailed);
    EXPECT_EQ(field(lines_of(result.out)[0], "error"), "\"not a drawing\"");
    EXPECT_EQ(result.err, "kelread: " + empty + ": not a drawing\n");
}

TEST(KelreadTest, OneLinePerFileInArgumentOrderAndAFailureSetsTheStatusAtTheEnd) {
    TempDirectory dir;
    const std::string first = dir.file("a.kel");
    const std::string second = dir.file("b.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("A").end()).write(first));
    ASSERT_TRUE(DrawingBuilder().block(Block().title("B").end()).write(second));

    const RunResult result = run_kelread({first, dir.file("none.kel"), second});

    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(field(lines[0], "Title"), "\"A\"");
    EXPECT_EQ(field(lines[1], "error"), "\"not found\"");
    EXPECT_EQ(field(lines[2], "Title"), "\"B\"");
    EXPECT_EQ(result.status, kExitSomeFailed);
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

// Every code-page case of the reader's tests, as kelread shows it: the text in its own
// characters whatever the system's code page, and --codepage N for the texts that name none.
TEST(KelreadTest, TextsComeOutInTheirOwnCharacters) {
    struct Case {
        const char* code_page;  // nullptr: the default
        uint8_t index;
        std::string stored;
        std::string utf8;
    };
    const Case cases[] = {
        {nullptr, 0, "\xC0\x82", "\xC3\x80\xE2\x80\x9A"},
        {nullptr, 1, "\xC0\x82", "\xC3\x80\xE2\x80\x9A"},
        {nullptr, 4, "\xC0\x82", "\xC3\x80\xE2\x80\x9A"},
        {nullptr, 9, "\xC0\x82", "\xC3\x80\xE2\x80\x9A"},
        {nullptr, 23, "\xC0\x82", "\xC3\x80\xE2\x80\x9A"},
        {nullptr, 43, "\xC0\xE1", "\xC3\x80\xC3\xA1"},
        {nullptr, 44, "\xC0\xE1", "\xC3\x80\xC3\xA1"},
        {nullptr, 255, "\xC0\xE1", "\xC3\x80\xC3\xA1"},
        {nullptr, kIndex1252, "Plan 1", "Plan 1"},
        {nullptr, 2, "\x80\xE9\xFF", "\xE2\x82\xAC\xC3\xA9\xC3\xBF"},
        {nullptr, kIndex1251, "\xCF\xEB\xE0\xED", "\xD0\x9F\xD0\xBB\xD0\xB0\xD0\xBD"},  // План
        {nullptr, kIndex1251, "Z\xC0-", "Z\xD0\x90-"},
        {nullptr, 27, "\x80", "\xD0\x90"},
        {nullptr, 11, "\x82t\x82", "\xC3\xA9t\xC3\xA9"},
        {nullptr, 12, "\x9B", "\xC3\xB8"},
        {nullptr, 3, "\x8A", "\xC5\xA0"},
        {nullptr, 28, "\x8A", "\xC5\xA0"},
        {nullptr, 22, "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},  // 日本
        {nullptr, 38, "\xB1", "\xEF\xBD\xB1"},
        {nullptr, 32, "\xD3\xf7\xdd\xe4\xe9\xef",
         "\xCE\xA3\xCF\x87\xCE\xAD\xCE\xB4\xCE\xB9\xCE\xBF"},
        // The emulated system's code page reads the texts that name none, and only those.
        {"1251", kIndexAsStored, "\xcf\xf0\xe8", "\xd0\x9f\xd1\x80\xd0\xb8"},  // При
        {"1251", 43, "\xcf", "\xd0\x9f"},
        {"1251", kIndex1252, "caf\xe9", "caf\xc3\xa9"},
        {"932", kIndexAsStored, "\x93\xfa\x96\x7b", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"1252", kIndexAsStored, "caf\xe9", "caf\xc3\xa9"},
        {"1253", kIndex1251, "\xcf", "\xd0\x9f"},
    };
    TempDirectory dir;
    const std::string path = dir.file("code-page.kel");
    for (const Case& c : cases) {
        ASSERT_TRUE(DrawingBuilder().block(Block().title(c.stored, c.index).end()).write(path));
        std::vector<std::string> args;
        if (c.code_page) {
            args = {"--codepage", c.code_page};
        }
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
    for (uint32_t i = 0; i < 256; ++i) {
        full_palette.colour(i * 0x010101u);
    }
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
        const RunResult result =
            run_kelread({"--preview-format", "bmp", "--preview-dir", dir.path().string(), path});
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
        const RunResult result =
            run_kelread({"--preview-format", "bmp", "--preview-dir", dir.path().string(), path});
        EXPECT_EQ(result.status, kExitOk) << c.name;
        EXPECT_NE(result.err.find("odd.kel"), std::string::npos) << c.name;
        EXPECT_EQ(lines_of(result.out).size(), 1u) << c.name;
        EXPECT_FALSE(std::ifstream(dir.file("odd.kel.bmp")).good()) << c.name;
    }
}

TEST(KelreadTest, UnmakeablePreviewDirStopsTheRun) {
    TempDirectory dir;
    const std::string path = dir.file("pic.kel");
    ASSERT_TRUE(DrawingBuilder().preview(DibBuilder(1, 1, 24).bytes()).write(path));

    // A file stands where a folder of the preview folder's path would have to be.
    const RunResult result = run_kelread({"--preview-dir", path + "/previews", path});

    EXPECT_EQ(result.status, kExitUsage);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("cannot create"), std::string::npos);
}

TEST(KelreadTest, PreviewDirIsCreatedAndNoNameIsWrittenTwice) {
    TempDirectory dir;
    const Bytes dib = DibBuilder(2, 2, 24).fill(0x336699).bytes();
    for (const char* folder : {"tree/a", "tree/b", "tree/b/deeper"}) {
        std::filesystem::create_directories(dir.file(folder));
        ASSERT_TRUE(DrawingBuilder().preview(dib).write(dir.file(folder) + "/plan.kel"));
    }
    const std::string previews = dir.file("out/previews");

    const RunResult result =
        run_kelread({"-j", "4", "--preview-dir", previews, "-r", dir.file("tree"),
                     dir.file("tree/a/plan.kel"), dir.file("tree/b/plan.kel")});

    ASSERT_EQ(result.status, kExitOk) << result.err;
    const auto objects = objects_of(result.out);
    ASSERT_EQ(objects.size(), 5u);
    const std::string expected[] = {"a/plan.kel.png", "b/deeper/plan.kel.png", "b/plan.kel.png",
                                    "plan.kel.png", "plan.kel.2.png"};
    for (size_t i = 0; i < objects.size(); ++i) {
        const std::string written = objects[i]["PreviewFile"].get<std::string>();
        EXPECT_EQ(std::filesystem::path(written), std::filesystem::path(previews) / expected[i]);
        const Bytes png = read_all(written);
        ASSERT_GT(png.size(), 8u) << written;
        EXPECT_EQ(text_of(Bytes(png.begin() + 1, png.begin() + 4)), "PNG") << written;
    }
}

TEST(KelreadTest, PreviewsDecodeEveryBitmapKind) {
    DibBuilder masks(2, 1, 16);
    masks.compression(3);
    struct Case {
        const char* name;
        Bytes block;
        std::vector<uint8_t> rgb;
    };
    const Case cases[] = {
        {"1 bit",
         DibBuilder(2, 1, 1).colour(0x000000).colour(0xFF8000).pixel(1, 0, 1).bytes(),
         {0, 0, 0, 0xFF, 0x80, 0}},
        {"4 bits",
         DibBuilder(2, 1, 4).colour(0).colour(0x102030).pixel(0, 0, 1).bytes(),
         {0x10, 0x20, 0x30, 0, 0, 0}},
        {"8 bits top-down",
         DibBuilder(1, -2, 8).colour(0x0000FF).colour(0x00FF00).pixel(0, 1, 1).bytes(),
         {0, 0, 0xFF, 0, 0xFF, 0}},
        // Stored row 0 of a bottom-up bitmap is the picture's bottom row.
        {"24 bits bottom-up",
         DibBuilder(1, 2, 24).pixel(0, 0, 0x112233).pixel(0, 1, 0x445566).bytes(),
         {0x44, 0x55, 0x66, 0x11, 0x22, 0x33}},
        {"32 bits", DibBuilder(1, 1, 32).pixel(0, 0, 0xABCDEF).bytes(), {0xAB, 0xCD, 0xEF}},
        {"16 bits 5-5-5", DibBuilder(1, 1, 16).pixel(0, 0, 0x7C00).bytes(), {0xFF, 0, 0}},
    };
    for (const Case& c : cases) {
        drawing::PreviewBitmap preview;
        preview.size = static_cast<uint32_t>(c.block.size());
        preview.bytes.reset(new uint8_t[c.block.size()]);
        std::copy(c.block.begin(), c.block.end(), preview.bytes.get());
        const auto picture = decode_preview(preview);
        ASSERT_TRUE(picture.has_value()) << c.name;
        EXPECT_EQ(picture->rgb, c.rgb) << c.name;
    }
}

#ifndef _WIN32
// A walked folder's files are opened by their names in the folder: what the listing says of
// each changes nothing in its line. (Each is named in a list, where a link to a folder is not
// walked, as in the walk.)
TEST(KelreadTest, FilesInAWalkedFolderReadAsTheyDoWhenNamed) {
    TempDirectory dir;
    const std::string tree = dir.file("tree");
    std::filesystem::create_directories(tree);
    const std::string outside = dir.file("outside.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("outside").end()).write(outside));
    ASSERT_TRUE(DrawingBuilder().block(Block().title("plain").end()).write(tree + "/plain.kel"));
    std::ofstream(tree + "/notes.kel") << "QZ is not a drawing header\n";
    ASSERT_EQ(::mkfifo((tree + "/pipe.kel").c_str(), 0600), 0);
    std::filesystem::create_symlink(outside, tree + "/link.kel");
    std::filesystem::create_symlink(dir.file("gone.kel"), tree + "/dangling.kel");
    std::filesystem::create_symlink("/dev/zero", tree + "/zero.kel");
    std::filesystem::create_symlink(dir.path(), tree + "/folder-link.kel");

    const drawing::fixtures::Watchdog watchdog("kelread -r on a folder with a FIFO");
    for (const char* jobs : {"1", "4"}) {
        const RunResult walked = run_kelread({"-j", jobs, "-r", tree});
        EXPECT_EQ(walked.status, kExitSomeFailed);
        const auto lines = lines_of(walked.out);
        ASSERT_EQ(lines.size(), 7u) << walked.out;
        std::string messages;
        for (const std::string& line : lines) {
            const RunResult named = run_kelread(
                {"--files-from", "-"}, Json::parse(line)["path"].get<std::string>() + "\n");
            EXPECT_EQ(named.out, line + "\n");
            messages += named.err;
        }
        EXPECT_EQ(walked.err, messages);
    }
}
#endif

TEST(KelreadTest, ReadsFoldersListsAndStandardInputAsOneThreadDoes) {
    TempDirectory dir;
    std::vector<std::string> drawings;
    for (int i = 0; i < 60; ++i) {
        const std::string folder = dir.file("tree/f" + std::to_string(i % 7));
        std::filesystem::create_directories(folder);
        const std::string name = folder + "/d" + std::to_string(i) + (i % 5 == 0 ? ".KEL" : ".kel");
        DrawingBuilder drawing;
        drawing.block(Block().title("drawing " + std::to_string(i)).end());
        if (i % 3 == 0) {
            drawing.pad_to(70000 + static_cast<size_t>(i) * 1000);  // some take longer to read
        }
        ASSERT_TRUE(drawing.write(name));
        drawings.push_back(name);
    }
    std::ofstream(dir.file("tree/f1/readme.txt")) << "not taken";
    ASSERT_TRUE(DrawingBuilder().write(dir.file("tree/f2/other.dwk")));
    std::sort(drawings.begin(), drawings.end());

    const RunResult single = run_kelread({"-j", "1", "-r", dir.file("tree")});
    ASSERT_EQ(single.status, kExitOk) << single.err;
    const auto objects = objects_of(single.out);
    ASSERT_EQ(objects.size(), drawings.size());
    for (size_t i = 0; i < drawings.size(); ++i) {
        EXPECT_EQ(std::filesystem::path(objects[i]["path"].get<std::string>()),
                  std::filesystem::path(drawings[i]));
    }

    // The lists name the drawings as the walk showed them, so that the lines are the same.
    std::string lines, nuls;
    for (const Json& object : objects) {
        const std::string path = object["path"].get<std::string>();
        lines += path + "\r\n\n";
        nuls += path + '\0';
    }
    std::ofstream(dir.file("list.txt"), std::ios::binary) << lines;
    std::ofstream(dir.file("list.nul"), std::ios::binary) << nuls;
    const std::vector<std::vector<std::string>> same_as_single = {
        {"-j", "8", "-r", dir.file("tree")},
        {"-r", dir.file("tree")},
        {"-j", "3", "--files-from", dir.file("list.txt")},
        {"-j", "8", "--files-from", dir.file("list.nul")},
    };
    for (const auto& args : same_as_single) {
        const RunResult result = run_kelread(args);
        EXPECT_EQ(result.status, kExitOk) << args[args.size() - 1];
        EXPECT_EQ(result.out, single.out) << args[args.size() - 2];
    }
    EXPECT_EQ(run_kelread({"--files-from", "-", "-j", "8"}, nuls).out, single.out);

    // --ext takes other endings instead.
    const auto others = objects_of(run_kelread({"-r", "--ext", ".DWK,txt", dir.file("tree")}).out);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0]["path"].get<std::string>().substr(
                  others[0]["path"].get<std::string>().size() - 10),
              "readme.txt");
    EXPECT_EQ(others[0]["error"], "not a drawing");
    EXPECT_EQ(others[1]["Title"], nullptr);

    // "-" reads one drawing from standard input, a pipe or a file alike.
    const std::string drawing_bytes = text_of(read_all(drawings[4]));
    const RunResult from_stdin = run_kelread({"-"}, drawing_bytes);
    ASSERT_EQ(from_stdin.status, kExitOk) << from_stdin.err;
    const auto piped = objects_of(from_stdin.out);
    ASSERT_EQ(piped.size(), 1u);
    EXPECT_EQ(piped[0]["path"], "-");
    EXPECT_EQ(piped[0]["Title"], objects[4]["Title"]);
    EXPECT_EQ(objects_of(run_kelread({"-"}, "plain text").out)[0]["error"], "not a drawing");
}

// A drawing up to a MiB is read whole; a larger one through the read-ahead layer over the file.
// Either way the line is the one that standard input, a file scanned window by window, gives:
// drawings at and around the limit, with a block that runs across a window's end and a marker
// cut by the file's end, whose preview lies beyond the first block of the layer.
TEST(KelreadTest, DrawingsLargerThanAWholeReadReadAsFromStandardInput) {
    constexpr size_t kWhole = size_t{1} << 20;
    const Bytes dib = DibBuilder(2, 2, 24).fill(0x123456).bytes();
    TempDirectory dir;
    for (const size_t size : {kWhole - 1, kWhole, kWhole + 1, 3 * kWhole + 4321}) {
        SCOPED_TRACE(size);
        const std::string path = dir.file("plan" + std::to_string(size) + ".kel");
        DrawingBuilder drawing;
        drawing.preview(dib)
            .block_at(size - 70 * 1024 - 7, Block().title("far").author("in").end())
            .marker_at(size - 9)
            .pad_to(size)
            .cut_to(size);
        ASSERT_TRUE(drawing.write(path));
        const RunResult named = run_kelread({path});
        ASSERT_EQ(named.status, kExitOk) << named.err;
        const RunResult from_stdin = run_kelread({"-"}, text_of(read_all(path)));
        ASSERT_EQ(from_stdin.status, kExitOk) << from_stdin.err;
        Json object = objects_of(named.out).at(0);
        EXPECT_EQ(object["Title"], "far");
        EXPECT_EQ(object["Preview"]["size"], dib.size());
        object["path"] = "-";
        EXPECT_EQ(object, objects_of(from_stdin.out).at(0));
    }
}

TEST(KelreadTest, CsvHasAHeaderRowAndQuotesAsTheRfcSays) {
    TempDirectory dir;
    const std::string path = dir.file("plan.kel");
    ASSERT_TRUE(DrawingBuilder()
                    .block(Block()
                               .title("Plan, level 2")
                               .subject("say \"hi\"")
                               .comments("two\r\nlines")
                               .author("plain")
                               .custom(9, "nine")
                               .editing_time(0.5)
                               .created(2451545.5)
                               .end())
                    .write(path));

    const RunResult result = run_kelread({"--format", "csv", path, dir.file("gone.kel")});

    EXPECT_EQ(result.status, kExitSomeFailed);
    const std::string header =
        "path,pathBytes,error,Title,Subject,Author,Comments,Keywords,LastSavedBy,RevisionNumber,"
        "HyperlinkBase,Custom0,Custom1,Custom2,Custom3,Custom4,Custom5,Custom6,Custom7,Custom8,"
        "Custom9,EditingTimeMinutes,Created,LastUpdated,PreviewSize,PreviewWidth,PreviewHeight,"
        "PreviewBitCount,PreviewFile\r\n";
    const std::string row =
        path +
        ",,,\"Plan, level 2\",\"say \"\"hi\"\"\",plain,\"two\r\nlines\",,,,,,,,,"
        ",,,,,nine,720.0,2000-01-01T12:00:00.000,,,,,,\r\n";
    const std::string error_row =
        dir.file("gone.kel") + ",,not found" + std::string(26, ',') + "\r\n";
    EXPECT_EQ(result.out, header + row + error_row);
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
        {"--format", "xml", "a.kel"},
        {"--preview-format", "gif", "a.kel"},
        {"-j", "0", "a.kel"},
        {"-", "-"},
        {"-", "--files-from", "-"},
        {"--files-from", "no-such-list.txt"},
    };
    for (const auto& args : cases) {
        const RunResult result = run_kelread(args);
        std::string shown;
        for (const auto& arg : args) {
            shown += " [" + arg + "]";
        }
        EXPECT_EQ(result.status, kExitUsage) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_NE(result.err.find("kelread: "), std::string::npos) << shown;
    }
}

TEST(KelreadTest, HelpAndVersionWinWhereverTheyStand) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"f.kel", "--help"}, {"-h"}, {"--bogus", "--help"}}) {
        const RunResult result = run_kelread(args);
        EXPECT_EQ(result.status, kExitOk) << args[0];
        EXPECT_NE(result.out.find("EditingTimeMinutes"), std::string::npos) << args[0];
        EXPECT_EQ(result.err, "");
    }
    const RunResult version = run_kelread({"a.kel", "--version"});
    EXPECT_EQ(version.status, kExitOk);
    EXPECT_EQ(version.out.rfind("kelread 1.", 0), 0u) << version.out;
}

TEST(KelreadTest, OptionsTakeBothFormsAndDoubleDashEndsThem) {
    TempDirectory dir;
    const std::string path = dir.file("dash.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("\xcf", kIndexAsStored).end()).write(path));

    const RunResult result = run_kelread({"--codepage=1251", path, "--", "--bogus"});

    const auto lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(field(lines[0], "Title"), json_string("\xd0\x9f"));
    EXPECT_EQ(field(lines[1], "path"), "\"--bogus\"");
    EXPECT_EQ(field(lines[1], "error"), "\"not found\"");
}

#ifndef _WIN32
TEST(KelreadTest, AFullDiskStopsTheRunWithStatusTwo) {
    TempDirectory dir;
    const std::string path = dir.file("plan.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("Plan").end()).write(path));
    std::vector<std::string> args = {"-j", "4"};
    for (int i = 0; i < 200; ++i) {
        args.push_back(path);
    }
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    const TempDirectory streams;
    std::FILE* err = std::fopen(streams.file("err").c_str(), "w+b");
    const int status = run_on(args, stdin, full, err);
    std::fclose(full);
    EXPECT_EQ(status, kExitUsage);
    EXPECT_EQ(drain(err), "kelread: cannot write the output: No space left on device\n");
}
#endif

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Each line's members as `expected` gives them; pathBytes only where it names it.
void expect_objects(const std::string& out, const std::vector<Json>& expected,
                    const std::string& shown) {
    const auto objects = objects_of(out);
    ASSERT_EQ(objects.size(), expected.size()) << shown << "\n" << out;
    for (size_t i = 0; i < objects.size(); ++i) {
        for (const auto& [key, value] : expected[i].items()) {
            EXPECT_EQ(objects[i].value(key, Json()), value) << shown << ": " << key;
        }
        if (!expected[i].contains("pathBytes")) {
            EXPECT_FALSE(objects[i].contains("pathBytes")) << shown << ": " << objects[i];
        }
    }
}

// Command lines as users of other tools write them: a folder named reads its drawings, -r the
// ones below it too; --ext repeated and with comma lists; a name that is not UTF-8 keeps its
// bytes; an error from the system gives the system's reason.
TEST(KelreadTest, CommandLinesReadAsOtherToolsDo) {
    TempDirectory dir;
    const std::string folder = dir.file("folder");
    std::filesystem::create_directories(folder + "/sub");
    const auto drawing = [](const std::string& title) {
        return DrawingBuilder().block(Block().title(title).end());
    };
    ASSERT_TRUE(drawing("A").write(folder + "/a.kel"));
    ASSERT_TRUE(drawing("B").write(folder + "/b.KEL"));
    ASSERT_TRUE(drawing("C").write(folder + "/c.dat"));
    ASSERT_TRUE(drawing("D").write(folder + "/sub/d.kel"));
    std::ofstream(folder + "/notes.txt") << "not taken";
    const std::string a = folder + kSeparator + "a.kel";
    const std::string b = folder + kSeparator + "b.KEL";
    const std::string c = folder + kSeparator + "c.dat";
    const std::string d = folder + kSeparator + "sub" + kSeparator + "d.kel";
    const std::string list = dir.file("missing-list.txt");
    const std::string under_a_file = folder + "/a.kel/previews";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::vector<Json> lines;
    };
    std::vector<Case> cases = {
        {{folder}, kExitOk, "", {{{"path", a}, {"Title", "A"}}, {{"path", b}, {"Title", "B"}}}},
        {{"-r", folder},
         kExitOk,
         "",
         {{{"path", a}}, {{"path", b}}, {{"path", d}, {"Title", "D"}}}},
        {{"--ext", "kel", "--ext", "dat", folder},
         kExitOk,
         "",
         {{{"path", a}}, {{"path", b}}, {{"path", c}, {"Title", "C"}}}},
        {{"--ext=.DAT,txt", "--ext", "nothing", folder},
         kExitSomeFailed,
         "kelread: " + folder + kSeparator + "notes.txt: not a drawing\n",
         {{{"path", c}},
          {{"path", folder + kSeparator + "notes.txt"}, {"error", "not a drawing"}}}},
        // The option takes one value, so that the folder after it stays an operand.
        {{"--ext", "dat", folder}, kExitOk, "", {{{"path", c}}}},
#ifndef _WIN32
        {{"--preview-dir", "/proc/nope", a},
         kExitUsage,
         "kelread: cannot create the folder /proc/nope: No such file or directory\n",
         {}},
        {{"--preview-dir", under_a_file, a},
         kExitUsage,
         "kelread: cannot create the folder " + under_a_file + ": Not a directory\n",
         {}},
        {{"--files-from", list, a},
         kExitUsage,
         "kelread: cannot read the list " + list + ": No such file or directory\n",
         {}},
#endif
    };
#ifndef _WIN32
    // A name that is not UTF-8 shows U+FFFD in its path and its bytes in pathBytes; its preview
    // file keeps the raw name.
    const std::string raw = dir.file("raw");
    std::filesystem::create_directories(raw);
    ASSERT_TRUE(DrawingBuilder()
                    .block(Block().title("raw").end())
                    .preview(DibBuilder(2, 2, 24).bytes())
                    .write(raw + "/\xff.kel"));
    const std::string raw_path = raw + "/\xff.kel";
    const std::string previews = dir.file("previews");
    cases.push_back({{"--preview-dir", previews, raw},
                     kExitOk,
                     "",
                     {{{"path", sanitize_utf8(raw_path)},
                       {"pathBytes", base64(raw_path)},
                       {"Title", "raw"},
                       {"PreviewFile", sanitize_utf8(previews + "/\xff.kel.png")}}}});
    cases.push_back({{raw_path + "x"},
                     kExitSomeFailed,
                     "kelread: " + raw_path + "x: not found\n",
                     {{{"path", sanitize_utf8(raw_path + "x")},
                       {"pathBytes", base64(raw_path + "x")},
                       {"error", "not found"}}}});
#endif
    for (const Case& test : cases) {
        std::string shown;
        for (const std::string& arg : test.args) {
            shown += " " + arg;
        }
        const RunResult result = run_kelread(test.args);
        EXPECT_EQ(result.status, test.status) << shown;
        EXPECT_EQ(result.err, test.err) << shown;
        expect_objects(result.out, test.lines, shown);
    }
#ifndef _WIN32
    EXPECT_TRUE(std::filesystem::is_regular_file(previews + "/\xff.kel.png"));
    // CSV gives the same bytes in its pathBytes column.
    const auto rows = lines_of(run_kelread({"--format", "csv", raw}).out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].rfind(sanitize_utf8(raw_path) + "," + base64(raw_path) + ",,raw,", 0), 0u)
        << rows[1];
#endif
}

TEST(KelreadTest, Base64AndUtf8Checks) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {std::string("\xff\xfe\x00\x80", 4), "//4AgA=="},
    };
    for (const auto& [bytes, encoded] : cases) {
        EXPECT_EQ(base64(bytes), encoded);
    }
    EXPECT_TRUE(is_utf8("plain \xc3\xa9"));
    EXPECT_FALSE(is_utf8("\xc3"));
    EXPECT_FALSE(is_utf8("\xed\xa0\x80"));  // a surrogate
}

#ifdef __linux__
size_t thread_count() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

size_t line_count(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What a producer on the other end of a pipe saw while kelread ran: after each name it wrote,
// the lines out and the threads of the process (the producer's own among them).
struct PipeRun {
    int status = -1;
    std::vector<size_t> lines_seen;
    std::vector<size_t> threads_seen;
    std::string out;
    std::string err;
};

// Runs kelread with `args`, its standard input a pipe into which `chunks` are written one at a
// time; after each, the producer waits (up to ten seconds) for `lines_after[i]` lines to come
// out before it looks and goes on.
PipeRun run_with_producer(const std::vector<std::string>& args,
                          const std::vector<std::string>& chunks,
                          const std::vector<size_t>& lines_after) {
    const TempDirectory streams;
    int fds[2];
    if (::pipe(fds) != 0) {
        return {};
    }
    std::FILE* in = ::fdopen(fds[0], "rb");
    std::FILE* out = std::fopen(streams.file("out").c_str(), "w+b");
    std::FILE* err = std::fopen(streams.file("err").c_str(), "w+b");
    PipeRun run_result;
    std::thread producer([&] {
        for (size_t i = 0; i < chunks.size(); ++i) {
            if (::write(fds[1], chunks[i].data(), chunks[i].size()) !=
                static_cast<ssize_t>(chunks[i].size())) {
                break;
            }
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (line_count(streams.file("out")) < lines_after[i] &&
                   std::chrono::steady_clock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            run_result.lines_seen.push_back(line_count(streams.file("out")));
            run_result.threads_seen.push_back(thread_count());
        }
        ::close(fds[1]);
    });
    run_result.status = run_on(args, in, out, err);
    producer.join();
    std::fclose(in);
    run_result.out = drain(out);
    run_result.err = drain(err);
    return run_result;
}

// A list that a slow walk writes into a pipe: each drawing's line is out before the next name
// comes, in the list's order, and reader threads start only for drawings there are: the first
// is read on the calling thread.
TEST(KelreadTest, AListStillComingInIsReadAsItComes) {
    TempDirectory dir;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        names.push_back(dir.file("d" + std::to_string(i) + ".kel"));
        ASSERT_TRUE(DrawingBuilder()
                        .block(Block().title("T" + std::to_string(i)).end())
                        .write(names.back()));
    }
    const size_t before = thread_count() + 1;  // and the producer
    for (const char* jobs : {"1", "4"}) {
        const PipeRun result =
            run_with_producer({"-j", jobs, "--files-from", "-"},
                              {names[0] + "\n", names[1] + "\n", names[2] + "\n"}, {1, 2, 3});
        EXPECT_EQ(result.status, kExitOk) << result.err;
        EXPECT_EQ(result.lines_seen, (std::vector<size_t>{1, 2, 3})) << jobs;
        ASSERT_EQ(result.threads_seen.size(), 3u);
        EXPECT_EQ(result.threads_seen[0], before) << jobs;
        EXPECT_LE(result.threads_seen[1], before + 1) << jobs;
        EXPECT_LE(result.threads_seen[2], before + 2) << jobs;
        expect_objects(result.out,
                       {{{"path", names[0]}, {"Title", "T0"}},
                        {{"path", names[1]}, {"Title", "T1"}},
                        {{"path", names[2]}, {"Title", "T2"}}},
                       jobs);
    }
}

// One drawing is read on the calling thread, whatever -j says; two start one reader at most.
// The producer looks while kelread waits for the end of the drawing on standard input.
TEST(KelreadTest, NoMoreReaderThreadsThanDrawings) {
    TempDirectory dir;
    const std::string named = dir.file("named.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("named").end()).write(named));
    const std::string bytes = text_of(read_all(named));
    const std::string head = bytes.substr(0, 10);
    const std::string rest = bytes.substr(10);
    const size_t before = thread_count() + 1;
    const PipeRun alone = run_with_producer({"-j", "8", "-"}, {head, rest}, {0, 0});
    EXPECT_EQ(alone.status, kExitOk) << alone.err;
    ASSERT_EQ(alone.threads_seen.size(), 2u);
    EXPECT_EQ(alone.threads_seen[0], before);
    expect_objects(alone.out, {{{"path", "-"}, {"Title", "named"}}}, "one drawing");

    const PipeRun two = run_with_producer({"-j", "8", named, "-"}, {head, rest}, {0, 0});
    EXPECT_EQ(two.status, kExitOk) << two.err;
    ASSERT_EQ(two.threads_seen.size(), 2u);
    EXPECT_LE(two.threads_seen[0], before + 1);
    expect_objects(two.out, {{{"path", named}}, {{"path", "-"}, {"Title", "named"}}},
                   "two drawings");
}
#endif

#ifndef _WIN32
// A reader that closes its end of the pipe (head once it has its lines) ends the run quietly:
// no message, and the status the lines before it gave. Another write error is reported.
TEST(KelreadTest, AClosedOutputEndsTheRunQuietly) {
    const auto old_handler = std::signal(SIGPIPE, SIG_IGN);  // as main does
    TempDirectory dir;
    const std::string path = dir.file("plan.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("Plan").end()).write(path));
    std::vector<std::string> many(300, path);
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    std::vector<Case> cases = {
        {{path}, kExitOk},
        {{"--help"}, kExitOk},
        {{"--format", "csv", path}, kExitOk},
        {{dir.file("missing.kel"), path}, kExitSomeFailed},
    };
    for (const char* jobs : {"1", "4"}) {
        Case case_of_many{{"-j", jobs}, kExitOk};
        case_of_many.args.insert(case_of_many.args.end(), many.begin(), many.end());
        cases.push_back(case_of_many);
    }
    for (const Case& test : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        std::FILE* out = ::fdopen(fds[1], "wb");
        const TempDirectory streams;
        std::FILE* err = std::fopen(streams.file("err").c_str(), "w+b");
        const int status = run_on(test.args, stdin, out, err);
        std::fclose(out);
        const std::string messages = drain(err);
        EXPECT_EQ(status, test.status) << test.args[0];
        const std::string expected_messages =
            test.status == kExitOk ? "" : "kelread: " + dir.file("missing.kel") + ": not found\n";
        EXPECT_EQ(messages, expected_messages) << test.args[0];
    }
    std::signal(SIGPIPE, old_handler);
}
#endif

TEST(KelreadTest, RecordsKeepInvalidUtf8Readable) {
    EXPECT_EQ(sanitize_utf8("a\xff"
                            "b"),
              "a\xef\xbf\xbd"
              "b");
    Record record;
    record.path = "bad\xc3";
    EXPECT_EQ(json_line(record).substr(0, 16), "{\"path\":\"bad\xef\xbf\xbd\"");
}

// Every string of up to four bytes over the bytes where UTF-8's rules change (the lead bytes
// at each range's edge, the continuation bytes at each edge of the ranges they may take) and
// the ones JSON escapes: the own writer gives what nlohmann::json's dump gives.
TEST(KelreadTest, JsonStringsAreWrittenAsTheLibraryDumpsThem) {
    const uint8_t alphabet[] = {0x0A, 0x1F, 0x22, 0x41, 0x5C, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                0xA0, 0xBF, 0xC1, 0xC2, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
    const size_t letters = sizeof alphabet;
    size_t differing = 0;
    for (size_t length = 1; length <= 4; ++length) {
        size_t count = 1;
        for (size_t i = 0; i < length; ++i) {
            count *= letters;
        }
        for (size_t n = 0; n < count; ++n) {
            std::string text;
            for (size_t i = 0, rest = n; i < length; ++i, rest /= letters) {
                text += static_cast<char>(alphabet[rest % letters]);
            }
            std::string written;
            append_json_string(written, text);
            const std::string dumped =
                Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
            if (written != dumped && ++differing <= 5) {
                std::string listed;
                for (const char c : text) {
                    listed += " " + std::to_string(static_cast<unsigned char>(c));
                }
                ADD_FAILURE() << "bytes" << listed << ": " << written << " instead of " << dumped;
            }
        }
    }
    EXPECT_EQ(differing, 0u);
    // Longer texts: a four-byte character, a sequence cut short at the end, every byte alone.
    std::string all_bytes;
    for (int c = 0; c < 256; ++c) {
        all_bytes += static_cast<char>(c);
    }
    for (const std::string& text : {std::string("\xf0\x9f\x98\x80 \xe2\x82\xac \xd0\x9f"),
                                    std::string("tail\xf0\x9f\x98"), all_bytes}) {
        std::string written;
        append_json_string(written, text);
        EXPECT_EQ(written, Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// The line as the library writes the same object: each member, null and number form.
TEST(KelreadTest, JsonLinesAreWrittenAsTheLibraryDumpsThem) {
    const auto dumped = [](const Record& record) {
        const auto optional = [](const auto& value) {
            return value ? Json(*value) : Json(nullptr);
        };
        Json line;
        line["path"] = record.path;
        if (sanitize_utf8(record.path) != record.path) {
            line["pathBytes"] = base64(record.path);
        }
        if (!record.error.empty()) {
            line["error"] = record.error;
            return line.dump(-1, ' ', false, Json::error_handler_t::replace);
        }
        const auto real = [&record](drawing::RealSlot slot) {
            return slot == drawing::kEditingTime ? record.editing_days
                   : slot == drawing::kCreated   ? record.created
                                                 : record.last_updated;
        };
        for (const drawing::Field& field : drawing::kFields) {
            switch (field.kind) {
                case drawing::FieldKind::kText:
                    line[field.name] =
                        optional(record.texts[static_cast<size_t>(field.slot.text())]);
                    break;
                case drawing::FieldKind::kCustom: {
                    Json custom = Json::array();
                    for (int i = 0; i < drawing::kCustomFieldCount; ++i) {
                        custom.push_back(optional(record.texts[static_cast<size_t>(
                            drawing::FieldSlot::custom(i).text())]));
                    }
                    line[field.name] = custom;
                    break;
                }
                case drawing::FieldKind::kDuration:
                    line[field.name] = drawing::editing_time_minutes(real(field.slot.real()));
                    break;
                case drawing::FieldKind::kDate:
                    line[field.name] = optional(iso_date(real(field.slot.real())));
                    break;
            }
        }
        line["Preview"] = nullptr;
        if (record.preview) {
            Json preview;
            preview["size"] = record.preview->size;
            preview["width"] = optional(record.preview->width);
            preview["height"] = optional(record.preview->height);
            preview["bitCount"] = optional(record.preview->bit_count);
            line["Preview"] = preview;
        }
        if (record.previews_asked) {
            line["PreviewFile"] = optional(record.preview_file);
        }
        return line.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    std::vector<Record> records(9);
    records[0].path = "a\\b\"c\xff.kel";
    records[0].error = "not found";
    records[1].path = "empty.kel";
    records[2].path = "full.kel";
    for (size_t slot = 0; slot < records[2].texts.size(); ++slot) {
        records[2].texts[slot] = "t" + std::to_string(slot) + "\n\x01\xc3\xa9\xc3";
    }
    records[2].editing_days = 1.5;
    records[2].created = 2451545.5;
    records[2].last_updated = 2451544.91568287;
    records[2].preview = PreviewInfo{3640, 40, -30, uint16_t{24}};
    records[2].previews_asked = true;
    records[2].preview_file = "out/full.kel.png";
    records[3].path = "no-header.kel";
    records[3].preview = PreviewInfo{12, std::nullopt, std::nullopt, std::nullopt};
    records[3].previews_asked = true;
    const double reals[] = {0.1, 1e300, -0.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    for (size_t i = 0; i < 5; ++i) {
        records[4 + i].path = "real.kel";
        records[4 + i].editing_days = reals[i];
        records[4 + i].created = reals[i] * 1e7;
    }
    for (const Record& record : records) {
        EXPECT_EQ(json_line(record), dumped(record)) << record.path;
    }
}

}  // namespace
}  // namespace kelread
