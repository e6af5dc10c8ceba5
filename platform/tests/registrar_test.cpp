#include "platform/registrar.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "platform/testing/registry_scratch.h"

namespace {

using platform::Replacement;
using platform::ScriptMode;
using platform::testing::narrow;

class RegistrarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ready());
        ASSERT_TRUE(machine_.ready());
    }

    static HRESULT run(const wchar_t* script, ScriptMode mode) {
        const Replacement replacements[] = {{L"MODULE", L"C:\\PROG~FBU\\it''s.dll"}};
        return platform::run_script(script, wcslen(script), replacements, 1, mode);
    }

    std::string dump() const { return scratch_.dump(); }
    std::string machine_dump() const { return machine_.dump(); }

    platform::testing::ScratchClassesRoot scratch_;
    platform::testing::ScratchLocalMachine machine_;
};

constexpr ScriptMode kRegister = ScriptMode::kRegister;
constexpr ScriptMode kUnregister = ScriptMode::kUnregister;

const wchar_t kFullScript[] =
    L"HKCR\n"
    L"{\n"
    L"\tkelinfo.Sample.1 = s 'Sample Class'\n"
    L"\t{\n"
    L"\t\tCLSID = s '{0E1C2B3A-0000-4000-8000-00000000ABCD}'\n"
    L"\t}\n"
    L"\tNoRemove CLSID\n"
    L"\t{\n"
    L"\t\tForceRemove '{0E1C2B3A-0000-4000-8000-00000000ABCD}' = s 'Sample Class'\n"
    L"\t\t{\n"
    L"\t\t\tForceRemove 'Programmable'\n"
    L"\t\t\tInprocServer32 = s '%MODULE%'\n"
    L"\t\t\t{\n"
    L"\t\t\t\tval ThreadingModel = s 'Apartment'\n"
    L"\t\t\t\tval 'Quoted Name' = s 'it''s {here} = s'\n"
    L"\t\t\t}\n"
    L"\t\t\t'Key With Spaces' = s ''\n"
    L"\t\t}\n"
    L"\t}\n"
    L"}\n"
    L"HKCR { Second = s 'root' }\n";

const char kFullScriptContent[] =
    "CLSID\n"
    "CLSID\\{0E1C2B3A-0000-4000-8000-00000000ABCD}\n"
    "CLSID\\{0E1C2B3A-0000-4000-8000-00000000ABCD}:@=Sample Class\n"
    "CLSID\\{0E1C2B3A-0000-4000-8000-00000000ABCD}\\InprocServer32\n"
    "CLSID\\{0E1C2B3A-0000-4000-8000-00000000ABCD}\\InprocServer32:@=C:\\PROG~FBU\\it's.dll\n"
    "CLSID\\{0E1C2B3A-0000-4000-8000-00000000ABCD}\\InprocServer32:Quoted Name=it's {here} = s\n"
    "CLSID\\{0E1C2B3A-0000-4000-8000-00000000ABCD}\\InprocServer32:ThreadingModel=Apartment\n"
    "CLSID\\{0E1C2B3A-0000-4000-8000-00000000ABCD}\\Key With Spaces\n"
    "CLSID\\{0E1C2B3A-0000-4000-8000-00000000ABCD}\\Key With Spaces:@=\n"
    "CLSID\\{0E1C2B3A-0000-4000-8000-00000000ABCD}\\Programmable\n"
    "Second\n"
    "Second:@=root\n"
    "kelinfo.Sample.1\n"
    "kelinfo.Sample.1:@=Sample Class\n"
    "kelinfo.Sample.1\\CLSID\n"
    "kelinfo.Sample.1\\CLSID:@={0E1C2B3A-0000-4000-8000-00000000ABCD}\n";

TEST_F(RegistrarTest, RegistersEveryConstruct) {
    ASSERT_EQ(run(kFullScript, kRegister), S_OK);
    EXPECT_EQ(dump(), kFullScriptContent);
}

TEST_F(RegistrarTest, RegisteringTwiceGivesTheSameContent) {
    ASSERT_EQ(run(kFullScript, kRegister), S_OK);
    ASSERT_EQ(run(kFullScript, kRegister), S_OK);
    EXPECT_EQ(dump(), kFullScriptContent);
}

TEST_F(RegistrarTest, KeywordsIgnoreCase) {
    ASSERT_EQ(run(L"hkcr { noremove A { VAL v = S 'x' } }", kRegister), S_OK);
    EXPECT_EQ(dump(), "A\nA:v=x\n");
}

TEST_F(RegistrarTest, UnregisteringRemovesWhatTheScriptWrote) {
    ASSERT_EQ(run(kFullScript, kRegister), S_OK);
    ASSERT_EQ(run(kFullScript, kUnregister), S_OK);
    EXPECT_EQ(dump(), "CLSID\n");
}

TEST_F(RegistrarTest, UnregisteringWhatIsMissingSucceedsAndCreatesNothing) {
    ASSERT_EQ(run(kFullScript, kUnregister), S_OK);
    EXPECT_EQ(dump(), "");
}

TEST_F(RegistrarTest, ForceRemoveDropsForeignContentOnRegistration) {
    ASSERT_EQ(run(L"HKCR { Plain { Inner } ForceRemove Forced { Inner } }", kRegister), S_OK);
    ASSERT_EQ(run(L"HKCR { Plain { Inner { Foreign } } Forced { Inner { Foreign } } }", kRegister),
              S_OK);
    ASSERT_EQ(run(L"HKCR { Plain { Inner } ForceRemove Forced { Inner } }", kRegister), S_OK);
    EXPECT_EQ(dump(),
              "Forced\nForced\\Inner\n"
              "Plain\nPlain\\Inner\nPlain\\Inner\\Foreign\n");
}

TEST_F(RegistrarTest, UnregistrationKeepsKeysThatHoldForeignSubkeys) {
    ASSERT_EQ(run(L"HKCR { Plain = s 'd' { val v = s 'x' } Forced { Foreign } "
                  L"NoRemove Kept { val v = s 'x' Child } Other { Foreign } }",
                  kRegister),
              S_OK);
    ASSERT_EQ(run(L"HKCR { Plain = s 'd' { val v = s 'x' } ForceRemove Forced "
                  L"NoRemove Kept { val v = s 'x' Child } Other { Foreign } }",
                  kRegister),
              S_OK);
    // Plain gains a foreign subkey; Forced and Other lose theirs to unregistration.
    ASSERT_EQ(run(L"HKCR { Plain { Foreign } }", kRegister), S_OK);
    ASSERT_EQ(run(L"HKCR { Plain = s 'd' { val v = s 'x' } ForceRemove Forced { Foreign } "
                  L"NoRemove Kept { val v = s 'x' Child } Other }",
                  kUnregister),
              S_OK);
    EXPECT_EQ(dump(),
              "Kept\n"
              "Other\nOther\\Foreign\n"
              "Plain\nPlain:@=d\nPlain\\Foreign\n");
}

TEST_F(RegistrarTest, FailedRootBlockIsUndone) {
    // Registry key names are limited to 255 characters.
    std::wstring too_long(300, L'x');
    std::wstring script =
        L"HKCR { Kept } HKCR { First = s 'x' { val v = s 'y' Child } "
        L"NoRemove Shared { Added } '" +
        too_long + L"' Never }";
    ASSERT_EQ(run(L"HKCR { Shared { Existing } }", kRegister), S_OK);
    const HRESULT hr = run(script.c_str(), kRegister);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(hr, platform::kMalformedScript);
    EXPECT_EQ(dump(), "Kept\nShared\nShared\\Existing\n");
}

TEST_F(RegistrarTest, MalformedScriptsWriteAndRemoveNothing) {
    const wchar_t* const cases[] = {
        L"HKCR { A ",
        L"HKCR { A } }",
        L"HKCR { A { B }",
        L"HKCU { A }",
        L"HKLM2 { A }",
        L"HKEY_CLASSES_ROOT { A }",
        L"HKCR A",
        L"HKCR",
        L"HKCR { A } HKCR",
        L"HKCR { A } junk",
        L"{ A }",
        L"HKCR { A = 'x' }",
        L"HKCR { A = d '1' }",
        L"HKCR { A { val V = d } }",
        L"HKCR { A { val V = d x } }",
        L"HKCR { A { val V = d '' } }",
        L"HKCR { A { val V = d -1 } }",
        L"HKCR { A { val V = d 1.5 } }",
        L"HKCR { A { val V = d 0x } }",
        L"HKCR { A { val V = d 0x1g } }",
        L"HKCR { A { val V = d ' 1' } }",
        L"HKCR { A { val V = d 4294967296 } }",
        L"HKCR { A { val V = d 0x100000000 } }",
        L"HKCR { A { val V = d 1 = s 'x' } }",
        L"HKLM { val V = d 1 }",
        L"HKLM { A } HKCR",
        L"HKCR { A = s x }",
        L"HKCR { A = s }",
        L"HKCR { A = s 'x }",
        L"HKCR { 'A }",
        L"HKCR { val V = s 'x' }",
        L"HKCR { A { val = s 'x' } }",
        L"HKCR { A { val '' = s 'x' } }",
        L"HKCR { A { val V s 'x' } }",
        L"HKCR { A { val V = s } }",
        L"HKCR { NoRemove ForceRemove A }",
        L"HKCR { NoRemove }",
        L"HKCR { ForceRemove = s 'x' }",
        L"HKCR { MachineOnly }",
        L"HKCR { MachineOnly MachineOnly A }",
        L"HKCR { ForceRemove MachineOnly A }",
        L"HKCR { A { MachineOnly val V = s 'x' } }",
        L"MachineOnly { A }",
        L"HKCR MachineOnly { A }",
        L"HKCR { '' }",
        L"HKCR { 'A\\B' }",
        L"HKCR { A = s '%UNKNOWN%' }",
        L"HKCR { A = s '50%' }",
        L"HKCR { A = s '%%' }",
        L"HKCR { A = s 'x' = s 'y' }",
        L"HKCR { = }",
        // Braces always open and close blocks: a name in braces is quoted.
        L"HKCR { ForceRemove {0E1C2B3A} }",
        L"HKCR { A { } } HKCR { B { C { D",
    };
    ASSERT_EQ(run(L"HKCR { A = s 'before' { B } }", kRegister), S_OK);
    const std::string before = dump();
    for (const wchar_t* script : cases) {
        SCOPED_TRACE(narrow(script));
        EXPECT_EQ(run(script, kRegister), platform::kMalformedScript);
        EXPECT_EQ(run(script, kUnregister), platform::kMalformedScript);
        EXPECT_EQ(dump(), before);
        EXPECT_EQ(machine_dump(), "");
    }
}

TEST_F(RegistrarTest, DwordValuesTakeDecimalAndHexadecimalNumbers) {
    const struct {
        const wchar_t* number;
        const char* stored;
    } cases[] = {
        {L"0", "dword:0"},
        {L"1", "dword:1"},
        {L"'16'", "dword:16"},
        {L"4294967295", "dword:4294967295"},
        {L"0x10", "dword:16"},
        {L"0X1f", "dword:31"},
        {L"'0xFFFFFFFF'", "dword:4294967295"},
        {L"007", "dword:7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.number));
        const std::wstring script = std::wstring(L"HKCR { A { val V = d ") + c.number + L" } }";
        ASSERT_EQ(run(script.c_str(), kRegister), S_OK);
        EXPECT_EQ(dump(), std::string("A\nA:V=") + c.stored + "\n");
        ASSERT_EQ(run(script.c_str(), kUnregister), S_OK);
        EXPECT_EQ(dump(), "");
    }
}

// Per-machine keys beside the classes: each root block writes below its own root, and
// unregistration takes out only what the script wrote, leaving the shared keys it passes through.
const wchar_t kMachineScript[] =
    L"HKCR\n"
    L"{\n"
    L"\tNoRemove .ext { NoRemove ShellEx { '{AB}' = s '{CD}' } }\n"
    L"}\n"
    L"HKLM\n"
    L"{\n"
    L"\tNoRemove SOFTWARE\n"
    L"\t{\n"
    L"\t\tNoRemove Handlers\n"
    L"\t\t{\n"
    L"\t\t\tval '{CD}' = s 'Sample Handler'\n"
    L"\t\t\t.ext = s '{CD}' { val Flags = d 0x21 }\n"
    L"\t\t}\n"
    L"\t}\n"
    L"}\n";

TEST_F(RegistrarTest, MachineRootBlocksWriteBelowTheMachineKey) {
    ASSERT_EQ(run(kMachineScript, kRegister), S_OK);
    EXPECT_EQ(dump(),
              ".ext\n"
              ".ext\\ShellEx\n"
              ".ext\\ShellEx\\{AB}\n"
              ".ext\\ShellEx\\{AB}:@={CD}\n");
    const std::string registered =
        "SOFTWARE\n"
        "SOFTWARE\\Handlers\n"
        "SOFTWARE\\Handlers:{CD}=Sample Handler\n"
        "SOFTWARE\\Handlers\\.ext\n"
        "SOFTWARE\\Handlers\\.ext:@={CD}\n"
        "SOFTWARE\\Handlers\\.ext:Flags=dword:33\n";
    EXPECT_EQ(machine_dump(), registered);
    ASSERT_EQ(run(kMachineScript, kRegister), S_OK);
    EXPECT_EQ(machine_dump(), registered);

    // Another program's entries in the shared keys stay.
    ASSERT_EQ(run(L"HKCR { .ext = s 'Other.Document' { ShellEx { '{EF}' = s '{01}' } } }"
                  L"HKLM { SOFTWARE { Handlers { val '{01}' = s 'Other' } } }",
                  kRegister),
              S_OK);
    ASSERT_EQ(run(kMachineScript, kUnregister), S_OK);
    EXPECT_EQ(dump(),
              ".ext\n"
              ".ext:@=Other.Document\n"
              ".ext\\ShellEx\n"
              ".ext\\ShellEx\\{EF}\n"
              ".ext\\ShellEx\\{EF}:@={01}\n");
    EXPECT_EQ(machine_dump(),
              "SOFTWARE\n"
              "SOFTWARE\\Handlers\n"
              "SOFTWARE\\Handlers:{01}=Other\n");
}

// A user's registration: HKCR blocks below HKCU\Software\Classes, HKLM blocks below
// HKEY_CURRENT_USER (here both redirected to a scratch key), without what is MachineOnly.
class UserRegistrarTest : public RegistrarTest {
  protected:
    void SetUp() override {
        RegistrarTest::SetUp();
        ASSERT_TRUE(user_.ready());
    }

    static HRESULT run_for(const wchar_t* script, ScriptMode mode,
                           platform::RegistrationScope scope) {
        return platform::run_script(script, wcslen(script), nullptr, 0, mode, scope);
    }
    std::string user_dump() const { return user_.dump(); }

    platform::testing::ScratchCurrentUser user_;
};

const wchar_t kScopedScript[] =
    L"HKCR { Doc = s 'Document' { MachineOnly Columns = s 'c' { Deep } Shown = s 's' }"
    L"       MachineOnly NoRemove Machine { Only } }"
    L"MachineOnly HKCR { Whole }"
    L"HKLM { Software { NoRemove Lists { val '{CD}' = s 'Handler' }"
    L"                  MachineOnly NoRemove PropertySystem { .ext = s '{CD}' } } }";

TEST_F(UserRegistrarTest, UserRegistrationLeavesOutWhatIsMachineOnly) {
    using platform::RegistrationScope;
    ASSERT_EQ(run_for(kScopedScript, kRegister, RegistrationScope::kUser), S_OK);
    const std::string registered =
        "Software\n"
        "Software\\Classes\n"
        "Software\\Classes\\Doc\n"
        "Software\\Classes\\Doc:@=Document\n"
        "Software\\Classes\\Doc\\Shown\n"
        "Software\\Classes\\Doc\\Shown:@=s\n"
        "Software\\Lists\n"
        "Software\\Lists:{CD}=Handler\n";
    EXPECT_EQ(user_dump(), registered);
    EXPECT_EQ(dump(), "");
    EXPECT_EQ(machine_dump(), "");

    // The machine's registration of the same script is whole, and stays when the user's goes.
    ASSERT_EQ(run_for(kScopedScript, kRegister, RegistrationScope::kMachine), S_OK);
    const std::string machine_classes = dump();
    EXPECT_NE(machine_classes.find("Doc\\Columns\\Deep\n"), std::string::npos);
    EXPECT_NE(machine_classes.find("Machine\\Only\n"), std::string::npos);
    EXPECT_NE(machine_classes.find("Whole\n"), std::string::npos);
    EXPECT_NE(machine_dump().find("SOFTWARE\\PropertySystem\\.ext:@={CD}\n"), std::string::npos);
    EXPECT_EQ(user_dump(), registered);
    const std::string machine = machine_dump();

    ASSERT_EQ(run_for(kScopedScript, kUnregister, RegistrationScope::kUser), S_OK);
    // NoRemove keys and the user's classes key stay, as they do for the machine.
    EXPECT_EQ(user_dump(), "Software\nSoftware\\Classes\nSoftware\\Lists\n");
    EXPECT_EQ(dump(), machine_classes);
    EXPECT_EQ(machine_dump(), machine);
}

TEST_F(RegistrarTest, FailedMachineRootBlockIsUndoneAndEarlierBlocksStay) {
    const std::wstring script =
        L"HKCR { Kept } HKLM { First { val v = d 1 Child } '" + std::wstring(300, L'x') + L"' }";
    const HRESULT hr = run(script.c_str(), kRegister);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(hr, platform::kMalformedScript);
    EXPECT_EQ(dump(), "Kept\n");
    EXPECT_EQ(machine_dump(), "");
}

TEST_F(RegistrarTest, NestingIsBounded) {
    std::wstring deep = L"HKCR {";
    for (int i = 0; i < 40; ++i) {
        deep += L" K {";
    }
    deep += std::wstring(41, L'}');
    EXPECT_EQ(run(deep.c_str(), kRegister), platform::kMalformedScript);
    EXPECT_EQ(dump(), "");

    std::wstring allowed = L"HKCR {";
    for (int i = 0; i < 8; ++i) {
        allowed += L" K {";
    }
    allowed += std::wstring(9, L'}');
    EXPECT_EQ(run(allowed.c_str(), kRegister), S_OK);
}

TEST_F(RegistrarTest, EmptyScriptDoesNothing) {
    EXPECT_EQ(run(L"", kRegister), S_OK);
    EXPECT_EQ(run(L" \r\n\t", kUnregister), S_OK);
    EXPECT_EQ(dump(), "");
}

TEST_F(RegistrarTest, MissingResourceIsAnError) {
    const HRESULT hr =
        platform::run_script_resource(GetModuleHandleW(nullptr), 999, nullptr, 0, kRegister);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(dump(), "");
}

}  // namespace
