// One rule for "no value": a text of blanks alone is absent from the property store and gives
// no row in the preview pane, as in the folder's web view (installset/vorn.js, whose test has
// the same table). A text with blanks around it keeps them in the store and is trimmed in the
// pane, as before.
#include <windows.h>
#include <propsys.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawing/source.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing_texts.h"
#include "identifiers.h"
#include "preview_rows.h"
#include "property_keys.h"
#include "shell_module.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::Bytes;
using drawing::fixtures::DrawingBuilder;
using platform::ComPtr;

// Code-page indexes of the property records.
constexpr uint8_t kAsStored = 0;
constexpr uint8_t kJapanese932 = 22;
constexpr uint8_t kWestern1252 = 30;

struct StoredText {
    const char* name;
    const char* bytes;
    uint8_t code_page;
};

// A drawing whose title, author, keywords and first custom field all hold `text`.
Bytes drawing_with(const StoredText& text) {
    return DrawingBuilder()
        .block(Block()
                   .title(text.bytes, text.code_page)
                   .author(text.bytes, text.code_page)
                   .keywords(text.bytes, text.code_page)
                   .custom(0, text.bytes, text.code_page)
                   .end())
        .bytes();
}

class BlankTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(module_.ready());
    }
    void TearDown() override { CoUninitialize(); }

    // The property handler's store of a drawing of `bytes`.
    ComPtr<IPropertyStore> store_of(const Bytes& bytes) {
        const std::wstring path = scratch_.file(L"drawing.kel");
        EXPECT_TRUE(drawing::fixtures::write_file(path, bytes));
        ComPtr<IPropertyStore> store;
        EXPECT_EQ(S_OK, module_.create_initialized(CLSID_KelPropertyHandler, path, store));
        return store;
    }

    ScratchDirectory scratch_{L"kelshell"};
    ShellModule module_;
};

// The preview pane's rows of a drawing of `bytes`, "label=value" each.
std::vector<std::wstring> pane_rows(const Bytes& bytes) {
    drawing::MemorySource source(bytes.data(), bytes.size());
    DrawingTexts texts;
    EXPECT_EQ(S_OK, texts.read(source));
    PreviewRows rows;
    EXPECT_EQ(S_OK, rows.build(texts));
    std::vector<std::wstring> out;
    for (int i = 0; i < rows.count(); ++i) {
        out.push_back(std::wstring(rows.row(i).label) + L"=" + rows.row(i).value.get());
    }
    return out;
}

// The store's value of `key`: a text, the parts of a vector joined by '|', or "(empty)".
std::wstring store_text(IPropertyStore* store, REFPROPERTYKEY key) {
    PROPVARIANT value;
    EXPECT_EQ(S_OK, store->GetValue(key, &value));
    std::wstring out = L"(type " + std::to_wstring(value.vt) + L")";
    if (value.vt == VT_EMPTY) {
        out = L"(empty)";
    } else if (value.vt == VT_LPWSTR) {
        out = value.pwszVal;
    } else if (value.vt == (VT_VECTOR | VT_LPWSTR)) {
        out.clear();
        for (ULONG i = 0; i < value.calpwstr.cElems; ++i) {
            out += (i ? L"|" : L"") + std::wstring(value.calpwstr.pElems[i]);
        }
    }
    PropVariantClear(&value);
    return out;
}

TEST_F(BlankTextTest, BlanksAloneAreNoValueInTheStoreAndThePane) {
    const StoredText blanks[] = {
        {"empty", "", kAsStored},
        {"spaces", "   ", kAsStored},
        {"tabs", "\t\t", kAsStored},
        {"line breaks", "\r\n\n\r", kAsStored},
        {"vertical tab and form feed", "\v\f", kAsStored},
        {"no-break space", "\xA0", kWestern1252},
        {"ideographic space", "\x81\x40\x81\x40", kJapanese932},
        {"all of them", " \t\xA0\r\n", kWestern1252},
    };
    for (const StoredText& text : blanks) {
        SCOPED_TRACE(text.name);
        const Bytes bytes = drawing_with(text);
        ComPtr<IPropertyStore> store = store_of(bytes);
        ASSERT_TRUE(store);
        DWORD count = 99;
        EXPECT_EQ(S_OK, store->GetCount(&count));
        EXPECT_EQ(0u, count);
        // A key the store does not hold reads as VT_EMPTY, as for a drawing without the text.
        EXPECT_EQ(L"(empty)", store_text(store.get(), kelshell::kKeyTitle));
        EXPECT_EQ(L"(empty)", store_text(store.get(), kelshell::kKeyAuthor));
        EXPECT_EQ(std::vector<std::wstring>(), pane_rows(bytes));
    }
}

TEST_F(BlankTextTest, BlanksAroundATextStayInTheStoreAndAreTrimmedInThePane) {
    // The no-break space and the ideographic space count as blanks; so do the vertical tab and
    // the form feed, which the store's parts once kept.
    const struct {
        StoredText text;
        const wchar_t* store_title;
        const wchar_t* store_parts;  // the authors and the keywords
        const wchar_t* pane;
    } cases[] = {
        {{"no-break spaces", "\xA0 Plan \xA0", kWestern1252},
         L"\u00A0 Plan \u00A0",
         L"Plan",
         L"Plan"},
        {{"ideographic spaces", "\x81\x40Plan\x81\x40", kJapanese932},
         L"\u3000Plan\u3000",
         L"Plan",
         L"Plan"},
        {{"parts", "\va ;\fb\r\n", kAsStored}, L"\va ;\fb\r\n", L"a|b", L"a ;\fb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.name);
        const Bytes bytes = drawing_with(c.text);
        ComPtr<IPropertyStore> store = store_of(bytes);
        ASSERT_TRUE(store);
        EXPECT_EQ(c.store_title, store_text(store.get(), kelshell::kKeyTitle));
        EXPECT_EQ(c.store_parts, store_text(store.get(), kelshell::kKeyAuthor));
        EXPECT_EQ(c.store_parts, store_text(store.get(), kelshell::kKeyKeywords));
        EXPECT_EQ(c.store_title, store_text(store.get(), kelshell::kKeyCustom[0]));
        const std::wstring pane = c.pane;
        EXPECT_EQ((std::vector<std::wstring>{L"Title=" + pane, L"Author=" + pane,
                                             L"Keywords=" + pane, L"Custom 1=" + pane}),
                  pane_rows(bytes));
    }
}

}  // namespace
