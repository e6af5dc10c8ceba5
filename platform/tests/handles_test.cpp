#include "platform/handles.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "platform/gdi.h"
#include "platform/result.h"
#include "platform/testing/handles.h"

namespace {

// A handle kind whose close leaves an error of its own behind, as a CloseHandle that fails does.
struct ClobberingTraits {
    using Value = int;
    static Value empty() { return 0; }
    static void close(Value) {
        ++closes;
        SetLastError(ERROR_INVALID_HANDLE);
    }
    static int closes;
};
int ClobberingTraits::closes = 0;

using ClobberingHandle = platform::UniqueAny<ClobberingTraits>;

TEST(UniqueAnyTest, ClosingKeepsTheThreadsLastError) {
    struct Case {
        const char* name;
        std::function<void()> close_one;
    };
    const Case cases[] = {
        {"out of scope", [] { ClobberingHandle handle(1); }},
        {"reset", [] { ClobberingHandle(1).reset(); }},
        {"reset to another",
         [] {
             ClobberingHandle handle(1);
             handle.reset(2);
             handle.release();
         }},
        {"put", [] { *ClobberingHandle(1).put() = 0; }},
        {"move assignment",
         [] {
             ClobberingHandle handle(1);
             handle = ClobberingHandle();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int closes = ClobberingTraits::closes;
        SetLastError(ERROR_FILE_NOT_FOUND);
        c.close_one();
        EXPECT_EQ(ClobberingTraits::closes, closes + 1);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
}

// The case the rule is for: a call fails, a handle is closed on the way out, and the caller
// turns the thread's last error into its result. Closing a handle protected from close fails
// with an error of its own.
TEST(UniqueAnyTest, AFailedCallKeepsItsErrorPastAFailingClose) {
    wchar_t directory[MAX_PATH];
    wchar_t path[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, directory), 0u);
    ASSERT_NE(GetTempFileNameW(directory, L"tes", 0, path), 0u);
    platform::testing::FileHandle held(
        CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid());
    const HANDLE raw = held.get();
    ASSERT_TRUE(
        SetHandleInformation(raw, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE));

    EXPECT_EQ(CreateFileW(L"C:\\no such directory\\file", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    held.reset();
    EXPECT_EQ(platform::hresult_from_last_error(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));

    // The close did fail: the handle is still open.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(raw));
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(SetHandleInformation(raw, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0));
    EXPECT_TRUE(CloseHandle(raw));
    EXPECT_TRUE(DeleteFileW(path));
}

// A selection is put back once, by the guard that holds it last: the guard it moved out of puts
// nothing back, and a guard assigned to puts its own back first.
TEST(SelectedObjectTest, PutsBackWhatItReplacedOnceWhereverItMoved) {
    const platform::MemoryDc dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const HGDIOBJ original = GetCurrentObject(dc.get(), OBJ_BITMAP);
    const platform::GdiObject<HBITMAP> first(CreateCompatibleBitmap(dc.get(), 2, 2));
    const platform::GdiObject<HBITMAP> second(CreateCompatibleBitmap(dc.get(), 2, 2));
    ASSERT_TRUE(original && first && second);
    const auto current = [&dc] { return GetCurrentObject(dc.get(), OBJ_BITMAP); };
    {
        platform::SelectedObject outer(dc.get(), first.get());
        ASSERT_TRUE(outer);
        {
            platform::SelectedObject moved(std::move(outer));
            EXPECT_FALSE(outer);
            EXPECT_EQ(current(), first.get());
            platform::SelectedObject assigned(dc.get(), second.get());
            EXPECT_EQ(current(), second.get());
            assigned = std::move(moved);
            EXPECT_EQ(current(), first.get());
        }
        EXPECT_EQ(current(), original);
        SelectObject(dc.get(), second.get());
    }
    EXPECT_EQ(current(), second.get());
    SelectObject(dc.get(), original);
}

}  // namespace
