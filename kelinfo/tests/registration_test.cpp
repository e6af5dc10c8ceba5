#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include <string>

#include "expected_identifiers.h"
#include "loaded_module.h"
#include "platform/handles.h"
#include "platform/testing/architecture.h"
#include "platform/testing/registry_scratch.h"

namespace {

using platform::testing::narrow;

class RegistrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.ready());
        ASSERT_TRUE(module_.ready());
        ASSERT_FALSE(module_.short_path().empty());
        ASSERT_NE(module_.short_path(), module_.path());
    }

    std::string clsid_key() const { return "CLSID\\" + narrow(kKelPropsClassIdText); }

    // What the class script must write, with the module's own short path.
    std::string expected_class_keys() const {
        const std::string id = narrow(kKelPropsClassIdText);
        const std::string library = narrow(kLibraryIdText);
        const std::string key = clsid_key();
        return key + "\n" +                   //
               key + ":@=KelProps Class\n" +  //
               key + "\\InprocServer32\n" +   //
               key + "\\InprocServer32:@=" + narrow(module_.short_path().c_str()) + "\n" + key +
               "\\InprocServer32:ThreadingModel=Apartment\n" +  //
               key + "\\ProgID\n" +                             //
               key + "\\ProgID:@=kelinfo.KelProps.1\n" +        //
               key + "\\Programmable\n" +                       //
               key + "\\TypeLib\n" +                            //
               key + "\\TypeLib:@=" + library + "\n" +          //
               key + "\\VersionIndependentProgID\n" +           //
               key + "\\VersionIndependentProgID:@=kelinfo.KelProps\n";
    }

    std::string class_keys() const {
        return scratch_.dump((L"CLSID\\" + std::wstring(kKelPropsClassIdText)).c_str());
    }

    platform::testing::ScratchClassesRoot scratch_;
    LoadedModule module_;
};

TEST_F(RegistrationTest, RegistersTheClassAndItsProgIds) {
    ASSERT_EQ(module_.register_server(), S_OK);
    const std::string id = narrow(kKelPropsClassIdText);
    EXPECT_EQ(scratch_.dump(L"kelinfo.KelProps.1"),
              "kelinfo.KelProps.1\n"
              "kelinfo.KelProps.1:@=KelProps Class\n"
              "kelinfo.KelProps.1\\CLSID\n"
              "kelinfo.KelProps.1\\CLSID:@=" +
                  id + "\n");
    EXPECT_EQ(scratch_.dump(L"kelinfo.KelProps"),
              "kelinfo.KelProps\n"
              "kelinfo.KelProps:@=KelProps Class\n"
              "kelinfo.KelProps\\CLSID\n"
              "kelinfo.KelProps\\CLSID:@=" +
                  id +
                  "\n"
                  "kelinfo.KelProps\\CurVer\n"
                  "kelinfo.KelProps\\CurVer:@=kelinfo.KelProps.1\n");
    EXPECT_EQ(class_keys(), expected_class_keys());
}

TEST_F(RegistrationTest, RegistersTheTypeLibraryAndItsInterface) {
    ASSERT_EQ(module_.register_server(), S_OK);
    const std::string library = "TypeLib\\" + narrow(kLibraryIdText);
    const std::string full_path = narrow(module_.path().c_str());
    const std::string directory = narrow(module_.directory().c_str());
    const std::string dump = scratch_.dump((L"TypeLib\\" + std::wstring(kLibraryIdText)).c_str());
    EXPECT_NE(dump.find(library + "\\1.0:@=kelinfo 1.0 Type Library\n"), std::string::npos) << dump;
    using platform::testing::kOtherTypeLibraryPlatformKey;
    using platform::testing::kTypeLibraryPlatformKey;
    EXPECT_NE(
        dump.find(library + "\\1.0\\0\\" + kTypeLibraryPlatformKey + ":@=" + full_path + "\n"),
        std::string::npos)
        << dump;
    EXPECT_EQ(dump.find(std::string("\\") + kOtherTypeLibraryPlatformKey), std::string::npos)
        << dump;
    EXPECT_NE(dump.find(library + "\\1.0\\HELPDIR:@=" + directory + "\n"), std::string::npos)
        << dump;

    const std::wstring interface_key = L"Interface\\" + std::wstring(kKelPropsInterfaceIdText);
    const std::string prefix = narrow(interface_key.c_str());
    const std::string interface_dump = scratch_.dump(interface_key.c_str());
    EXPECT_NE(interface_dump.find(prefix + ":@=IKelProps\n"), std::string::npos) << interface_dump;
    // The standard automation marshaller.
    EXPECT_NE(interface_dump.find(prefix + "\\ProxyStubClsid32:@="
                                           "{00020424-0000-0000-C000-000000000046}\n"),
              std::string::npos)
        << interface_dump;
    EXPECT_NE(interface_dump.find(prefix + "\\TypeLib:@=" + narrow(kLibraryIdText) + "\n"),
              std::string::npos)
        << interface_dump;
}

TEST_F(RegistrationTest, RegisteringTwiceGivesTheSameContent) {
    ASSERT_EQ(module_.register_server(), S_OK);
    // Something foreign below a ForceRemove key goes on the next registration.
    platform::RegKey foreign;
    ASSERT_EQ(
        RegCreateKeyExW(scratch_.key(),
                        (L"CLSID\\" + std::wstring(kKelPropsClassIdText) + L"\\Stale").c_str(), 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, foreign.put(), nullptr),
        ERROR_SUCCESS);
    foreign.reset();
    const std::string before = scratch_.dump();
    ASSERT_EQ(module_.register_server(), S_OK);
    EXPECT_EQ(class_keys(), expected_class_keys());
    const std::string after = scratch_.dump();
    std::string before_without_stale;
    size_t start = 0;
    while (start < before.size()) {
        const size_t end = before.find('\n', start) + 1;
        const std::string line = before.substr(start, end - start);
        if (line.find("\\Stale") == std::string::npos) {
            before_without_stale += line;
        }
        start = end;
    }
    EXPECT_EQ(after, before_without_stale);
}

TEST_F(RegistrationTest, UnregisteringRemovesTheClassButKeepsTheTypeLibrary) {
    ASSERT_EQ(module_.register_server(), S_OK);
    const std::string library_before =
        scratch_.dump((L"TypeLib\\" + std::wstring(kLibraryIdText)).c_str());
    const std::wstring interface_key = L"Interface\\" + std::wstring(kKelPropsInterfaceIdText);
    const std::string interface_before = scratch_.dump(interface_key.c_str());
    ASSERT_FALSE(library_before.empty());
    ASSERT_FALSE(interface_before.empty());

    ASSERT_EQ(module_.unregister_server(), S_OK);
    EXPECT_EQ(scratch_.dump(L"kelinfo.KelProps.1"), "");
    EXPECT_EQ(scratch_.dump(L"kelinfo.KelProps"), "");
    EXPECT_EQ(class_keys(), "");
    EXPECT_EQ(scratch_.dump(L"CLSID"), "CLSID\n");
    EXPECT_EQ(scratch_.dump((L"TypeLib\\" + std::wstring(kLibraryIdText)).c_str()), library_before);
    EXPECT_EQ(scratch_.dump(interface_key.c_str()), interface_before);

    // Again, with everything already gone.
    EXPECT_EQ(module_.unregister_server(), S_OK);
    EXPECT_EQ(scratch_.dump(L"CLSID"), "CLSID\n");
}

TEST_F(RegistrationTest, UnregisteringKeepsOtherClasses) {
    platform::RegKey other;
    ASSERT_EQ(RegCreateKeyExW(scratch_.key(), L"CLSID\\{00000000-0000-0000-0000-000000000001}", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, other.put(), nullptr),
              ERROR_SUCCESS);
    other.reset();
    ASSERT_EQ(module_.register_server(), S_OK);
    ASSERT_EQ(module_.unregister_server(), S_OK);
    EXPECT_EQ(scratch_.dump(L"CLSID"),
              "CLSID\n"
              "CLSID\\{00000000-0000-0000-0000-000000000001}\n");
}

TEST_F(RegistrationTest, RegistersThePreviewControl) {
    ASSERT_EQ(module_.register_server(), S_OK);
    const std::string id = narrow(kKelPreviewClassIdText);
    const std::string library = narrow(kLibraryIdText);
    const std::string module = narrow(module_.short_path().c_str());
    EXPECT_EQ(scratch_.dump(L"kelinfo.KelPreview.1"),
              "kelinfo.KelPreview.1\n"
              "kelinfo.KelPreview.1:@=KelPreview Class\n"
              "kelinfo.KelPreview.1\\CLSID\n"
              "kelinfo.KelPreview.1\\CLSID:@=" +
                  id + "\n");
    EXPECT_EQ(scratch_.dump(L"kelinfo.KelPreview"),
              "kelinfo.KelPreview\n"
              "kelinfo.KelPreview:@=KelPreview Class\n"
              "kelinfo.KelPreview\\CLSID\n"
              "kelinfo.KelPreview\\CLSID:@=" +
                  id +
                  "\n"
                  "kelinfo.KelPreview\\CurVer\n"
                  "kelinfo.KelPreview\\CurVer:@=kelinfo.KelPreview.1\n");
    const std::string key = "CLSID\\" + id;
    EXPECT_EQ(scratch_.dump((L"CLSID\\" + std::wstring(kKelPreviewClassIdText)).c_str()),
              key + "\n" +                                               //
                  key + ":@=KelPreview Class\n" +                        //
                  key + "\\Control\n" +                                  //
                  key + "\\InprocServer32\n" +                           //
                  key + "\\InprocServer32:@=" + module + "\n" +          //
                  key + "\\InprocServer32:ThreadingModel=Apartment\n" +  //
                  key + "\\MiscStatus\n" +                               //
                  key + "\\MiscStatus:@=0\n" +                           //
                  key + "\\MiscStatus\\1\n" +                            //
                  key + "\\MiscStatus\\1:@=131473\n" +                   //
                  key + "\\ProgID\n" +                                   //
                  key + "\\ProgID:@=kelinfo.KelPreview.1\n" +            //
                  key + "\\Programmable\n" +                             //
                  key + "\\ToolboxBitmap32\n" +                          //
                  key + "\\ToolboxBitmap32:@=" + module + ", 106\n" +    //
                  key + "\\TypeLib\n" +                                  //
                  key + "\\TypeLib:@=" + library + "\n" +                //
                  key + "\\Version\n" +                                  //
                  key + "\\Version:@=1.0\n" +                            //
                  key + "\\VersionIndependentProgID\n" +                 //
                  key + "\\VersionIndependentProgID:@=kelinfo.KelPreview\n");

    ASSERT_EQ(module_.unregister_server(), S_OK);
    EXPECT_EQ(scratch_.dump(L"kelinfo.KelPreview.1"), "");
    EXPECT_EQ(scratch_.dump(L"kelinfo.KelPreview"), "");
    EXPECT_EQ(scratch_.dump((L"CLSID\\" + std::wstring(kKelPreviewClassIdText)).c_str()), "");
}

TEST_F(RegistrationTest, ToolboxBitmapIsAResourceOfTheModule) {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(module_.handle(), MAKEINTRESOURCEW(106), IMAGE_BITMAP, 0, 0, 0));
    ASSERT_NE(bitmap, nullptr);
    BITMAP info = {};
    ASSERT_NE(GetObjectW(bitmap, sizeof info, &info), 0);
    EXPECT_EQ(info.bmWidth, 16);
    EXPECT_EQ(info.bmHeight, 15);
    DeleteObject(bitmap);
}

}  // namespace
