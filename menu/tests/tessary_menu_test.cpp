// Tessary_Menu as the shell drives it, with a selection of the test's own, served by a copy of
// TessaryMenu.dll in an install directory whose registration lives in a scratch
// HKEY_CLASSES_ROOT.
#include <windows.h>
#include <objsafe.h>
#include <ole2.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drop_data_object.h"
#include "install_layout.h"
#include "platform/handles.h"
#include "platform/testing/registry_scratch.h"

namespace {

using platform::ComPtr;

// The menu's items as "text/id" lines, "-" for a separator.
std::vector<std::string> menu_items(HMENU menu) {
    std::vector<std::string> items;
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOA info = {};
        char text[64] = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = sizeof text;
        if (!GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info)) {
            items.push_back("?");
        } else if (info.fType & MFT_SEPARATOR) {
            items.push_back("-" + std::to_string(info.wID));
        } else {
            items.push_back(std::string(text) + "/" + std::to_string(info.wID));
        }
    }
    return items;
}

class Menu {
  public:
    Menu() : menu_(CreatePopupMenu()) {
        for (UINT i = 0; i < 4; ++i) {
            const std::string text = "item " + std::to_string(i);
            AppendMenuA(menu_, MF_STRING, 10 + i, text.c_str());
        }
    }
    ~Menu() { DestroyMenu(menu_); }
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;
    HMENU get() const { return menu_; }
    std::vector<std::string> items() const { return menu_items(menu_); }

  private:
    HMENU menu_;
};

const std::vector<std::string> kUntouched = {"item 0/10", "item 1/11", "item 2/12", "item 3/13"};

class TessaryMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ready());
        ASSERT_TRUE(layout_.ready());
        ASSERT_TRUE(work_.ready());
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
        ASSERT_TRUE(layout_.enter_module_path());
        folder_ = ansi(work_.path()) + "\\Drawings";
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
        ASSERT_EQ(layout_.create_menu(IID_IShellExtInit, init_.put_void()), S_OK);
        ASSERT_EQ(init_.query(menu_), S_OK);
    }
    void TearDown() override {
        init_.reset();
        menu_.reset();
        CoUninitialize();
    }

    HRESULT query(DropDataObject& data, UINT flags = CMF_NORMAL) {
        EXPECT_EQ(init_->Initialize(nullptr, &data, nullptr), S_OK);
        return menu_->QueryContextMenu(popup_.get(), 4, 100, 200, flags);
    }

    HRESULT invoke(LPCSTR verb) {
        CMINVOKECOMMANDINFO info = {};
        info.cbSize = sizeof info;
        info.lpVerb = verb;
        return menu_->InvokeCommand(&info);
    }

    bool customised(const std::string& folder) const {
        return GetFileAttributesA((folder + "\\desktop.ini").c_str()) != INVALID_FILE_ATTRIBUTES;
    }

    platform::testing::ScratchClassesRoot scratch_;
    InstallLayout layout_;
    ScratchDirectory work_{L"handler target"};
    std::string folder_;
    ComPtr<IShellExtInit> init_;
    ComPtr<IContextMenu> menu_;
    Menu popup_;
};

TEST_F(TessaryMenuTest, OneFolderGetsTheCommandBetweenTwoSeparators) {
    DropDataObject data({folder_});
    EXPECT_EQ(query(data), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
    EXPECT_EQ(popup_.items(), (std::vector<std::string>{"item 0/10", "item 1/11", "item 2/12",
                                                        "item 3/13", "-0", "Tessary/100", "-0"}));
    EXPECT_EQ(data.requests(), 1);
    EXPECT_EQ(data.references(), 1u);  // released by the query

    EXPECT_EQ(invoke(MAKEINTRESOURCEA(3)), S_OK);  // any offset is the command
    EXPECT_TRUE(customised(folder_));
    EXPECT_NE(GetFileAttributesA((folder_ + "\\qzTessary.___files\\right.gif").c_str()),
              INVALID_FILE_ATTRIBUTES);
    // The state stays: the command runs again on the same folder, replacing its copies.
    EXPECT_EQ(invoke(MAKEINTRESOURCEA(0)), S_OK);
}

struct Selection {
    const char* name;
    int folders;         // how many copies of the test folder are selected
    bool offered;        // whether the data object answers CF_HDROP at all
    size_t padding = 0;  // a name this long instead of the folder
};

class SelectionTest : public TessaryMenuTest, public ::testing::WithParamInterface<Selection> {};

TEST_P(SelectionTest, AnyOtherSelectionGetsNoCommand) {
    std::vector<std::string> paths;
    for (int i = 0; i < GetParam().folders; ++i) {
        paths.push_back(GetParam().padding ? "C:\\" + std::string(GetParam().padding - 3, 'n')
                                           : folder_);
    }
    DropDataObject data(paths, GetParam().offered);
    EXPECT_EQ(query(data), S_OK);
    EXPECT_EQ(popup_.items(), kUntouched);
    EXPECT_EQ(data.references(), 1u);
    EXPECT_EQ(invoke(MAKEINTRESOURCEA(0)), E_FAIL);
    EXPECT_FALSE(customised(folder_));
}

INSTANTIATE_TEST_SUITE_P(
    Handler, SelectionTest,
    ::testing::Values(Selection{"TwoFolders", 2, true}, Selection{"NoName", 0, true},
                      Selection{"NoFileList", 1, false},
                      // DragQueryFile would cut these to 259 characters and a terminator.
                      Selection{"NameOf260Characters", 1, true, MAX_PATH},
                      Selection{"NameOf300Characters", 1, true, 300}),
    [](const ::testing::TestParamInfo<Selection>& param_info) { return param_info.param.name; });

// Every file and folder below `path`, depth first.
std::vector<std::wstring> tree(const std::wstring& path) {
    std::vector<std::wstring> entries;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return entries;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        entries.push_back(path + L"\\" + name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            const std::vector<std::wstring> below = tree(path + L"\\" + name);
            entries.insert(entries.end(), below.begin(), below.end());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

// One selected folder whose name fits the folder path: the command is offered, and the installer
// either customises the folder or refuses it with nothing changed.
struct SelectedName {
    const char* name;
    const wchar_t* folder;  // made in the test's directory; null: a name of `length` characters
    size_t length;
    bool quoted;  // the shell's name arrives in double quotes
    HRESULT invoked;
};

class SelectedNameTest : public TessaryMenuTest,
                         public ::testing::WithParamInterface<SelectedName> {};

TEST_P(SelectedNameTest, IsOfferedAndCustomisedWholeOrRefusedUntouched) {
    const SelectedName& c = GetParam();
    std::wstring folder = work_.path() + L"\\";
    folder += c.folder ? std::wstring(c.folder) : std::wstring(c.length - folder.size(), L'x');
    // Names with a double quote cannot be made: no Windows file name holds one.
    const bool made = CreateDirectoryW(folder.c_str(), nullptr) != FALSE;
    EXPECT_EQ(made, folder.find(L'"') == std::wstring::npos);
    DropDataObject data(std::vector<std::wstring>{c.quoted ? L"\"" + folder + L"\"" : folder});
    EXPECT_EQ(query(data), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
    EXPECT_EQ(popup_.items().size(), kUntouched.size() + 3);

    const std::vector<std::wstring> before = tree(work_.path());
    EXPECT_EQ(invoke(MAKEINTRESOURCEA(0)), c.invoked);
    const DWORD ini = GetFileAttributesW((folder + L"\\desktop.ini").c_str());
    if (c.invoked == S_OK) {
        EXPECT_NE(ini, INVALID_FILE_ATTRIBUTES);
        EXPECT_NE(GetFileAttributesW((folder + L"\\qzTessary.___files\\Tessary_Help.htt").c_str()),
                  INVALID_FILE_ATTRIBUTES);
    } else {
        EXPECT_EQ(tree(work_.path()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Handler, SelectedNameTest,
    ::testing::Values(
        // 259 characters fit the folder path, but not with the support folder's files.
        SelectedName{"NameOf259Characters", nullptr, MAX_PATH - 1, false, E_FAIL},
        SelectedName{"BlanksAndSingleQuotes", L"Plan's 'Drawings' 2", 0, false, S_OK},
        // The name is taken as it comes, never unquoted.
        SelectedName{"InDoubleQuotes", L"Quoted", 0, true, E_FAIL},
        SelectedName{"WithADoubleQuote", L"12\" plans", 0, false, E_FAIL},
        SelectedName{"InTheCodePage", L"Caf\u00e9 \u00c6gir", 0, false, S_OK}),
    [](const ::testing::TestParamInfo<SelectedName>& param_info) { return param_info.param.name; });

// A name the ANSI code page cannot hold is not offered the command: made ANSI, it would name
// another folder (best fit turns "Łodź" into "Lodz") or none at all ("?" for Cyrillic).
struct UnrepresentableName {
    const char* name;
    const wchar_t* folder;
    const wchar_t* look_alike;  // what the code page's best fit makes of it, made too
};

class UnrepresentableNameTest : public TessaryMenuTest,
                                public ::testing::WithParamInterface<UnrepresentableName> {};

TEST_P(UnrepresentableNameTest, IsNotOfferedAndNoOtherFolderIsTouched) {
    const UnrepresentableName& c = GetParam();
    const std::wstring folder = work_.path() + L"\\" + c.folder;
    const std::wstring look_alike = work_.path() + L"\\" + c.look_alike;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(look_alike.c_str(), nullptr));
    const std::vector<std::wstring> before = tree(work_.path());

    DropDataObject data(std::vector<std::wstring>{folder});
    EXPECT_EQ(query(data), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0));
    EXPECT_EQ(popup_.items(), kUntouched);
    EXPECT_EQ(tree(work_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Handler, UnrepresentableNameTest,
    ::testing::Values(UnrepresentableName{"BestFitLookAlike", L"\u0141od\u017a", L"Lodz"},
                      UnrepresentableName{"Cyrillic", L"\u0427\u0435\u0440\u0442\u0435\u0436\u0438",
                                          L"Plans"}),
    [](const ::testing::TestParamInfo<UnrepresentableName>& param_info) {
        return param_info.param.name;
    });

TEST_F(TessaryMenuTest, ARefusedSelectionKeepsTheFolderStoredBefore) {
    DropDataObject one({folder_});
    ASSERT_EQ(query(one), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
    DropDataObject two({folder_, folder_ + "2"});
    EXPECT_EQ(query(two), S_OK);
    EXPECT_EQ(invoke(MAKEINTRESOURCEA(0)), S_OK);
    EXPECT_TRUE(customised(folder_));
}

TEST_F(TessaryMenuTest, ASecondQueryWithoutInitializeFails) {
    DropDataObject data({folder_});
    ASSERT_EQ(query(data), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
    const std::vector<std::string> after_first = popup_.items();
    EXPECT_EQ(menu_->QueryContextMenu(popup_.get(), 0, 100, 200, CMF_NORMAL), E_FAIL);
    EXPECT_EQ(popup_.items(), after_first);
    EXPECT_EQ(data.requests(), 1);
}

TEST_F(TessaryMenuTest, WithoutASelectionTheQueryFailsAndTheMenuStays) {
    EXPECT_EQ(menu_->QueryContextMenu(popup_.get(), 0, 100, 200, CMF_NORMAL), E_FAIL);
    EXPECT_EQ(init_->Initialize(nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(menu_->QueryContextMenu(popup_.get(), 0, 100, 200, CMF_NORMAL), E_FAIL);
    EXPECT_EQ(popup_.items(), kUntouched);
    EXPECT_EQ(invoke(MAKEINTRESOURCEA(0)), E_FAIL);
}

TEST_F(TessaryMenuTest, TheCommandIsInsertedWhenOnlyTheDefaultItemIsAskedFor) {
    DropDataObject data({folder_});
    EXPECT_EQ(query(data, CMF_DEFAULTONLY), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
    EXPECT_EQ(popup_.items().size(), kUntouched.size() + 3);
}

TEST_F(TessaryMenuTest, AStringVerbIsRefusedAndChangesNothing) {
    DropDataObject data({folder_});
    ASSERT_EQ(query(data), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
    EXPECT_EQ(invoke("open"), E_FAIL);
    EXPECT_EQ(invoke("Tessary"), E_FAIL);
    EXPECT_FALSE(customised(folder_));
}

TEST_F(TessaryMenuTest, AFailingInstallerReachesTheShellAsEFail) {
    ASSERT_TRUE(DeleteFileW((layout_.directory() + L"\\right.gif").c_str()));
    DropDataObject data({folder_});
    ASSERT_EQ(query(data), MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1));
    EXPECT_EQ(invoke(MAKEINTRESOURCEA(0)), E_FAIL);
}

TEST_F(TessaryMenuTest, ReleasesASelectionNeverQueriedWhenDestroyedOrReplaced) {
    DropDataObject first({folder_});
    DropDataObject second({folder_});
    ASSERT_EQ(init_->Initialize(nullptr, &first, nullptr), S_OK);
    EXPECT_EQ(first.references(), 2u);
    ASSERT_EQ(init_->Initialize(nullptr, &second, nullptr), S_OK);
    EXPECT_EQ(first.references(), 1u);
    EXPECT_EQ(second.references(), 2u);
    init_.reset();
    menu_.reset();
    EXPECT_EQ(second.references(), 1u);
}

TEST_F(TessaryMenuTest, GetCommandStringWritesNothing) {
    for (const UINT kind : {UINT{GCS_HELPTEXTA}, UINT{GCS_VERBA}, UINT{GCS_VALIDATEA},
                            UINT{GCS_HELPTEXTW}, UINT{GCS_VERBW}}) {
        char buffer[2] = {'x', '\0'};
        EXPECT_EQ(menu_->GetCommandString(0, kind, nullptr, buffer, 1), S_OK) << kind;
        EXPECT_STREQ(buffer, "x");
    }
}

TEST_F(TessaryMenuTest, AnswersItsInterfacesInOrderAndIsSafeForScripting) {
    ComPtr<ITessary_Menu> automation;
    ASSERT_EQ(init_.query(automation), S_OK);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(init_.query(dispatch), S_OK);
    EXPECT_EQ(static_cast<IDispatch*>(automation.get()), dispatch.get());

    ComPtr<IObjectSafety> safety;
    ASSERT_EQ(init_.query(safety), S_OK);
    DWORD supported = 9;
    DWORD enabled = 9;
    EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IContextMenu, &supported, &enabled), S_OK);
    EXPECT_EQ(supported, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_CALLER));
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IContextMenu, INTERFACESAFE_FOR_UNTRUSTED_DATA,
                                                INTERFACESAFE_FOR_UNTRUSTED_DATA),
              E_FAIL);
}

TEST_F(TessaryMenuTest, ALiveHandlerKeepsTheModuleLoaded) {
    EXPECT_EQ(layout_.can_unload_now(), S_FALSE);
    init_.reset();
    menu_.reset();
    EXPECT_EQ(layout_.can_unload_now(), S_OK);
}

}  // namespace
