// DllRegisterServer and DllUnregisterServer of kelshell.dll against scratch copies of the classes
// root and the machine key: the shell's per-machine keys for `.kel` files, read back as Explorer
// reads them, and nothing of another program's lost on the way out.
#include <windows.h>
#include <ole2.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "identifiers.h"
#include "listed_handlers.h"
#include "platform/handles.h"
#include "platform/testing/checked_module.h"
#include "platform/testing/program_directory.h"
#include "platform/testing/registry_scratch.h"
#include "platform/testing/server_module.h"
#include "property_handler.h"
#include "shell_lookup.h"
#include "wow64.h"

namespace {

using platform::testing::narrow;

// The path has no root in it: the tests join it to HKEY_LOCAL_MACHINE when they write and hand it
// to the dump of the scratch machine key when they read. expected_machine_keys spells the same
// path in narrow characters, so the two must change together.
constexpr wchar_t kCurrentVersion[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

// The braced form of a CLSID takes 38 characters and a terminator, 39 in all, so 40 are enough.
// StringFromGUID2 returns 0 when the text does not fit, which comes out here as an empty string.
std::string text_of(const CLSID& clsid) {
    wchar_t text[40];
    return StringFromGUID2(clsid, text, 40) > 0 ? narrow(text) : std::string();
}

// The kelshell.dll beside the test program, with its registration entry points.
class RegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(classes_.ready());
        ASSERT_TRUE(machine_.ready());
        module_.reset(LoadLibraryW(platform::testing::beside_program(L"kelshell.dll").c_str()));
        ASSERT_TRUE(module_.valid());
        register_ = platform::testing::export_of<EntryPoint>(module_.get(), "DllRegisterServer");
        unregister_ =
            platform::testing::export_of<EntryPoint>(module_.get(), "DllUnregisterServer");
        ASSERT_TRUE(register_ && unregister_);
    }

    using EntryPoint = HRESULT(WINAPI*)();

    // Creates `path` below `root` with the string `data` as its value `name` (null: default).
    static void put(HKEY root, const wchar_t* path, const wchar_t* name, const wchar_t* data) {
        // An existing key is opened and missing parents are created, so several calls can add
        // values to one key. A failed assertion leaves only this function, and the calling test
        // runs on with the failure recorded.
        platform::RegKey key;
        ASSERT_EQ(
            RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
        // The size of a REG_SZ value is in bytes and includes the terminator: "ab" is stored as (2
        // + 1) * 2 = 6 bytes.
        ASSERT_EQ(RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                                 static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }

    // The value `name` of `path` below `root`, or "<none>".
    static std::string value(HKEY root, const std::wstring& path, const wchar_t* name) {
        wchar_t data[4096];
        // One character is held back for the terminator written below. At most 8190 bytes are
        // read, so the largest index is 8190 / 2 = 4095, the last element of the array.
        DWORD size = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        if (RegGetValueW(root, path.c_str(), name, RRF_RT_ANY, &type, data, &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ) {
            return "<none>";
        }
        data[size / sizeof(wchar_t)] = L'\0';
        return narrow(data);
    }

    // The DWORD value `name` of `path` below `root`, or -1 when it is none.
    static long long dword_value(HKEY root, const std::wstring& path, const wchar_t* name) {
        DWORD data = 0;
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegGetValueW(root, path.c_str(), name, RRF_RT_ANY, &type, &data, &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD) {
            return -1;
        }
        return data;
    }

    // Members are destroyed in reverse order, so the module goes before the scratch roots that its
    // entry points write to. Keep it declared after them.
    platform::testing::ScratchClassesRoot classes_;
    platform::testing::ScratchLocalMachine machine_;
    platform::testing::CheckedModule module_;
    EntryPoint register_ = nullptr;
    EntryPoint unregister_ = nullptr;
};

// What the shell keys of the handlers hold below the machine's CurrentVersion key.
std::string expected_machine_keys() {
    const std::string properties = text_of(CLSID_KelPropertyHandler);
    const std::string preview = text_of(CLSID_KelPreviewHandler);
    const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    const std::string approved = key + "\\Shell Extensions\\Approved";
    // Every handler is approved under its name; values are listed in the order of their names.
    std::vector<std::string> approved_values;
    for (const ListedHandler& handler : kListedHandlers) {
        approved_values.push_back(approved + ":" + text_of(*handler.clsid) + "=" +
                                  handler.registered_name + "\n");
    }
    std::sort(approved_values.begin(), approved_values.end());
    std::string expected = key + "\n" +                                           //
                           key + "\\PreviewHandlers\n" +                          //
                           key + "\\PreviewHandlers:" + preview +                 //
                           "=Tessary Drawing Preview Handler\n" +                 //
                           key + "\\PropertySystem\n" +                           //
                           key + "\\PropertySystem\\PropertyHandlers\n" +         //
                           key + "\\PropertySystem\\PropertyHandlers\\.kel\n" +   //
                           key + "\\PropertySystem\\PropertyHandlers\\.kel:@=" +  //
                           properties + "\n" +                                    //
                           key + "\\Shell Extensions\n" +                         //
                           approved + "\n";
    for (const std::string& line : approved_values) {
        expected += line;
    }
    return expected;
}

TEST_F(RegistrationTest, RegistersTheShellKeysThatExplorerReads) {
    ASSERT_EQ(register_(), S_OK);
    EXPECT_EQ(classes_.dump(L".kel"),
              ".kel\n"
              ".kel\\ShellEx\n"
              ".kel\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}\n"
              ".kel\\ShellEx\\{8895b1c6-b41f-4c1c-a562-0d564250836f}:@=" +
                  text_of(CLSID_KelPreviewHandler) +
                  "\n"
                  ".kel\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}\n"
                  ".kel\\ShellEx\\{e357fccd-a995-4576-b01f-234630154e96}:@=" +
                  text_of(CLSID_KelThumbnailProvider) + "\n");
    EXPECT_EQ(machine_.dump(kCurrentVersion), expected_machine_keys());

    // The handlers as the shell finds them.
    for (const ListedHandler& handler : kListedHandlers) {
        CLSID found = GUID_NULL;
        EXPECT_EQ(registered_handler(handler.kind, L".kel", &found), S_OK) << handler.kind_name;
        EXPECT_TRUE(IsEqualCLSID(found, *handler.clsid)) << text_of(found);
    }

    // The property lists of the details pane, the Details view and the tooltip name the
    // system's document properties and Tessary's own by their canonical names; the Details view
    // and the details pane name every property of the handler's table.
    const wchar_t* const lists[] = {L"FullDetails", L"PreviewDetails", L"InfoTip"};
    for (const wchar_t* list : lists) {
        SCOPED_TRACE(narrow(list));
        const std::string names =
            value(HKEY_CLASSES_ROOT, L"SystemFileAssociations\\.kel", list) + ";";
        ASSERT_EQ(names.rfind("prop:", 0), 0u) << names;
        for (const char* name : {"System.Title", "System.Author", "System.Document.DateSaved",
                                 "Tessary.Drawing.HyperlinkBase"}) {
            EXPECT_NE(names.find(std::string(name) + ";"), std::string::npos) << name;
        }
        if (std::wstring(list) != L"InfoTip") {
            for (const kelshell::DrawingProperty& property : kelshell::kDrawingProperties) {
                const std::string name = narrow(property.name);
                EXPECT_NE(names.find(name + ";"), std::string::npos) << name;
            }
        }
    }
    // The preview host that runs the handler as a surrogate: the test program runs natively in
    // either tree's prefix, so the host is the one of the system's own architecture.
    wchar_t preview[40];
    ASSERT_GT(StringFromGUID2(CLSID_KelPreviewHandler, preview, 40), 0);
    EXPECT_EQ(value(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + preview, L"AppID"),
              "{6d2b5079-2f0b-48dd-ab7f-97cec514d30b}");
    // The indexer may run the property handler in its multithreaded apartment ("Both" in the
    // list), and opens the drawing sharing everything with the programs that edit it; the other
    // handlers are apartment-threaded and keep the shell's default sharing.
    for (const ListedHandler& handler : kListedHandlers) {
        wchar_t clsid[40];
        ASSERT_GT(StringFromGUID2(*handler.clsid, clsid, 40), 0);
        const std::wstring key = std::wstring(L"CLSID\\") + clsid;
        SCOPED_TRACE(narrow(clsid));
        EXPECT_EQ(value(HKEY_CLASSES_ROOT, key + L"\\InprocServer32", L"ThreadingModel"),
                  handler.threading_model);
        EXPECT_EQ(dword_value(HKEY_CLASSES_ROOT, key, L"EnableShareDenyNone"),
                  handler.kind == HandlerKind::kProperties ? 1 : -1);
    }
    // The title area of the preview pane, the Tiles view (at most three each) and the Content
    // view name the drawing's title and author.
    const struct {
        const wchar_t* list;
        const char* names;
    } short_lists[] = {
        {L"PreviewTitle", "prop:System.Title;System.Author;System.ItemTypeText"},
        {L"TileInfo", "prop:System.Title;System.Author;System.Document.DateSaved"},
        {L"ExtendedTileInfo",
         "prop:System.Title;System.Author;System.Document.DateSaved;System.Size"},
    };
    for (const auto& list : short_lists) {
        EXPECT_EQ(value(HKEY_CLASSES_ROOT, L"SystemFileAssociations\\.kel", list.list), list.names);
    }
    // The file type's own key belongs to the program that opens drawings.
    EXPECT_EQ(value(HKEY_CLASSES_ROOT, L".kel", nullptr), "<none>");
    EXPECT_EQ(value(HKEY_CLASSES_ROOT, L"SystemFileAssociations\\.kel", nullptr), "<none>");
}

TEST_F(RegistrationTest, RegisteringTwiceGivesTheSameContent) {
    ASSERT_EQ(register_(), S_OK);
    // A dump without a path covers the whole scratch root, so the CLSID and SystemFileAssociations
    // branches are compared too, not just the keys of the file type.
    const std::string classes = classes_.dump();
    const std::string machine = machine_.dump();
    ASSERT_EQ(register_(), S_OK);
    EXPECT_EQ(classes_.dump(), classes);
    EXPECT_EQ(machine_.dump(), machine);
}

TEST_F(RegistrationTest, UnregisteringLeavesNothingButTheSharedKeysItPassedThrough) {
    ASSERT_EQ(register_(), S_OK);
    ASSERT_EQ(unregister_(), S_OK);
    // No line here has a colon, so the keys that stay are empty. The handlers' own keys below
    // ShellEx and CLSID are gone, while SystemFileAssociations\.kel stays without its lists.
    EXPECT_EQ(classes_.dump(),
              ".kel\n"
              ".kel\\ShellEx\n"
              "CLSID\n"
              "SystemFileAssociations\n"
              "SystemFileAssociations\\.kel\n");
    // The .kel key below PropertyHandlers is removed, but its parent stays, as do the two lists
    // that other programs share.
    EXPECT_EQ(machine_.dump(),
              "SOFTWARE\n"
              "SOFTWARE\\Microsoft\n"
              "SOFTWARE\\Microsoft\\Windows\n"
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\n"
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PreviewHandlers\n"
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\n"
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\PropertySystem\\PropertyHandlers\n"
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\n"
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved\n");
    // Only the return codes are examined, so this needs no starting value. The lookups must report
    // an unregistered class even though the parent keys still exist.
    CLSID found;
    EXPECT_EQ(registered_handler(HandlerKind::kThumbnail, L".kel", &found), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(registered_handler(HandlerKind::kProperties, L".kel", &found), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(registered_handler(HandlerKind::kPreview, L".kel", &found), REGDB_E_CLASSNOTREG);
}

TEST_F(RegistrationTest, AnotherProgramsEntriesSurviveRegistrationAndUnregistration) {
    // The drawing program's own file type, a handler of another kind that it registered, and
    // other programs' entries in the shared lists.
    const std::wstring machine_root = kCurrentVersion;
    platform::RegKey classes;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              classes.put(), nullptr),
              ERROR_SUCCESS);
    classes.reset();
    put(HKEY_CLASSES_ROOT, L".kel", nullptr, L"KelCad.Drawing");
    put(HKEY_CLASSES_ROOT, L".kel", L"Content Type", L"application/x-kel");
    put(HKEY_CLASSES_ROOT, L".kel\\ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}", nullptr,
        L"{11111111-2222-3333-4444-555555555555}");
    put(HKEY_CLASSES_ROOT, L"SystemFileAssociations\\.kel", L"QuickTip", L"prop:System.ItemType");
    put(HKEY_LOCAL_MACHINE, (machine_root + L"\\PreviewHandlers").c_str(),
        L"{22222222-2222-3333-4444-555555555555}", L"Other Preview Handler");
    put(HKEY_LOCAL_MACHINE, (machine_root + L"\\Shell Extensions\\Approved").c_str(),
        L"{22222222-2222-3333-4444-555555555555}", L"Other Preview Handler");
    put(HKEY_LOCAL_MACHINE, (machine_root + L"\\PropertySystem\\PropertyHandlers\\.other").c_str(),
        nullptr, L"{33333333-2222-3333-4444-555555555555}");
    const std::string classes_before = classes_.dump();
    const std::string machine_before = machine_.dump();

    ASSERT_EQ(register_(), S_OK);
    EXPECT_EQ(value(HKEY_CLASSES_ROOT, L".kel", nullptr), "KelCad.Drawing");
    EXPECT_EQ(value(HKEY_CLASSES_ROOT, L".kel", L"Content Type"), "application/x-kel");
    EXPECT_EQ(
        value(HKEY_CLASSES_ROOT, L".kel\\ShellEx\\{BB2E617C-0920-11d1-9A0B-00C04FC2D6C1}", nullptr),
        "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(value(HKEY_LOCAL_MACHINE, machine_root + L"\\PreviewHandlers",
                    L"{22222222-2222-3333-4444-555555555555}"),
              "Other Preview Handler");

    ASSERT_EQ(unregister_(), S_OK);
    EXPECT_EQ(classes_.dump(), classes_before);
    EXPECT_EQ(machine_.dump(), machine_before);
}

// regsvr32 and regsvr32 /u tell the shell that file associations changed, once the keys are
// written or removed: a window registered for the shell's change notifications hears of it.
class AssociationChangeWatch {
  public:
    AssociationChangeWatch() {
        WNDCLASSW window_class = {};
        window_class.lpfnWndProc = &window_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = L"TessaryAssociationChangeWatch";
        RegisterClassW(&window_class);
        window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, window_class.hInstance, nullptr);
        if (window_) {
            SHChangeNotifyEntry everything = {nullptr, TRUE};
            registration_ = SHChangeNotifyRegister(
                window_, SHCNRF_ShellLevel | SHCNRF_InterruptLevel | SHCNRF_NewDelivery,
                SHCNE_ASSOCCHANGED, kNotified, 1, &everything);
        }
    }
    ~AssociationChangeWatch() {
        if (registration_) {
            SHChangeNotifyDeregister(registration_);
        }
        if (window_) {
            DestroyWindow(window_);
        }
    }
    AssociationChangeWatch(const AssociationChangeWatch&) = delete;
    AssociationChangeWatch& operator=(const AssociationChangeWatch&) = delete;

    bool ready() const { return registration_ != 0; }

    // The notifications heard since the last call, after the window's messages are handled.
    int heard() {
        for (int i = 0; i < 50; ++i) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageW(&message);
            }
            Sleep(10);
        }
        const int count = heard_;
        heard_ = 0;
        return count;
    }

  private:
    static constexpr UINT kNotified = WM_APP + 1;

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) {
        if (message == kNotified) {
            ++heard_;
        }
        return DefWindowProcW(window, message, wparam, lparam);
    }

    static inline int heard_ = 0;
    HWND window_ = nullptr;
    ULONG registration_ = 0;
};

TEST_F(RegistrationTest, RegistrationAndUnregistrationTellTheShellAssociationsChanged) {
    AssociationChangeWatch watch;
    ASSERT_TRUE(watch.ready());
    EXPECT_EQ(watch.heard(), 0);
    ASSERT_EQ(register_(), S_OK);
    EXPECT_EQ(watch.heard(), 1);
    ASSERT_EQ(unregister_(), S_OK);
    EXPECT_EQ(watch.heard(), 1);
}

// A schema the property system registered only in part fails the registration; its success
// and its failures pass on as they are.
TEST(SchemaRegistrationResultTest, PartialRegistrationIsAFailure) {
    const struct {
        HRESULT registered;
        HRESULT expected;
    } cases[] = {
        {S_OK, S_OK},
        {INPLACE_S_TRUNCATED, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {S_FALSE, HRESULT_FROM_WIN32(ERROR_INVALID_DATA)},
        {E_ACCESSDENIED, E_ACCESSDENIED},
        {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(schema_registration_result(c.registered), c.expected) << std::hex << c.registered;
        EXPECT_TRUE(FAILED(schema_registration_result(c.registered)) || c.expected == S_OK);
    }
}

// What the system's two functions answer, for the WOW64 decision to be asked with.
struct Wow64Answers {
    bool process2_succeeds;
    USHORT process_machine;
    USHORT native_machine;
    bool process_succeeds;
    BOOL wow64;
};
Wow64Answers answers;

BOOL WINAPI answer_process2(HANDLE, USHORT* process_machine, USHORT* native_machine) {
    *process_machine = answers.process_machine;
    *native_machine = answers.native_machine;
    return answers.process2_succeeds;
}

BOOL WINAPI answer_process(HANDLE, BOOL* wow64) {
    *wow64 = answers.wow64;
    return answers.process_succeeds;
}

// The one decision behind the preview host's application id and whether this build registers
// the property schema, asked as each system would answer.
TEST(Wow64DecisionTest, FollowsIsWow64Process2WhereTheSystemHasIt) {
    constexpr USHORT kUnknown = IMAGE_FILE_MACHINE_UNKNOWN;
    constexpr USHORT kX86 = IMAGE_FILE_MACHINE_I386;
    constexpr USHORT kX64 = IMAGE_FILE_MACHINE_AMD64;
    constexpr USHORT kArm64 = 0xAA64;  // IMAGE_FILE_MACHINE_ARM64
    const struct {
        const char* system;
        bool has_process2;
        Wow64Answers answers;
        bool expected;
    } cases[] = {
        {"x86 process on x64 Windows 10", true, {true, kX86, kX64, true, TRUE}, true},
        {"x86 process on ARM64 Windows, where IsWow64Process says FALSE",
         true,
         {true, kX86, kArm64, true, FALSE},
         true},
        {"native process on x64 Windows 10", true, {true, kUnknown, kX64, true, FALSE}, false},
        {"x64 process emulated on ARM64 Windows",
         true,
         {true, kUnknown, kArm64, true, FALSE},
         false},
        {"x86 process on x64 Windows 7 (no IsWow64Process2)",
         false,
         {false, kUnknown, kUnknown, true, TRUE},
         true},
        {"x86 Windows Vista", false, {false, kUnknown, kUnknown, true, FALSE}, false},
        {"IsWow64Process2 fails", true, {false, kUnknown, kUnknown, true, TRUE}, true},
        {"both fail", true, {false, kX86, kX64, false, TRUE}, false},
    };
    for (const auto& c : cases) {
        answers = c.answers;
        EXPECT_EQ(kelshell::runs_under_wow64(c.has_process2 ? &answer_process2 : nullptr,
                                             &answer_process, GetCurrentProcess()),
                  c.expected)
            << c.system;
    }
    EXPECT_FALSE(kelshell::runs_under_wow64(nullptr, nullptr, GetCurrentProcess()));
    // The test programs run natively in either tree's prefix.
    EXPECT_FALSE(kelshell::process_runs_under_wow64());
}

// An administrator who already has the shell's keys among their own classes registers the
// module for the machine. Windows' merged HKEY_CLASSES_ROOT takes a write to a key the user
// already has below HKCU\Software\Classes into the user's classes (Wine merges nothing: there
// the write goes to the machine's classes whatever the user has). HKEY_CLASSES_ROOT is
// redirected to a stand-in for the user's classes, so that any write through it shows there;
// the machine's classes are HKLM\Software\Classes of the scratch machine key, read directly.
TEST_F(RegistrationTest, ClassesGoToTheMachineWhateverTheUserHasOfThem) {
    ASSERT_EQ(register_(), S_OK);
    const std::string classes_registered = classes_.dump();
    const std::string machine_registered = machine_.dump();
    ASSERT_EQ(unregister_(), S_OK);
    const std::string classes_unregistered = classes_.dump();
    const std::string machine_unregistered = machine_.dump();

    wchar_t user_path[96];
    swprintf(user_path, 96, L"Software\\Tessary Tests\\user classes %lu %lu", GetCurrentProcessId(),
             GetTickCount());
    platform::RegKey user;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, user_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              user.put(), nullptr),
              ERROR_SUCCESS);
    wchar_t preview[40];
    ASSERT_GT(StringFromGUID2(CLSID_KelPreviewHandler, preview, 40), 0);
    put(user.get(), L".kel", nullptr, L"KelCad.Drawing");
    put(user.get(), L".kel\\ShellEx", L"Owner", L"user");
    put(user.get(), (std::wstring(L"CLSID\\") + preview + L"\\InprocServer32").c_str(), nullptr,
        L"C:\\Users\\Someone\\kelshell.dll");
    put(user.get(), L"SystemFileAssociations\\.kel", L"Owner", L"user");
    const std::string user_before = platform::testing::dump_registry(user.get());

    ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, user.get()), ERROR_SUCCESS);
    const HRESULT registered = register_();
    const std::string user_registered = platform::testing::dump_registry(user.get());
    const std::string classes_after_register = classes_.dump();
    const std::string machine_after_register = machine_.dump();
    const HRESULT unregistered = unregister_();
    const std::string user_unregistered = platform::testing::dump_registry(user.get());
    ASSERT_EQ(RegOverridePredefKey(HKEY_CLASSES_ROOT, classes_.key()), ERROR_SUCCESS);
    user.reset();
    SHDeleteKeyW(HKEY_CURRENT_USER, user_path);

    EXPECT_EQ(registered, S_OK);
    EXPECT_EQ(classes_after_register, classes_registered);
    EXPECT_EQ(machine_after_register, machine_registered);
    EXPECT_EQ(user_registered, user_before);
    EXPECT_EQ(unregistered, S_OK);
    EXPECT_EQ(classes_.dump(), classes_unregistered);
    EXPECT_EQ(machine_.dump(), machine_unregistered);
    EXPECT_EQ(user_unregistered, user_before);
}

// A value of HandlerKind beyond the list is refused, never looked up in another kind's place.
TEST(HandlerKindTest, AValueThatIsNoKindIsRefused) {
    const auto beyond = static_cast<HandlerKind>(sizeof kHandlerKinds / sizeof kHandlerKinds[0]);
    EXPECT_EQ(handler_kind_name(beyond), nullptr);
    CLSID found = GUID_NULL;
    EXPECT_EQ(registered_handler(beyond, L".kel", &found), E_INVALIDARG);
    EXPECT_TRUE(IsEqualCLSID(found, GUID_NULL));
    for (const ListedHandler& handler : kListedHandlers) {
        EXPECT_STREQ(handler_kind_name(handler.kind), handler.kind_name);
    }
}

}  // namespace
