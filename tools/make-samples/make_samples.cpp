// make-samples DIR: writes a few varied drawings into DIR and prints their paths, one a line.
// They are what the project shows kelread on: both header versions, several code pages, with
// and without previews, custom fields and dates, and a couple of awkward but valid layouts.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "drawing/testing/drawing_builder.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::Bytes;
using drawing::fixtures::DibBuilder;
using drawing::fixtures::DrawingBuilder;

// Code-page indexes of the property records.
constexpr uint8_t kAsStored = 0;
constexpr uint8_t kGreek1253 = 8;
constexpr uint8_t kJapanese932 = 22;
constexpr uint8_t kCentralEuropean1250 = 28;
constexpr uint8_t kCyrillic1251 = 29;
constexpr uint8_t kWestern1252 = 30;

// Julian day numbers with the part of the day elapsed.
constexpr double kNewYear2000Noon = 2451545.5;
constexpr double kMay2024Morning = 2460442.375;  // 2024-05-14 09:00
constexpr double kMarch2003Evening = 2452731.8;  // 2003-03-31 19:12

struct Sample {
    const char* name;
    DrawingBuilder drawing;
};

// An 8-bit palette picture of a floor plan, bottom-up rows: outer walls, two inner walls with
// door openings, and a blue stair run.
Bytes floor_plan_picture(int32_t width, int32_t height) {
    constexpr uint8_t kPaper = 0;
    constexpr uint8_t kWall = 1;
    constexpr uint8_t kStair = 2;
    DibBuilder dib(width, height, 8);
    dib.colour(0xFFFFFF).colour(0x202020).colour(0x0050C8).fill(kPaper);
    const auto wall = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y <= y1; ++y) {
            for (int32_t x = x0; x <= x1; ++x) {
                dib.pixel(x, y, kWall);
            }
        }
    };
    wall(2, 2, width - 3, 3);  // outer walls
    wall(2, height - 4, width - 3, height - 3);
    wall(2, 2, 3, height - 3);
    wall(width - 4, 2, width - 3, height - 3);
    const int32_t middle = width / 2;
    wall(middle, 2, middle + 1, height / 2 - 5);  // inner wall with a door
    wall(middle, height / 2 + 3, middle + 1, height - 3);
    wall(4, height / 2, middle / 2, height / 2 + 1);  // a room's wall, open at its end
    for (int32_t step = 0; step < 6; ++step) {        // stairs in the right half
        const int32_t y = 8 + 3 * step;
        for (int32_t x = middle + 8; x < width - 10; ++x) {
            dib.pixel(x, y, kStair);
        }
    }
    return dib.bytes();
}

// A 24-bit colour ramp stored top-down (negative height).
Bytes ramp_picture(int32_t width, int32_t height) {
    DibBuilder dib(width, -height, 24);
    for (int32_t row = 0; row < height; ++row) {
        for (int32_t x = 0; x < width; ++x) {
            const auto red = static_cast<uint32_t>(255 * x / (width - 1));
            const auto blue = static_cast<uint32_t>(255 * row / (height - 1));
            dib.pixel(x, row, red << 16 | 0x40u << 8 | blue);
        }
    }
    return dib.bytes();
}

std::vector<Sample> samples() {
    std::vector<Sample> list;

    Block office = Block()
                       .title("Office floor plan", kWestern1252)
                       .subject("Level 2, east wing", kWestern1252)
                       .author(
                           "Ren\xe9"
                           "e Fa\xe7on",
                           kWestern1252)  // Renée Façon
                       .comments("Revised after the site visit.\r\nDoors widened.", kWestern1252)
                       .keywords("plan; office; level 2", kWestern1252)
                       .last_saved_by("R. Fa\xe7on", kWestern1252)
                       .revision_number("14", kWestern1252)
                       .hyperlink_base("https://plans.example/office/", kWestern1252)
                       .custom(0, "Project 2417", kWestern1252)
                       .custom(1, "Approved", kWestern1252)
                       .custom(5, "Scale 1:50", kWestern1252)
                       .editing_time(3.25)
                       .created(kMarch2003Evening)
                       .last_updated(kMay2024Morning)
                       .end();
    list.push_back({"office-plan.kel", DrawingBuilder()
                                           .scan_start(4096)
                                           .preview(floor_plan_picture(64, 48))
                                           .block_at(4096, office)
                                           .pad_to(12000)});

    Block cyrillic =
        Block()
            .title("\xcf\xeb\xe0\xed \xfd\xf2\xe0\xe6\xe0", kCyrillic1251)  // План этажа
            .author("\xc8\xe2\xe0\xed\xee\xe2", kCyrillic1251)              // Иванов
            .custom(2, "\xd1\xf2\xe0\xe4\xe8\xff 3", kCyrillic1251)         // Стадия 3
            .created(kNewYear2000Noon)
            .last_updated(kNewYear2000Noon + 30.25)
            .end();
    list.push_back({"cyrillic-1251.kel", DrawingBuilder().version("QZ1000").block(cyrillic)});

    Block japanese = Block()
                         .title("\x90\xdd\x8c\x76\x90\x7d", kJapanese932)  // 設計図
                         .subject("\x93\x8c\x8b\x9e", kJapanese932)        // 東京
                         .keywords("A-12", kJapanese932)
                         .editing_time(0.5)
                         .created(kMay2024Morning - 100.0)
                         .end();
    list.push_back(
        {"japanese-932.kel",
         DrawingBuilder().version("QZ1000").preview(ramp_picture(40, 30)).block(japanese)});

    Block greek = Block().title("\xd3\xf7\xdd\xe4\xe9\xef", kGreek1253);  // Σχέδιο
    Block central = Block().title(
        "N\xe1\x9a"
        "e m\xec"
        "sto",
        kCentralEuropean1250);  // Náše město
    for (int i = 0; i < 10; ++i) {
        central.custom(i, "pole " + std::to_string(i), kCentralEuropean1250);
    }
    list.push_back({"greek-1253.kel", DrawingBuilder().scan_start(3000).block_at(
                                          3000, greek.last_saved_by("\xc1", kGreek1253).end())});
    list.push_back({"custom-fields-1250.kel",
                    DrawingBuilder().version("QZ1000").block(central.editing_time(1.0).end())});

    // A block that only later blocks override, and a long comment of stored bytes.
    const std::string long_comment(6000, 'x');
    list.push_back({"two-blocks.kel",
                    DrawingBuilder()
                        .scan_start(2100)
                        .block_at(2100, Block().title("First", kAsStored).custom(9, "gone").end())
                        .block_at(9000, Block()
                                            .title("Second", kAsStored)
                                            .comments(long_comment, kAsStored)
                                            .created(kNewYear2000Noon)
                                            .end())});

    list.push_back({"preview-only.kel",
                    DrawingBuilder().version("QZ1000").preview(ramp_picture(16, 16)).pad_to(4096)});
    list.push_back({"empty-title.kel",
                    DrawingBuilder().block(Block().title("").subject("", kWestern1252).end())});
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-samples DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "make-samples: cannot create %s\n", argv[1]);
        return 1;
    }
    for (const Sample& sample : samples()) {
        const std::filesystem::path path = dir / sample.name;
        if (!sample.drawing.write(path)) {
            std::fprintf(stderr, "make-samples: cannot write %s\n", path.string().c_str());
            return 1;
        }
        std::printf("%s\n", path.string().c_str());
    }
    return 0;
}
