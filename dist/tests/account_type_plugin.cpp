// A stand-in for the UserInfo plugin that NSIS installers call, whose GetAccountType always
// answers "User": the installer built with it shows how the real one behaves for an account
// that is not an administrator's, which Wine cannot give (every Wine process is an
// administrator's). NSIS finds a plugin's functions by their exported names.
#include <windows.h>

namespace {

// NSIS's plugin stack: a linked list of strings of the installer's string size.
struct StackItem {
    StackItem* next;
    wchar_t text[1];
};

}  // namespace

extern "C" __declspec(dllexport) void __cdecl GetAccountType(HWND, int string_size, wchar_t*,
                                                             StackItem** top, void*) {
    if (top == nullptr || string_size <= 0) {
        return;
    }
    const SIZE_T bytes = sizeof(StackItem) + static_cast<SIZE_T>(string_size) * sizeof(wchar_t);
    auto* item = static_cast<StackItem*>(GlobalAlloc(GPTR, bytes));
    if (item == nullptr) {
        return;
    }
    lstrcpynW(item->text, L"User", string_size);
    item->next = *top;
    *top = item;
}
