#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

namespace {

TEST(TextTest, NullGivesNull) {
    EXPECT_EQ(platform::to_ansi(nullptr), nullptr);
    EXPECT_EQ(platform::to_wide(nullptr), nullptr);
}

TEST(TextTest, RoundTripsInTheSystemCodePage) {
    struct Case {
        const wchar_t* wide;
        const char* ansi;
    };
    // Wine's default system code page is 1252.
    ASSERT_EQ(GetACP(), 1252u);
    const Case cases[] = {
        {L"", ""},
        {L"C:\\Drawings\\plan 1.dwg", "C:\\Drawings\\plan 1.dwg"},
        {L"Caf\u00e9 \u00a3", "Caf\xe9 \xa3"},
    };
    for (const Case& c : cases) {
        platform::AnsiText ansi = platform::to_ansi(c.wide);
        ASSERT_NE(ansi, nullptr);
        EXPECT_STREQ(ansi.get(), c.ansi);
        platform::WideText wide = platform::to_wide(c.ansi);
        ASSERT_NE(wide, nullptr);
        EXPECT_STREQ(wide.get(), c.wide);
    }
}

// Never a look-alike: with best fit, "Łodź" would come out as "Lodz", the name of some other
// file. to_ansi_exact refuses such a text altogether.
TEST(TextTest, UnrepresentableCharactersBecomeTheDefaultCharacter) {
    struct Case {
        const wchar_t* wide;
        const char* ansi;
    };
    const Case cases[] = {
        {L"a\u4e2db", "a?b"},
        {L"\u0141od\u017a.kel", "?od?.kel"},
        {L"\u0427\u0435\u0440\u0442\u0435\u0436", "??????"},
    };
    for (const Case& c : cases) {
        platform::AnsiText ansi = platform::to_ansi(c.wide);
        ASSERT_NE(ansi, nullptr);
        EXPECT_STREQ(ansi.get(), c.ansi);
        EXPECT_EQ(platform::to_ansi_exact(c.wide), nullptr);
    }
    platform::AnsiText exact = platform::to_ansi_exact(L"Caf\u00e9");
    ASSERT_NE(exact, nullptr);
    EXPECT_STREQ(exact.get(), "Caf\xe9");
}

TEST(TextTest, StopsAtTheFirstNul) {
    const wchar_t text[] = L"ab\0cd";
    platform::AnsiText ansi = platform::to_ansi(text);
    ASSERT_NE(ansi, nullptr);
    EXPECT_STREQ(ansi.get(), "ab");
}

// Three bytes per character in UTF-8: more than twice the length plus one.
TEST(TextTest, MultiByteCodePagesAreNeverCut) {
    const wchar_t* euros = L"\u20ac\u20ac\u20ac\u20ac\u20ac";
    platform::AnsiText utf8 = platform::wide_to_code_page(CP_UTF8, euros);
    ASSERT_NE(utf8, nullptr);
    EXPECT_STREQ(utf8.get(), "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC");

    // A character outside the basic plane takes two UTF-16 units for its four bytes.
    platform::WideText wide = platform::code_page_to_wide(CP_UTF8, "x\xF0\x9F\x98\x80y");
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide.get(), L"x\xD83D\xDE00y");
}

TEST(TextTest, FailedConversionGivesNull) {
    EXPECT_EQ(platform::wide_to_code_page(12345, L"abc"), nullptr);
    EXPECT_EQ(platform::code_page_to_wide(12345, "abc"), nullptr);
}

}  // namespace
