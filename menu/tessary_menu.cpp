#include "tessary_menu.h"

#include "folder_installer.h"
#include "platform/module.h"
#include "platform/path.h"
#include "platform/registry.h"
#include "platform/result.h"
#include "platform/text.h"

platform::InterfaceMap Tessary_Menu::interfaces() {
    static const platform::InterfaceEntry entries[] = {
        platform::interface_entry<Tessary_Menu, ITessary_Menu>(),
        platform::interface_entry<Tessary_Menu, IDispatch, ITessary_Menu>(),
        platform::interface_entry<Tessary_Menu, IShellExtInit>(),
        platform::interface_entry<Tessary_Menu, IContextMenu>(),
        platform::interface_entry<Tessary_Menu, IObjectSafety>(),
    };
    return platform::interface_map<Tessary_Menu>(entries);
}

STDMETHODIMP Tessary_Menu::RegMenu() {
    return platform::module().register_classes();
}

namespace {

// Deletes `parent`\Tessary_Menu below the machine's classes, where registration wrote it; only
// a parent that cannot be opened is reported.
HRESULT delete_handler_key(const wchar_t* parent) {
    platform::RegKey classes;
    RETURN_IF_FAILED(platform::open_machine_classes(KEY_READ, false, classes));
    platform::RegKey key;
    const LONG opened = RegOpenKeyExW(classes.get(), parent, 0, KEY_ALL_ACCESS, key.put());
    RETURN_HR_IF(platform::hresult_from_error(opened), opened != ERROR_SUCCESS);
    RegDeleteKeyW(key.get(), L"Tessary_Menu");
    return S_OK;
}

}  // namespace

STDMETHODIMP Tessary_Menu::UnregMenu() {
    RETURN_IF_FAILED(delete_handler_key(
        L"Software\\Microsoft\\Windows\\CurrentVersion\\ShellExtensions\\Approved"));
    return delete_handler_key(L"Directory\\Shellex\\ContextMenuHandlers");
}

STDMETHODIMP Tessary_Menu::IsLumexPresent(LONG* result) {
    RETURN_HR_IF(E_POINTER, !result);
    // Only the key's presence counts; the class it names is not followed.
    *result = platform::lumex_present() ? 1 : 0;
    return S_OK;
}

STDMETHODIMP Tessary_Menu::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
    data_ = platform::ComPtr<IDataObject>(data);
    return S_OK;
}

HRESULT Tessary_Menu::store_single_path(HDROP drop) {
    if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) != 1) {
        return S_FALSE;
    }
    // DragQueryFile cuts a name that does not fit the buffer, so its length is asked first. An
    // empty name is no folder (the list was empty: some systems count it as one name).
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    if (length == 0) {
        return S_FALSE;
    }
    RETURN_HR_IF(platform::hresult_from_error(ERROR_FILENAME_EXCED_RANGE), length >= MAX_PATH);
    wchar_t wide[MAX_PATH];
    RETURN_HR_IF(platform::hresult_from_error(ERROR_INVALID_DATA),
                 DragQueryFileW(drop, 0, wide, MAX_PATH) != length);
    // The name is taken as the shell gives it and made ANSI here, without best fit: a name the
    // code page cannot hold would otherwise come out as another folder's name (Łodź as Lodz),
    // and that folder would be customised instead. Such a selection is not offered the command.
    const platform::AnsiText path = platform::to_ansi_exact(wide);
    RETURN_HR_IF(platform::hresult_from_error(ERROR_NO_UNICODE_TRANSLATION), !path);
    if (path[0] == '\0') {
        return S_FALSE;
    }
    // A name of fewer than 260 characters can still need more bytes in a multibyte code page.
    return platform::join_path(folder_path_, {path.get()});
}

STDMETHODIMP Tessary_Menu::QueryContextMenu(HMENU menu, UINT index, UINT first_command, UINT,
                                            UINT) {
    RETURN_HR_IF(E_FAIL, !data_);
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    const HRESULT got = data_->GetData(&format, &medium);
    // The selection is read once: a second query needs a new Initialize.
    data_.reset();
    if (FAILED(got)) {
        TRACED(got);
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    }
    const HRESULT stored = medium.tymed == TYMED_HGLOBAL && medium.hGlobal
                               ? store_single_path(static_cast<HDROP>(medium.hGlobal))
                               : S_FALSE;
    ReleaseStgMedium(&medium);
    // A selection that is not one folder, or whose path was refused, is not offered the
    // command: the shell reads the count of identifiers used, 0, and no failure.
    if (stored != S_OK) {
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    }
    InsertMenuA(menu, index, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    InsertMenuA(menu, index + 1, MF_BYPOSITION | MF_STRING, first_command, "Tessary");
    InsertMenuA(menu, index + 2, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);
}

STDMETHODIMP Tessary_Menu::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    RETURN_HR_IF(E_FAIL, !info);
    // A verb that is not an integer resource (set above its low 16 bits, all 64 of them on x64)
    // is a string; ours has none. Any offset is ours.
    RETURN_HR_IF(E_FAIL, !IS_INTRESOURCE(info->lpVerb));
    RETURN_HR_IF(E_FAIL, folder_path_[0] == '\0');
    // FolderInstaller makes E_FAIL of any failure inside it; that is what the shell is told.
    return FolderInstaller(folder_path_);
}

STDMETHODIMP Tessary_Menu::GetCommandString(UINT_PTR, UINT, UINT*, CHAR*, UINT) {
    return S_OK;
}
