#include "drawing/testing/run_length_cases.h"

namespace drawing::fixtures {
namespace {

using Codes = RunLengthCodes;

constexpr uint32_t kColours = 16;

uint32_t palette(uint32_t index) {
    return (0x10 * index) << 16 | (0xF0 - 0x10 * index) << 8 | (0x40 + index);
}

Bytes block(int32_t width, uint16_t bits, const Codes& codes) {
    DibBuilder dib(width, 3, bits);
    for (uint32_t i = 0; i < kColours; ++i) {
        dib.colour(palette(i));
    }
    return dib.run_length(codes.bytes()).bytes();
}

RunLengthCase eight(std::string name, const Codes& codes, std::vector<std::string> rows) {
    return {"8 bits: " + name, block(4, 8, codes), 4, 3, std::move(rows)};
}

RunLengthCase four(std::string name, const Codes& codes, std::vector<std::string> rows) {
    return {"4 bits: " + name, block(5, 4, codes), 5, 3, std::move(rows)};
}

}  // namespace

std::vector<RunLengthCase> run_length_cases() {
    return {
        // Lines from the bottom up; an absolute run of three bytes and its pad byte.
        eight("runs, ends of line, an odd absolute run",
              Codes()
                  .run(2, 1)
                  .run(2, 2)
                  .end_of_line()
                  .run(4, 3)
                  .end_of_line()
                  .absolute(3, {5, 6, 7})
                  .end_of_bitmap(),
              {"567.", "3333", "1122"}),
        eight("lines ended early",
              Codes().run(1, 1).end_of_line().run(2, 2).end_of_line().run(3, 3).end_of_bitmap(),
              {"333.", "22..", "1..."}),
        eight("delta", Codes().run(1, 1).delta(1, 1).run(1, 2).end_of_bitmap(),
              {"....", "..2.", "1..."}),
        // A delta stops at the right edge; what follows on that line is lost.
        eight("delta past the right edge",
              Codes().run(1, 1).delta(9, 0).run(1, 2).end_of_line().run(1, 3).end_of_bitmap(),
              {"....", "3...", "1..."}),
        eight("delta past the right edge and up",
              Codes().run(1, 1).delta(9, 1).run(1, 2).end_of_line().run(1, 3).end_of_bitmap(),
              {"3...", "....", "1..."}),
        eight("delta above the top", Codes().run(1, 1).delta(1, 5).run(1, 2).end_of_bitmap(),
              {"....", "....", "1..."}),
        // A run is cut at the end of its line, not carried over to the next.
        eight("run past the end of the line",
              Codes().run(6, 1).run(2, 2).end_of_line().run(4, 3).end_of_bitmap(),
              {"....", "3333", "1111"}),
        eight("absolute run past the end of the line",
              Codes()
                  .absolute(6, {1, 2, 3, 4, 5, 6})
                  .run(1, 9)
                  .end_of_line()
                  .run(1, 3)
                  .end_of_bitmap(),
              {"....", "3...", "1234"}),
        eight("early end of bitmap", Codes().run(2, 1).end_of_bitmap().run(4, 4),
              {"....", "....", "11.."}),
        eight("more lines than the picture",
              Codes()
                  .run(4, 1)
                  .end_of_line()
                  .run(4, 2)
                  .end_of_line()
                  .run(4, 3)
                  .end_of_line()
                  .run(4, 4)
                  .end_of_bitmap(),
              {"3333", "2222", "1111"}),
        // Without a closing escape, the pixels after the last one are not drawn.
        eight("no end of bitmap", Codes().run(4, 1).end_of_line().run(2, 2).delta(0, 0).run(1, 3),
              {"....", "22..", "1111"}),
        eight("run cut by the end of the data",
              Codes().run(4, 1).end_of_line().run(1, 2).delta(1, 0).raw({3}),
              {"....", "2...", "1111"}),
        eight("absolute run past the end of the data",
              Codes().run(4, 1).end_of_line().run(1, 2).delta(1, 0).raw({0, 5, 5, 6, 7}),
              {"....", "2...", "1111"}),
        eight("delta cut by the end of the data", Codes().run(1, 1).raw({0, 2, 1}),
              {"....", "....", "1..."}),
        eight("index past the colour table", Codes().run(2, 0x20).run(2, 1).end_of_bitmap(),
              {"....", "....", "##11"}),
        // Each run starts at its byte's high nibble, wherever it starts on the line.
        four("runs alternate nibbles, an odd absolute run",
             Codes()
                 .run(5, 0x12)
                 .end_of_line()
                 .run(3, 0x34)
                 .run(2, 0x56)
                 .end_of_line()
                 .absolute(5, {0x78, 0x9A, 0xB0})
                 .end_of_bitmap(),
             {"789AB", "34356", "12121"}),
        four("runs from an odd column",
             Codes()
                 .run(1, 0x12)
                 .run(3, 0x34)
                 .end_of_line()
                 .absolute(3, {0x23, 0x40})
                 .end_of_bitmap(),
             {".....", "234..", "1343."}),
        four("delta past the right edge",
             Codes()
                 .run(1, 0x12)
                 .delta(9, 0)
                 .run(2, 0x34)
                 .end_of_line()
                 .run(1, 0x55)
                 .end_of_bitmap(),
             {".....", "5....", "1...."}),
        four("runs past the end of the line",
             Codes()
                 .run(7, 0x12)
                 .run(1, 0x33)
                 .end_of_line()
                 .absolute(7, {0x12, 0x34, 0x56, 0x70})
                 .end_of_bitmap(),
             {".....", "12345", "12121"}),
        four("absolute run past the end of the data",
             Codes().run(5, 0x11).end_of_line().run(1, 0x22).delta(1, 0).raw({0, 5, 0x23, 0x45}),
             {".....", "2....", "11111"}),
        four("early end of bitmap", Codes().run(3, 0x12).end_of_bitmap().run(5, 0x33),
             {".....", ".....", "121.."}),
    };
}

std::vector<uint32_t> run_length_pixels(const RunLengthCase& c, uint32_t background) {
    std::vector<uint32_t> out;
    for (const std::string& row : c.rows) {
        for (const char ch : row) {
            if (ch == '.') {
                out.push_back(background);
            } else if (ch == '#') {
                out.push_back(0);
            } else {
                const uint32_t index = static_cast<uint32_t>(ch <= '9' ? ch - '0' : ch - 'A' + 10);
                out.push_back(palette(index));
            }
        }
    }
    return out;
}

}  // namespace drawing::fixtures
