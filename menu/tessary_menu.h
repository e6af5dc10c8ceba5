// Tessary_Menu: the folder context-menu handler that offers "Tessary" on one selected folder
// and runs the folder installer on it, and the automation object that switches the command on
// and off.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include "TessaryMenu.h"
#include "platform/dispatch.h"
#include "platform/handles.h"
#include "platform/object.h"
#include "platform/object_safety.h"

class Tessary_Menu : public platform::DualDispatch<ITessary_Menu>,
                     public IShellExtInit,
                     public IContextMenu,
                     public platform::ObjectSafety {
  public:
    static platform::InterfaceMap interfaces();

    // ITessary_Menu. RegMenu writes the module's own registration again (not the siblings');
    // UnregMenu removes only the two keys that make the shell offer the command.
    STDMETHODIMP RegMenu() override;
    STDMETHODIMP UnregMenu() override;
    // 1 when HKEY_CLASSES_ROOT\Lumex.Lumex\CLSID opens for reading, else 0; S_OK either way.
    STDMETHODIMP IsLumexPresent(LONG* result) override;

    // IShellExtInit: keeps the selection's data object until the next QueryContextMenu.
    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY program_key) override;

    // IContextMenu.
    STDMETHODIMP QueryContextMenu(HMENU menu, UINT index, UINT first_command, UINT last_command,
                                  UINT flags) override;
    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    // No help text and no verb: S_OK, and the buffer is left as it is.
    STDMETHODIMP GetCommandString(UINT_PTR command, UINT kind, UINT* reserved, CHAR* buffer,
                                  UINT size) override;

  private:
    // Reads the one folder of the selection into folder_path_: S_OK. S_FALSE for any other
    // selection, and a traced failure for a path that does not fit or the code page cannot hold;
    // folder_path_ keeps what it held unless S_OK.
    HRESULT store_single_path(HDROP drop);

    platform::ComPtr<IDataObject> data_;
    char folder_path_[MAX_PATH] = {};
};
