#include "drawing/code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "test_support.h"

namespace drawing {
namespace {

using WideString = std::basic_string<WideChar>;

// UTF-16 literals in the platform's wide character type.
WideString wide_of(std::u16string_view text) {
    return WideString(text.begin(), text.end());
}

TEST(CodePageTest, SystemCodePageIs1252ByDefault) {
    // Natively the layer's default; under Wine the default prefix's ANSI code page.
    EXPECT_EQ(system_ansi_code_page(), 1252u);
}

#ifndef _WIN32
TEST(CodePageTest, SystemCodePageCanBeSetNatively) {
    {
        fixtures::SystemCodePage code_page(1251);
        EXPECT_EQ(system_ansi_code_page(), 1251u);
    }
    EXPECT_EQ(system_ansi_code_page(), 1252u);
}
#endif

TEST(CodePageTest, EveryCodePageOfTheRecordMapIsValid) {
    for (uint32_t code_page :
         {437u, 850u, 852u, 855u, 857u,  860u,  861u,  863u,  864u,  865u,  866u,  869u,  874u,
          932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1361u}) {
        EXPECT_TRUE(is_valid_code_page(code_page)) << code_page;
    }
}

TEST(CodePageTest, NoConversionCodePagesAreNotValid) {
    for (uint32_t code_page : {0u, 1200u, 1201u, 12345u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(is_valid_code_page(code_page)) << code_page;
    }
}

struct RoundTripCase {
    const char* name;
    uint32_t code_page;
    std::string bytes;
    std::u16string wide;
};

class CodePageRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(CodePageRoundTrip, ConvertsBothWays) {
    const RoundTripCase& c = GetParam();
    WideChar wide[64] = {};
    const int units = multibyte_to_wide(c.code_page, c.bytes.c_str(), -1, wide, 64);
    ASSERT_EQ(units, static_cast<int>(c.wide.size()) + 1);  // the terminator counts
    EXPECT_EQ(WideString(wide, c.wide.size()), wide_of(c.wide));
    EXPECT_EQ(wide[c.wide.size()], 0);

    char narrow[64] = {};
    const int bytes = wide_to_multibyte(c.code_page, wide, -1, narrow, 64);
    ASSERT_EQ(bytes, static_cast<int>(c.bytes.size()) + 1);
    EXPECT_EQ(std::string(narrow), c.bytes);
}

const RoundTripCase kRoundTripCases[] = {
    {"Ascii1252", 1252, "Plan A-1", u"Plan A-1"},
    {"Western1252", 1252, "\x80\xE9\x9F", u"\u20AC\u00E9\u0178"},
    {"Cyrillic1251", 1251, "\xC0\xFF\xB9", u"\u0410\u044F\u2116"},
    {"CentralEuropean1250", 1250, "\x8A\xA5", u"\u0160\u0104"},
    {"Greek1253", 1253, "\xC1", u"\u0391"},
    {"Turkish1254", 1254, "\xD0", u"\u011E"},
    {"Arabic1256", 1256, "\xC7", u"\u0627"},
    {"Baltic1257", 1257, "\xC0", u"\u0104"},
    {"Thai874", 874, "\xA1", u"\u0E01"},
    {"Oem437", 437, "\x82\xDB", u"\u00E9\u2588"},
    {"Oem850", 850, "\x9B", u"\u00F8"},
    {"Oem866", 866, "\x80", u"\u0410"},
    {"Japanese932", 932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
    {"Japanese932HalfWidth", 932, "\xB1", u"\uFF71"},
    {"Chinese936", 936, "\xC4\xE3\xBA\xC3", u"\u4F60\u597D"},
    {"Korean949", 949, "\xC7\xD1", u"\uD55C"},
    {"Chinese950", 950, "\xA4\xA4", u"\u4E2D"},
    {"Johab1361", 1361, "\xD0\x65", u"\uD55C"},
    {"Empty", 1252, "", u""},
};

INSTANTIATE_TEST_SUITE_P(Cases, CodePageRoundTrip, ::testing::ValuesIn(kRoundTripCases),
                         fixtures::CaseName());

TEST(CodePageTest, ExplicitLengthConvertsNoTerminator) {
    WideChar wide[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(multibyte_to_wide(1252, "abc", 3, wide, 8), 3);
    EXPECT_EQ(WideString(wide, 4), (WideString{'a', 'b', 'c', 'x'}));
    char narrow[8] = "yyyyyyy";
    EXPECT_EQ(wide_to_multibyte(1252, wide, 3, narrow, 8), 3);
    EXPECT_EQ(std::string(narrow, 4), "abcy");
}

TEST(CodePageTest, CapacityZeroAsksForTheSize) {
    EXPECT_EQ(multibyte_to_wide(932,
                                "\x93\xFA"
                                "ab",
                                -1, nullptr, 0),
              4);
    const WideChar wide[] = {0x65E5, 'a', 0};
    EXPECT_EQ(wide_to_multibyte(932, wide, -1, nullptr, 0), 4);
    EXPECT_EQ(wide_to_multibyte(1252, wide, -1, nullptr, 0), 3);
}

TEST(CodePageTest, BufferTooSmallFails) {
    WideChar wide[3];
    EXPECT_EQ(multibyte_to_wide(1252, "abc", -1, wide, 3), 0);
    const WideChar text[] = {0x65E5, 0x672C, 0};
    char narrow[5];
    EXPECT_EQ(wide_to_multibyte(932, text, -1, narrow, 4), 0);
    EXPECT_EQ(wide_to_multibyte(932, text, -1, narrow, 5), 5);
}

TEST(CodePageTest, MissingCharactersBecomeTheDefaultCharacter) {
    const WideChar text[] = {'A', 0x0410, 0x4E2D, 'z', 0};
    char narrow[16] = {};
    EXPECT_EQ(wide_to_multibyte(1252, text, -1, narrow, 16), 5);
    EXPECT_STREQ(narrow, "A??z");
}

TEST(CodePageTest, InvalidCodePagesDoNotConvert) {
    WideChar wide[8];
    char narrow[8];
    const WideChar text[] = {'a', 0};
    for (uint32_t code_page : {1200u, 12345u}) {
        EXPECT_EQ(multibyte_to_wide(code_page, "a", -1, wide, 8), 0) << code_page;
        EXPECT_EQ(wide_to_multibyte(code_page, text, -1, narrow, 8), 0) << code_page;
    }
}

}  // namespace
}  // namespace drawing
