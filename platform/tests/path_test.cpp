#include "platform/path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/debug_output.h"

namespace {

const HRESULT kTooLong = HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);

struct JoinCase {
    const char* name;
    std::vector<std::string> parts;  // up to three
    HRESULT result;
    std::string joined;  // when it fits
};

// "C:\ddd..." of `length` characters.
std::string of_length(size_t length) {
    return "C:\\" + std::string(length - 3, 'd');
}

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, JoinsExactlyOrRefusesUntouchedWithATrace) {
    const JoinCase& c = GetParam();
    ASSERT_LE(c.parts.size(), 3u);
    const char* parts[3] = {"", "", ""};
    for (size_t i = 0; i < c.parts.size(); ++i) {
        parts[i] = c.parts[i].c_str();
    }
    char path[MAX_PATH];
    memset(path, 'x', sizeof path);
    path[MAX_PATH - 1] = '\0';
    const std::string before = path;

    platform::testing::DebugOutputCapture output;
    ASSERT_TRUE(output.ready());
    EXPECT_EQ(platform::join_path(path, {parts[0], parts[1], parts[2]}), c.result);
    const std::vector<std::string> trace = output.trace();
    if (SUCCEEDED(c.result)) {
        EXPECT_EQ(std::string(path), c.joined);
        EXPECT_TRUE(trace.empty());
        return;
    }
    EXPECT_EQ(std::string(path), before);
    ASSERT_EQ(trace.size(), 1u);
    const std::string& line = trace[0];
    EXPECT_EQ(line.rfind("tessary: platform/path.cpp(", 0), 0u) << line;
    const std::string code = "): 0x800700CE\n";
    ASSERT_GE(line.size(), code.size());
    EXPECT_EQ(line.substr(line.size() - code.size()), code);
}

// No separator is put in or taken out: the names bring their own leading backslash.
INSTANTIATE_TEST_SUITE_P(
    Path, JoinPathTest,
    ::testing::Values(
        JoinCase{"NameToDirectory",
                 {"C:\\Drawings", "\\qzTessary.___files"},
                 S_OK,
                 "C:\\Drawings\\qzTessary.___files"},
        JoinCase{"NameToBareDrive", {"C:", "\\probex.dll"}, S_OK, "C:\\probex.dll"},
        JoinCase{
            "DriveRootKeepsBothBackslashes", {"C:\\", "\\desktop.ini"}, S_OK, "C:\\\\desktop.ini"},
        JoinCase{"NoSeparatorPutIn", {"C:\\Drawings", "plans"}, S_OK, "C:\\Drawingsplans"},
        JoinCase{"RegistryKeyOfThreeParts",
                 {"CLSID\\", "{0}", "\\InProcServer32"},
                 S_OK,
                 "CLSID\\{0}\\InProcServer32"},
        JoinCase{"Empty", {}, S_OK, ""},
        JoinCase{"CopyOf259", {of_length(MAX_PATH - 1)}, S_OK, of_length(MAX_PATH - 1)},
        JoinCase{"JoinOf259",
                 {of_length(MAX_PATH - 1 - 11), "\\probex.dll"},
                 S_OK,
                 of_length(MAX_PATH - 1 - 11) + "\\probex.dll"},
        JoinCase{"CopyOf260", {of_length(MAX_PATH)}, kTooLong, ""},
        JoinCase{"JoinOf260", {of_length(MAX_PATH - 11), "\\probex.dll"}, kTooLong, ""},
        JoinCase{"LastPartOverflows", {of_length(MAX_PATH - 2), "\\", "x"}, kTooLong, ""},
        JoinCase{"FarTooLong", {of_length(4 * MAX_PATH), "\\x"}, kTooLong, ""}),
    [](const ::testing::TestParamInfo<JoinCase>& param_info) { return param_info.param.name; });

TEST(PathTest, APartMayBeTheBufferItself) {
    char path[MAX_PATH] = "C:\\Drawings";
    ASSERT_EQ(platform::join_path(path, {path, "\\qzTessary.___files"}), S_OK);
    EXPECT_STREQ(path, "C:\\Drawings\\qzTessary.___files");
    ASSERT_EQ(platform::join_path(path, {"D:", path + 2}), S_OK);
    EXPECT_STREQ(path, "D:\\Drawings\\qzTessary.___files");
}

TEST(PathTest, ANullPartIsRefused) {
    char path[MAX_PATH] = "kept";
    EXPECT_EQ(platform::join_path(path, {"C:\\", nullptr}), E_POINTER);
    EXPECT_STREQ(path, "kept");
}

}  // namespace
