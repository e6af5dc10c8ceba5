// tessary-shell: plays the shell's part for the registered folder context-menu handler.
//
//   tessary-shell FOLDER...                 lists what the handler adds to the selection's menu
//   tessary-shell --invoke TEXT FOLDER...   and then picks the item whose text is TEXT
//
// It loads the handler the way the shell does: the class id from
// HKCR\Directory\Shellex\ContextMenuHandlers\Tessary_Menu and the class itself, each from the
// user's own classes first, as Windows reads them (see class_lookup.h), the selection as the data
// object that the shell's own folder object gives for it, Initialize, QueryContextMenu into a real
// popup menu, InvokeCommand. Each menu item is printed as a line: its position, then "separator" or
// the item's text in quotes. Exit 0 on success, 1 when a step fails, 2 for a bad command line.
#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "class_lookup.h"
#include "platform/handles.h"

namespace {

using platform::ComPtr;

constexpr wchar_t kHandlerKey[] = L"Directory\\Shellex\\ContextMenuHandlers\\Tessary_Menu";
constexpr UINT kFirstCommand = 1;
constexpr UINT kLastCommand = 0x7FFF;

int fail(const char* step, HRESULT hr) {
    std::fprintf(stderr, "tessary-shell: %s failed (0x%08lX)\n", step,
                 static_cast<unsigned long>(hr));
    return 1;
}

// The item ID lists of a selection: the parent folder's, and each selected item's within it.
class Selection {
  public:
    ~Selection() {
        for (PIDLIST_ABSOLUTE item : absolute_) {
            CoTaskMemFree(item);
        }
        CoTaskMemFree(parent_);
    }

    HRESULT add(const wchar_t* path) {
        PIDLIST_ABSOLUTE item = nullptr;
        const HRESULT hr = SHParseDisplayName(path, nullptr, &item, 0, nullptr);
        if (FAILED(hr)) {
            return hr;
        }
        absolute_.push_back(item);
        return S_OK;
    }

    // The data object that the shell's folder object hands out for the selection, as the shell
    // passes it to a context-menu handler. All items must share the first one's parent.
    HRESULT data_object(ComPtr<IDataObject>& out) {
        ComPtr<IShellFolder> folder;
        PCUITEMID_CHILD first = nullptr;
        HRESULT hr = SHBindToParent(absolute_.front(), IID_IShellFolder, folder.put_void(), &first);
        if (FAILED(hr)) {
            return hr;
        }
        std::vector<PCUITEMID_CHILD> children;
        for (PIDLIST_ABSOLUTE item : absolute_) {
            children.push_back(ILFindLastID(item));
        }
        parent_ = ILClone(absolute_.front());
        if (!parent_ || !ILRemoveLastID(parent_)) {
            return E_OUTOFMEMORY;
        }
        hr = folder->GetUIObjectOf(nullptr, static_cast<UINT>(children.size()), children.data(),
                                   IID_IDataObject, nullptr, out.put_void());
        return hr;
    }

    PCIDLIST_ABSOLUTE parent() const { return parent_; }

  private:
    std::vector<PIDLIST_ABSOLUTE> absolute_;
    PIDLIST_ABSOLUTE parent_ = nullptr;
};

// The handler's class as the shell reads it from HKEY_CLASSES_ROOT: from the user's own classes
// when they hold the key, else from the machine's.
HRESULT registered_handler(CLSID& clsid) {
    wchar_t text[64] = {};
    LONG size = sizeof text;
    const platform::RegKey user = user_classes();
    LONG status =
        user ? RegQueryValueW(user.get(), kHandlerKey, text, &size) : ERROR_FILE_NOT_FOUND;
    if (status != ERROR_SUCCESS) {
        size = sizeof text;
        status = RegQueryValueW(HKEY_CLASSES_ROOT, kHandlerKey, text, &size);
    }
    if (status != ERROR_SUCCESS) {
        return HRESULT_FROM_WIN32(static_cast<DWORD>(status));
    }
    return CLSIDFromString(text, &clsid);
}

std::string to_utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string out(static_cast<size_t>(size - 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    return out;
}

// Prints the menu and returns the command id of the item whose text is `wanted`, or 0.
UINT list_menu(HMENU menu, const wchar_t* wanted) {
    UINT found = 0;
    const int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID;
        GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info);
        if (info.fType & MFT_SEPARATOR) {
            std::printf("%d separator\n", position);
            continue;
        }
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(position), text, 256, MF_BYPOSITION);
        std::printf("%d \"%s\"\n", position, to_utf8(text).c_str());
        if (wanted && found == 0 && std::wcscmp(text, wanted) == 0) {
            found = info.wID;
        }
    }
    return found;
}

int run(int argc, wchar_t** argv) {
    const wchar_t* invoke = nullptr;
    int first_path = 1;
    if (argc > 2 && std::wcscmp(argv[1], L"--invoke") == 0) {
        invoke = argv[2];
        first_path = 3;
    }
    if (first_path >= argc) {
        std::fprintf(stderr, "usage: tessary-shell [--invoke TEXT] FOLDER...\n");
        return 2;
    }

    CLSID clsid;
    HRESULT hr = registered_handler(clsid);
    if (FAILED(hr)) {
        return fail("reading the handler's registration", hr);
    }
    ComPtr<IShellExtInit> init;
    hr = create_class_instance(clsid, IID_IShellExtInit, init.put_void());
    if (FAILED(hr)) {
        return fail("creating the handler", hr);
    }

    Selection selection;
    for (int i = first_path; i < argc; ++i) {
        hr = selection.add(argv[i]);
        if (FAILED(hr)) {
            return fail("parsing a selected path", hr);
        }
    }
    ComPtr<IDataObject> data;
    hr = selection.data_object(data);
    if (FAILED(hr)) {
        return fail("getting the selection's data object", hr);
    }
    hr = init->Initialize(selection.parent(), data.get(), nullptr);
    if (FAILED(hr)) {
        return fail("IShellExtInit::Initialize", hr);
    }

    ComPtr<IContextMenu> menu_handler;
    hr = init.query(menu_handler);
    if (FAILED(hr)) {
        return fail("asking for IContextMenu", hr);
    }
    const HMENU menu = CreatePopupMenu();
    if (!menu) {
        return fail("CreatePopupMenu", HRESULT_FROM_WIN32(GetLastError()));
    }
    hr = menu_handler->QueryContextMenu(menu, 0, kFirstCommand, kLastCommand, CMF_NORMAL);
    std::printf("QueryContextMenu 0x%08lX\n", static_cast<unsigned long>(hr));
    const UINT command = list_menu(menu, invoke);
    DestroyMenu(menu);
    if (FAILED(hr)) {
        return 1;
    }
    if (!invoke) {
        return 0;
    }
    if (command == 0) {
        std::fprintf(stderr, "tessary-shell: no item \"%s\" on the menu\n",
                     to_utf8(invoke).c_str());
        return 1;
    }

    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.lpVerb = MAKEINTRESOURCEA(command - kFirstCommand);
    info.nShow = SW_SHOWNORMAL;
    hr = menu_handler->InvokeCommand(&info);
    std::printf("InvokeCommand 0x%08lX\n", static_cast<unsigned long>(hr));
    return SUCCEEDED(hr) ? 0 : 1;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) {
        return 1;
    }
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int status = run(argc, argv);
    if (SUCCEEDED(init)) {
        CoUninitialize();
    }
    LocalFree(argv);
    return status;
}
