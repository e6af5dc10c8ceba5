// make_fuzz_seeds DIR: writes the seed corpus of the fuzz targets into DIR/window, DIR/scan and
// DIR/preview: small inputs that reach each branch of the reader once, so the fuzzer starts
// from drawings rather than from noise.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "drawing/testing/drawing_builder.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::Bytes;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;
using drawing::fixtures::PreviewEntry;
using drawing::fixtures::RunLengthCodes;

constexpr uint8_t kIndex1251 = 29;
constexpr uint8_t kIndex1252 = 30;
constexpr uint8_t kIndex932 = 22;
constexpr uint8_t kIndex1200 = 43;

struct Seed {
    std::string name;
    Bytes bytes;
};

Block every_field() {
    Block block;
    block.hyperlink_base("http://h/")
        .title("Title", kIndex1252)
        .subject("Subject")
        .author("\xc0\xe2\xf2\xee\xf0", kIndex1251)
        .comments("\x93\xfa\x96\x7b", kIndex932)
        .keywords("k1 k2")
        .last_saved_by(std::string_view("AB\0CD", 5))
        .revision_number("3", kIndex1200);
    for (int i = 0; i < 10; ++i) {
        block.custom(i, "c" + std::to_string(i), kIndex1252);
    }
    return block.editing_time(1.5).created(2451545.5).last_updated(2451544.91568287).end();
}

// Window seeds are what follows a marker, so both of the target's decodings see records.
std::vector<Seed> window_seeds() {
    const auto records = [](Block block) {
        const Bytes& bytes = block.bytes();
        return Bytes(bytes.begin() + 15, bytes.end());
    };
    std::vector<Seed> seeds = {
        {"all-fields", records(every_field())},
        {"end-5", records(Block().code(5))},
        {"title-twice", records(Block().title("one").title("two").end(310))},
        {"empty-text", records(Block().title("").end())},
        {"cut-text", records(Block().text_with_length(2, 40, kIndex1252, "short"))},
        {"cut-real", records(Block().code(41).raw(Bytes{0, 0, 0}))},
        {"cut-code", records(Block().title("t").raw(Bytes{2}))},
        {"long-text", records(Block().comments(std::string(6000, 'x'), kIndex1252).end())},
        {"marker-title", records(Block().title("KELPROPS COOKIE").code(5))},
    };
    // A window with text before its marker, and a second block after the first.
    Bytes two = drawing::fixtures::bytes_of("leading bytes ");
    for (const Block& block : {Block().title("A").end(), Block().author("B").end()}) {
        two.insert(two.end(), block.bytes().begin(), block.bytes().end());
    }
    seeds.push_back({"two-blocks", two});
    return seeds;
}

std::vector<Seed> scan_seeds() {
    return {
        {"fallback-start", DrawingBuilder().block(Block().title("T").end()).bytes()},
        {"locator-start", DrawingBuilder().scan_start(300).block_at(300, every_field()).bytes()},
        {"start-zero",
         DrawingBuilder().scan_start(0).block_at(100, Block().title("z").end()).bytes()},
        {"negative-start",
         DrawingBuilder().scan_start(-5).block_at(2048, Block().title("n").end()).bytes()},
        {"start-past-end",
         DrawingBuilder().scan_start(1 << 20).block(Block().title("p").end()).bytes()},
        {"count-5000", DrawingBuilder()
                           .scan_start(200)
                           .locator_count(5000)
                           .block_at(200, Block().title("c").end())
                           .bytes()},
        {"two-blocks", DrawingBuilder()
                           .block_at(2048, Block().title("first").custom(3, "x").end())
                           .block_at(3000, Block().title("second").end())
                           .bytes()},
        {"reals-only", DrawingBuilder().block(Block().created(2451545.0).end()).bytes()},
        // Markers across and at the end of the first 32768-byte window.
        {"straddle",
         DrawingBuilder().scan_start(0).block_at(32768 - 8, Block().title("across").end()).bytes()},
        {"window-end", DrawingBuilder()
                           .scan_start(0)
                           .marker_at(32768 - 15)
                           .raw_at(32768, Bytes{2, 0, 1, 0, 0, 'w', 0, 0})
                           .bytes()},
        {"no-marker", DrawingBuilder().pad_to(4096).bytes()},
        {"short", Bytes{'Q', 'Z', '1', '0'}},
    };
}

// A run-length preview of every code: runs, an odd absolute run and its pad byte, a delta,
// ends of line and of bitmap; and one whose codes run past the line, the picture and the data.
Bytes run_length_preview(uint16_t bits, bool well_formed) {
    DibBuilder dib(6, 4, bits);
    for (uint32_t i = 0; i < 16; ++i) {
        dib.colour(0x111111 * i);
    }
    RunLengthCodes codes;
    if (well_formed) {
        codes.run(6, 0x12)
            .end_of_line()
            .absolute(3, {0x34, 0x56, 0x78})
            .delta(1, 1)
            .run(2, 0x9A)
            .end_of_line()
            .run(3, 0xBC)
            .end_of_bitmap();
    } else {
        codes.run(9, 0x12)
            .absolute(7, {1, 2, 3, 4, 5, 6, 7})
            .end_of_line()
            .delta(200, 0)
            .run(1, 0x34)
            .delta(0, 9)
            .raw({0, 9, 1, 2});
    }
    return dib.run_length(codes.bytes()).bytes();
}

std::vector<Seed> preview_seeds() {
    const Bytes dib = DibBuilder(4, 2, 8).colour(0).colour(0xFFFFFF).fill(1).bytes();
    const Bytes small(24, 0x42);
    return {
        {"one-dib", DrawingBuilder().preview(dib).bytes()},
        {"run-length-8", DrawingBuilder().preview(run_length_preview(8, true)).bytes()},
        {"run-length-4", DrawingBuilder().preview(run_length_preview(4, true)).bytes()},
        {"run-length-8-past-the-edges",
         DrawingBuilder().preview(run_length_preview(8, false)).bytes()},
        {"run-length-4-past-the-edges",
         DrawingBuilder().preview(run_length_preview(4, false)).bytes()},
        {"codes-1-2-3", DrawingBuilder()
                            .preview_directory_at(100, {{1, 200, 24}, {2, 300, 24}, {3, 400, 24}})
                            .raw_at(200, small)
                            .raw_at(300, dib)
                            .raw_at(400, small)
                            .bytes()},
        {"first-past-end", DrawingBuilder()
                               .preview_directory_at(100, {{2, 250, 100000}, {2, 250, 30}})
                               .raw_at(250, small)
                               .pad_to(300)
                               .bytes()},
        {"count-0",
         DrawingBuilder().preview_directory_at(100, {{2, 200, 10}}, 0).pad_to(220).bytes()},
        {"cut-directory", DrawingBuilder()
                              .preview_directory_at(100, {{2, 50, 10}}, 3)
                              .cut_to(100 + 21 + 14)
                              .bytes()},
        {"size-0", DrawingBuilder().preview_directory_at(100, {{2, 130, 0}}).bytes()},
        {"offset-past-end", DrawingBuilder().image_offset(5000).pad_to(200).bytes()},
        {"offset-wraps", DrawingBuilder().image_offset(0xFFFFFFF0u).pad_to(200).bytes()},
    };
}

bool write_all(const std::filesystem::path& dir, const std::vector<Seed>& seeds) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        return false;
    }
    for (const Seed& seed : seeds) {
        if (!drawing::fixtures::write_file(dir / seed.name, seed.bytes)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    if (!write_all(dir / "window", window_seeds()) || !write_all(dir / "scan", scan_seeds()) ||
        !write_all(dir / "preview", preview_seeds())) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
