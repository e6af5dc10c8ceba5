// The property handler as the shell uses it: created through the module's class object,
// initialised with the shell's stream on a drawing, then asked for its store.
#include <windows.h>
#include <propsys.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "blank_text.h"
#include "drawing/testing/drawing_builder.h"
#include "drawing/testing/test_streams.h"
#include "identifiers.h"
#include "platform/testing/program_directory.h"
#include "property_keys.h"
#include "shell_module.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::DrawingBuilder;
using kelshell::kDrawingProperties;
using platform::ComPtr;

// A key of the summary-information set that drawings do not have.
constexpr PROPERTYKEY kTemplate = {kelshell::kSummaryInformation, PIDSI_TEMPLATE};

// Asks for the size first and converts second. With a length of -1 the size includes the
// terminator, which is taken off again: L"Plan" converts to 5 bytes and comes back as 4. A failed
// conversion gives an empty string.
std::string utf8(const wchar_t* text, int length = -1) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
    }
    if (length == -1 && !out.empty()) {
        out.pop_back();
    }
    return out;
}

// The reverse of utf8(), for text without embedded nulls, as it reads up to the first one. The
// size counts the terminator, so the string is made one shorter; an empty text gives size 1 and
// needs no second call.
std::wstring wide(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(size > 0 ? size - 1 : 0), L'\0');
    if (size > 1) {
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &out[0], size);
    }
    return out;
}

// A value as the tests compare it, in UTF-8: "text:Plan", "parts:[a|b]", "local:2000-01-01T
// 12:00:00.000" (a UTC FILETIME turned back into this system's local time) or "100ns:15".
// Anything else names its type.
std::string describe(const PROPVARIANT& value) {
    // Turns a value into text so that type and content are compared together: a string served as
    // VT_LPWSTR where a vector is due fails as "text:" against "parts:".
    switch (value.vt) {
        case VT_EMPTY:
            return "empty";
        case VT_LPWSTR:
            return "text:" + utf8(value.pwszVal);
        case VT_VECTOR | VT_LPWSTR: {
            std::string parts = "parts:[";
            for (ULONG i = 0; i < value.calpwstr.cElems; ++i) {
                // The bar goes before each part but the first, so two parts give [a|b] and none
                // gives [].
                parts += (i ? "|" : "") + utf8(value.calpwstr.pElems[i]);
            }
            return parts + "]";
        }
        case VT_FILETIME: {
            SYSTEMTIME utc;
            SYSTEMTIME local;
            // The null zone means the current one. The handler turns the drawing's local time into
            // UTC and this turns it back, so the expected strings hold whatever zone the tests run
            // in.
            if (!FileTimeToSystemTime(&value.filetime, &utc) ||
                !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
                return "bad FILETIME";
            }
            // Room enough: the longest form, with a five-digit year, takes 30 characters and the
            // terminator.
            char text[40];
            std::snprintf(text, sizeof text, "local:%04u-%02u-%02uT%02u:%02u:%02u.%03u",
                          unsigned{local.wYear}, unsigned{local.wMonth}, unsigned{local.wDay},
                          unsigned{local.wHour}, unsigned{local.wMinute}, unsigned{local.wSecond},
                          unsigned{local.wMilliseconds});
            return text;
        }
        case VT_UI8:
            return "100ns:" + std::to_string(value.uhVal.QuadPart);
        default:
            return "type " + std::to_string(value.vt);
    }
}

// The store's listing: each key it lists by its canonical name, with its value.
using Listing = std::vector<std::pair<std::string, std::string>>;

// A call that fails is listed as such, so that threads other than the test's may list too.
Listing listing(IPropertyStore* store) {
    Listing listed;
    DWORD count = 0;
    if (store->GetCount(&count) != S_OK) {
        return {{"GetCount", "failed"}};
    }
    for (DWORD i = 0; i < count; ++i) {
        PROPERTYKEY key;
        if (store->GetAt(i, &key) != S_OK) {
            listed.emplace_back("GetAt", "failed");
            continue;
        }
        const kelshell::DrawingProperty* property = kelshell::find_drawing_property(key);
        PROPVARIANT value;
        const HRESULT hr = store->GetValue(key, &value);
        listed.emplace_back(property ? utf8(property->name) : "unknown key",
                            hr == S_OK ? describe(value) : "GetValue failed");
        PropVariantClear(&value);
    }
    return listed;
}

// Asks for one key directly, without GetAt(), so it also works for keys the store does not list.
std::string value_of(IPropertyStore* store, REFPROPERTYKEY key) {
    PROPVARIANT value;
    EXPECT_EQ(S_OK, store->GetValue(key, &value));
    const std::string described = describe(value);
    PropVariantClear(&value);
    return described;
}

// Gives each test an apartment and the module. The stores are locals of the tests and helpers, so
// they are released before TearDown() closes COM.
class KelPropertyHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        ASSERT_TRUE(module_.ready());
    }
    void TearDown() override { CoUninitialize(); }

    // The store of a drawing that holds `drawing`; null (and a failure) when it cannot be made.
    ComPtr<IPropertyStore> store_of(const DrawingBuilder& drawing) {
        // Each call writes the same file again. Tests that loop let the last store go before they
        // make the next.
        const std::wstring path = scratch_.file(L"drawing.kel");
        ComPtr<IPropertyStore> store;
        EXPECT_TRUE(drawing.write(path));
        EXPECT_EQ(S_OK, module_.create_initialized(CLSID_KelPropertyHandler, path, store));
        return store;
    }
    // Wraps a lone block in a drawing, for tests that care about the fields and not about the file
    // around them.
    ComPtr<IPropertyStore> store_of(const Block& block) {
        return store_of(DrawingBuilder().block(block));
    }
    // The value of `key` in the store of a drawing holding `block`.
    std::string value_in(const Block& block, REFPROPERTYKEY key) {
        // Each call builds a new drawing and a new store, so nothing read for one key can carry
        // over to the next.
        ComPtr<IPropertyStore> store = store_of(block);
        // "no store" matches no expected value, so a store that could not be made fails the
        // comparison instead of being dereferenced.
        return store ? value_of(store.get(), key) : "no store";
    }

    ScratchDirectory scratch_{L"kelshell"};
    ShellModule module_;
};

TEST_F(KelPropertyHandlerTest, ServesEveryPropertyWithItsType) {
    // The fields are given out of order on purpose of the check below: custom field 9 comes first
    // here but is listed last, as Custom10, for the names count from 1. "Ren\xe9" is a literal of
    // its own because the next letter, e, would otherwise be read as part of the hex escape.
    ComPtr<IPropertyStore> store = store_of(Block()
                                                .custom(9, "Last custom")
                                                .title("Office floor plan", 30)
                                                .subject("Level 2, east wing")
                                                .author("Ren\xe9"
                                                        "e Fa\xe7on; J. Smith",
                                                        30)
                                                .keywords("plan; office, level 2")
                                                .comments("Revised.\r\nDoors widened.")
                                                .last_saved_by("R. Fa\xe7on", 30)
                                                .revision_number("14")
                                                .hyperlink_base("https://plans.example/")
                                                .custom(0, "Project 2417")
                                                .custom(5, "Scale 1:50")
                                                .editing_time(3.25)
                                                .created(2452731.8)
                                                .last_updated(2460442.375)
                                                .end());
    ASSERT_TRUE(store);
    // In the order of the handler's table. The editing time of 3.25 days is 280800 seconds, or
    // 2808000000000 units of 100 ns. The created date's .8 of a day is 19:12, but the nearest
    // double lies just under it and the milliseconds are cut, which gives 19:11:59.999.
    const Listing expected = {
        {"System.Title", "text:Office floor plan"},
        {"System.Subject", "text:Level 2, east wing"},
        {"System.Author", u8"parts:[Renée Façon|J. Smith]"},
        {"System.Keywords", "parts:[plan|office|level 2]"},
        {"System.Comment", "text:Revised.\r\nDoors widened."},
        {"System.Document.LastAuthor", u8"text:R. Façon"},
        {"System.Document.RevisionNumber", "text:14"},
        {"System.Document.DateCreated", "local:2003-04-01T19:11:59.999"},
        {"System.Document.DateSaved", "local:2024-05-11T09:00:00.000"},
        {"System.Document.TotalEditingTime", "100ns:2808000000000"},
        {"Tessary.Drawing.HyperlinkBase", "text:https://plans.example/"},
        {"Tessary.Drawing.Custom1", "text:Project 2417"},
        {"Tessary.Drawing.Custom6", "text:Scale 1:50"},
        {"Tessary.Drawing.Custom10", "text:Last custom"},
    };
    EXPECT_EQ(listing(store.get()), expected);
}

TEST_F(KelPropertyHandlerTest, AbsentFieldsAreAbsentFromTheStore) {
    struct Case {
        const char* name;
        DrawingBuilder drawing;
        Listing expected;
    };
    const Case cases[] = {
        {"title only",
         DrawingBuilder().block(Block().title("Plan").end()),
         {{"System.Title", "text:Plan"}}},
        // A text stored empty is no value, like one not stored at all (and like blanks alone).
        {"empty title", DrawingBuilder().block(Block().title("").end()), {}},
        {"no property block", DrawingBuilder().pad_to(4096), {}},
        {"an empty block", DrawingBuilder().block(Block().end()), {}},
        {"no drawing at all", DrawingBuilder().version("").raw_at(0, "just some text"), {}},
        {"the last block counts",
         DrawingBuilder()
             .block_at(2048, Block().title("First").custom(3, "gone").end())
             .block_at(5000, Block().subject("Second").end()),
         {{"System.Subject", "text:Second"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IPropertyStore> store = store_of(c.drawing);
        ASSERT_TRUE(store);
        EXPECT_EQ(listing(store.get()), c.expected);
        // Any key it does not list, the table's or another, reads as VT_EMPTY.
        EXPECT_EQ("empty", value_of(store.get(), kelshell::kKeyDateCreated));
        EXPECT_EQ("empty", value_of(store.get(), kelshell::kKeyCustom[0]));
        EXPECT_EQ("empty", value_of(store.get(), kTemplate));
        EXPECT_EQ("empty", value_of(store.get(), PROPERTYKEY{FMTID_KelDrawing, 99}));
        PROPERTYKEY key;
        EXPECT_EQ(E_INVALIDARG, store->GetAt(static_cast<DWORD>(c.expected.size()), &key));
    }
}

// Authors split on ';' alone; keywords on ';' and ','. Blanks around each part go, and parts
// left empty are dropped; a text with no part left is no property.
TEST_F(KelPropertyHandlerTest, SplitsAuthorsAndKeywords) {
    struct Case {
        const char* stored;
        const char* authors;
        const char* keywords;
    };
    // `stored` goes into both fields, so each row shows how the two rules differ. In " , " the
    // comma is an ordinary character for authors and remains as a part; for keywords it separates
    // two blanks, and nothing is left.
    const Case cases[] = {
        {"Smith", "parts:[Smith]", "parts:[Smith]"},
        {"Smith; Jones", "parts:[Smith|Jones]", "parts:[Smith|Jones]"},
        {"Smith, John; Doe", "parts:[Smith, John|Doe]", "parts:[Smith|John|Doe]"},
        {"  padded \t", "parts:[padded]", "parts:[padded]"},
        {";;a;; b ;", "parts:[a|b]", "parts:[a|b]"},
        {"a,,b;,;c", "parts:[a,,b|,|c]", "parts:[a|b|c]"},
        {"two words; x", "parts:[two words|x]", "parts:[two words|x]"},
        {" ; ;\t; ", "empty", "empty"},
        {" , ", "parts:[,]", "empty"},
        {"", "empty", "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.stored + "\"");
        // One block carries the text in both fields, so both expectations read the same bytes.
        const Block block = Block().author(c.stored).keywords(c.stored).end();
        EXPECT_EQ(c.authors, value_in(block, kelshell::kKeyAuthor));
        EXPECT_EQ(c.keywords, value_in(block, kelshell::kKeyKeywords));
    }
}

// Dates come from the drawing's local time; those outside the calendar are left out, never
// shown in the far years the day-number arithmetic wraps them into.
TEST_F(KelPropertyHandlerTest, DatesAreUtcAndOutOfRangeOnesAreLeftOut) {
    struct Case {
        double julian_day;
        const char* expected;
    };
    // The numbers below count days from local midnight: 2451545.0 is the start of 1 January 2000
    // and 2451545.5 its noon. The fraction is thus the time of day.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The cases sit close to both ends of the range. Midnight on 2 January 1601 is still after
    // FILETIME's start once it is moved to UTC, whatever the zone. At the top, noon on the last
    // day of 9999 is served and the midnight that follows is not.
    const Case cases[] = {
        {2451545.5, "local:2000-01-01T12:00:00.000"},
        {2451545.0, "local:2000-01-01T00:00:00.000"},
        {2451544.91568287, "local:1999-12-31T21:58:34.999"},  // milliseconds cut, not rounded
        {2451604.0, "local:2000-02-29T00:00:00.000"},
        {2460442.375, "local:2024-05-11T09:00:00.000"},
        {2305815.0, "local:1601-01-02T00:00:00.000"},
        {2305449.0, "empty"},  // 2 January 1600: in the calendar, but before FILETIME's 1601
        {5373484.5, "local:9999-12-31T12:00:00.000"},
        {0.0, "empty"},        // absent: would be 28 February 51509
        {0.5, "empty"},        // the same day, at noon
        {-1.0, "empty"},       // 27 February 51509
        {5373485.0, "empty"},  // 1 January 10000
        {1073741824.0, "empty"},
        {nan, "empty"},
        {infinity, "empty"},
        {-infinity, "empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.julian_day);
        // Both date fields get the same number, since both must keep to the same limits.
        const Block block = Block().created(c.julian_day).last_updated(c.julian_day).end();
        EXPECT_EQ(c.expected, value_in(block, kelshell::kKeyDateCreated));
        EXPECT_EQ(c.expected, value_in(block, kelshell::kKeyDateSaved));
    }
}

TEST_F(KelPropertyHandlerTest, EditingTimeIsIn100nsUnits) {
    struct Case {
        double days;
        const char* expected;
    };
    // A day is 864000000000 units. 1e-13 days come to 0.0864 of a unit and round to none. 21350398
    // days give 18446743872000000000, just under 2^64 and beyond what a signed 64-bit number can
    // hold.
    const Case cases[] = {
        {1.5, "100ns:1296000000000"},
        {1.0 / 86400.0, "100ns:10000000"},  // one second, rounded to the unit
        {1e-13, "empty"},                   // rounds to no unit
        {0.0, "empty"},                     // also what a drawing without one gives
        {-1.0, "empty"},
        {21350398.0, "100ns:18446743872000000000"},
        {1e10, "empty"},  // beyond 2^64 units
        {std::numeric_limits<double>::quiet_NaN(), "empty"},
        {std::numeric_limits<double>::infinity(), "empty"},
    };
    for (const Case& c : cases) {
        // Zero, negative, overflowing and non-finite times all read as empty, the same as a
        // drawing that stores no time.
        EXPECT_EQ(c.expected,
                  value_in(Block().editing_time(c.days).end(), kelshell::kKeyTotalEditingTime))
            << c.days;
    }
}

TEST_F(KelPropertyHandlerTest, IsReadOnly) {
    ComPtr<IPropertyStore> store = store_of(Block().title("Plan").custom(0, "x").end());
    ASSERT_TRUE(store);
    ComPtr<IPropertyStoreCapabilities> capabilities;
    ASSERT_EQ(S_OK, store.query(capabilities));
    PROPVARIANT value;
    // Filled in by hand with a pointer to a literal, so it must not go through PropVariantClear(),
    // which would try to free that pointer.
    PropVariantInit(&value);
    value.vt = VT_LPWSTR;
    value.pwszVal = const_cast<wchar_t*>(L"Other");
    // Covers a key that has a value, one that has none and a custom field: a write is refused
    // whether or not the property is there.
    for (const PROPERTYKEY* key :
         {&kelshell::kKeyTitle, &kelshell::kKeySubject, &kelshell::kKeyCustom[0]}) {
        EXPECT_EQ(STG_E_ACCESSDENIED, store->SetValue(*key, value));
        EXPECT_EQ(S_FALSE, capabilities->IsPropertyWritable(*key));
    }
    // Refused even though no change is pending. The two reads after it show that the refused
    // writes left no trace.
    EXPECT_EQ(STG_E_ACCESSDENIED, store->Commit());
    EXPECT_EQ("text:Plan", value_of(store.get(), kelshell::kKeyTitle));
    EXPECT_EQ("empty", value_of(store.get(), kelshell::kKeySubject));

    // Before Initialize the store is empty, and asks are answered all the same.
    ComPtr<IPropertyStore> fresh;
    // Created without a stream, unlike the stores from store_of().
    ASSERT_EQ(S_OK, module_.create(CLSID_KelPropertyHandler, IID_IPropertyStore,
                                   reinterpret_cast<void**>(fresh.put())));
    // Starts at 1 so that a GetCount() that left it untouched would be noticed.
    DWORD count = 1;
    EXPECT_EQ(S_OK, fresh->GetCount(&count));
    EXPECT_EQ(0u, count);
    EXPECT_EQ("empty", value_of(fresh.get(), kelshell::kKeyTitle));
    EXPECT_EQ(E_POINTER, fresh->GetCount(nullptr));
    EXPECT_EQ(E_POINTER, fresh->GetValue(kelshell::kKeyTitle, nullptr));
}

// A read-only store refuses a writable initialisation, as the shell expects (it would offer the
// values for editing otherwise); a refusal leaves the handler free to be initialised for reading.
// Once initialised it is initialised for life, though it no longer holds the stream.
TEST_F(KelPropertyHandlerTest, InitializeRefusesWriteAccessAndTakesOneStreamForLife) {
    const std::wstring path = scratch_.file(L"modes.kel");
    ASSERT_TRUE(DrawingBuilder().block(Block().title("Plan").end()).write(path));
    const Listing plan = {{"System.Title", "text:Plan"}};
    struct Case {
        const char* name;
        DWORD mode;
        HRESULT expected;
    };
    const Case cases[] = {
        {"STGM_WRITE", STGM_WRITE, STG_E_ACCESSDENIED},
        {"STGM_READWRITE", STGM_READWRITE, STG_E_ACCESSDENIED},
        {"STGM_READWRITE | STGM_SHARE_DENY_NONE", STGM_READWRITE | STGM_SHARE_DENY_NONE,
         STG_E_ACCESSDENIED},
        {"STGM_WRITE | STGM_TRANSACTED", STGM_WRITE | STGM_TRANSACTED, STG_E_ACCESSDENIED},
        {"STGM_READ", STGM_READ, S_OK},
        {"STGM_READ | STGM_SHARE_DENY_WRITE", STGM_READ | STGM_SHARE_DENY_WRITE, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IInitializeWithStream> init;
        ASSERT_EQ(S_OK, module_.create(CLSID_KelPropertyHandler, IID_IInitializeWithStream,
                                       reinterpret_cast<void**>(init.put())));
        ComPtr<IStream> stream;
        ASSERT_EQ(S_OK, open_shell_stream(path.c_str(), stream));
        // The stream's own count of references, from its AddRef and Release.
        const auto references = [&] {
            stream->AddRef();
            return stream->Release();
        };
        const ULONG before = references();
        EXPECT_EQ(c.expected, init->Initialize(stream.get(), c.mode));
        EXPECT_EQ(references(), before);
        ComPtr<IPropertyStore> store;
        ASSERT_EQ(S_OK, init.query(store));
        EXPECT_EQ(listing(store.get()), c.expected == S_OK ? plan : Listing());
        if (c.expected != S_OK) {
            EXPECT_EQ(S_OK, init->Initialize(stream.get(), STGM_READ));
        }
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED),
                  init->Initialize(stream.get(), STGM_READ));
        EXPECT_EQ(references(), before);
        EXPECT_EQ(listing(store.get()), plan);
    }
}

// The streams a store may be initialised with, each carrying a drawing's bytes.
enum class StreamKind { kFile, kMemory, kForwardOnly, kShortReads, kNoStat };

drawing::fixtures::StreamPtr stream_of(StreamKind kind, const std::string& path,
                                       const std::vector<uint8_t>& bytes) {
    using drawing::fixtures::faulty_stream;
    using drawing::fixtures::memory_stream;
    drawing::fixtures::StreamFaults faults;
    switch (kind) {
        case StreamKind::kFile:
            return drawing::fixtures::file_stream(path);
        case StreamKind::kMemory:
            return memory_stream(bytes.data(), bytes.size());
        case StreamKind::kForwardOnly:
            faults.seek_fails = true;
            break;
        case StreamKind::kShortReads:
            faults.longest_read = 7;
            return faulty_stream(drawing::fixtures::file_stream(path), faults);
        case StreamKind::kNoStat:
            faults.stat_fails = true;
            break;
    }
    return faulty_stream(memory_stream(bytes.data(), bytes.size()), faults);
}

constexpr StreamKind kStreamKinds[] = {StreamKind::kFile, StreamKind::kMemory,
                                       StreamKind::kForwardOnly, StreamKind::kShortReads,
                                       StreamKind::kNoStat};

// The search indexer runs property handlers in its multithreaded apartment, many at a time:
// stores initialised on 8 threads at once, over every kind of stream, give what one thread gets.
TEST_F(KelPropertyHandlerTest, StoresOnEightThreadsOfTheMultithreadedApartmentAgreeWithOne) {
    const DrawingBuilder drawings[] = {
        DrawingBuilder().block(Block()
                                   .title("Office floor plan", 30)
                                   .author("R. Fa\xe7on; J. Smith", 30)
                                   .keywords("plan; office, level 2")
                                   .custom(3, "Scale 1:50")
                                   .created(2452731.8)
                                   .editing_time(3.25)
                                   .end()),
        DrawingBuilder()
            .block_at(2048, Block().title("First").end())
            .block_at(70000, Block().subject("Second").hyperlink_base("https://x/").end()),
        DrawingBuilder().pad_to(4096),
    };
    struct Drawing {
        std::string path;
        std::vector<uint8_t> bytes;
        Listing expected;
    };
    std::vector<Drawing> cases;
    for (size_t i = 0; i < std::size(drawings); ++i) {
        const std::wstring path = scratch_.file((L"mta" + std::to_wstring(i) + L".kel").c_str());
        ASSERT_TRUE(drawings[i].write(path));
        std::ifstream file(std::filesystem::path(path), std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                   std::istreambuf_iterator<char>());
        ComPtr<IPropertyStore> store;
        ASSERT_EQ(S_OK, module_.create_initialized(CLSID_KelPropertyHandler, path, store));
        cases.push_back({std::filesystem::path(path).string(), bytes, listing(store.get())});
    }
    ASSERT_FALSE(cases[0].expected.empty());

    constexpr int kThreads = 8;
    constexpr int kRounds = 3;
    std::vector<std::string> mismatches[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
                mismatches[t].push_back("CoInitializeEx failed");
                return;
            }
            for (int round = 0; round < kRounds; ++round) {
                for (const Drawing& drawing : cases) {
                    for (const StreamKind kind : kStreamKinds) {
                        const std::string name = drawing.path + " through stream kind " +
                                                 std::to_string(static_cast<int>(kind));
                        ComPtr<IInitializeWithStream> init;
                        ComPtr<IPropertyStore> store;
                        const drawing::fixtures::StreamPtr stream =
                            stream_of(kind, drawing.path, drawing.bytes);
                        if (!stream ||
                            module_.create(CLSID_KelPropertyHandler, IID_IInitializeWithStream,
                                           reinterpret_cast<void**>(init.put())) != S_OK ||
                            init->Initialize(stream.get(), STGM_READ) != S_OK ||
                            init.query(store) != S_OK) {
                            mismatches[t].push_back(name + ": no store");
                        } else if (listing(store.get()) != drawing.expected) {
                            mismatches[t].push_back(name + ": another listing");
                        }
                    }
                }
            }
            CoUninitialize();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], std::vector<std::string>()) << "thread " << t;
    }
}

// Initialize racing itself on one store from 8 threads: exactly one call wins, the others are
// told the store is initialised already, and no reader on another thread ever sees part of the
// store: only nothing, or all of it.
TEST_F(KelPropertyHandlerTest, InitializeRacingOnOneStoreHasOneWinner) {
    const std::wstring path = scratch_.file(L"race.kel");
    ASSERT_TRUE(DrawingBuilder()
                    .block(Block().title("Raced").subject("Once").custom(9, "Only").end())
                    .write(path));
    const Listing full = {{"System.Title", "text:Raced"},
                          {"System.Subject", "text:Once"},
                          {"Tessary.Drawing.Custom10", "text:Only"}};
    constexpr int kThreads = 8;
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ComPtr<IInitializeWithStream> init;
        ASSERT_EQ(S_OK, module_.create(CLSID_KelPropertyHandler, IID_IInitializeWithStream,
                                       reinterpret_cast<void**>(init.put())));
        ComPtr<IPropertyStore> store;
        ASSERT_EQ(S_OK, init.query(store));
        drawing::fixtures::StreamPtr streams[kThreads];
        for (auto& stream : streams) {
            stream = drawing::fixtures::file_stream(std::filesystem::path(path).string());
            ASSERT_TRUE(stream);
        }
        HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_TRUE(start);
        HRESULT results[kThreads] = {};
        bool partial_seen[kThreads] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                const bool apartment = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
                WaitForSingleObject(start, 10000);
                // Half the threads initialise; the other half read until they see the whole
                // store, then try to initialise it too.
                if (t % 2 == 1) {
                    for (int i = 0; i < 200000; ++i) {
                        const Listing seen = listing(store.get());
                        if (seen == full) {
                            break;
                        }
                        partial_seen[t] = partial_seen[t] || !seen.empty();
                    }
                }
                results[t] = init->Initialize(streams[t].get(), STGM_READ);
                if (apartment) {
                    CoUninitialize();
                }
            });
        }
        SetEvent(start);
        for (std::thread& thread : threads) {
            thread.join();
        }
        CloseHandle(start);
        int winners = 0;
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_FALSE(partial_seen[t]) << "thread " << t;
            if (results[t] == S_OK) {
                ++winners;
            } else {
                EXPECT_EQ(results[t], HRESULT_FROM_WIN32(ERROR_ALREADY_INITIALIZED))
                    << "thread " << t;
            }
        }
        EXPECT_EQ(winners, 1);
        EXPECT_EQ(listing(store.get()), full);
    }
}

// Each text is decoded from its own record's code page, whatever the system's; where the
// record's code page names no conversion, the bytes are read in the system's, as KelProps
// shows them. The default Wine system is a Western one (1252).
TEST_F(KelPropertyHandlerTest, TextsComeInTheirOwnCharacters) {
    // The fallback cases below expect what code page 1252 makes of the bytes, so they mean nothing
    // on a system with another one.
    ASSERT_EQ(GetACP(), 1252u);
    struct Case {
        const char* name;
        uint8_t index;
        const char* stored;
        const char* expected;
    };
    // The same byte turns up under several indexes to show which code page was used: 0x80 is the
    // Cyrillic А at index 27 and the euro sign at index 30. Indexes 22 and 38 both lead to 932,
    // and 8 and 32 both to 1253.
    const Case cases[] = {
        {"Cyrillic 1251", 29, "\xcf\xeb\xe0\xed \xfd\xf2\xe0\xe6\xe0", u8"План этажа"},
        {"Japanese 932", 22, "\x90\xdd\x8c\x76\x90\x7d", u8"設計図"},
        {"Japanese 932, index 38, half-width", 38, "\xb1", u8"ｱ"},
        {"Greek 1253", 32, "\xd3\xf7\xdd\xe4\xe9\xef", u8"Σχέδιο"},
        {"Greek 1253, index 8", 8, "\xc1\xe2", u8"Αβ"},
        {"Central European 1250", 28,
         "N\xe1\x9a"
         "e m\xec"
         "sto",
         u8"Náše město"},
        {"Cyrillic 866", 27, "\x80", u8"А"},
        {"OEM 437", 11, "\x82t\x82", u8"été"},
        {"Western 1252", 30, "\x80\xe9\xff", u8"€éÿ"},
        // No conversion named: the system's code page reads the bytes.
        {"index 0", 0, "\xc0\x82", u8"À‚"},
        {"index 4", 4, "\xc0\x82", u8"À‚"},
        {"index 23", 23, "\x80", u8"€"},
        {"index 43 (1200)", 43, "\xc0\xe1", u8"Àá"},
        {"index 44, past the map", 44, "\xc0\xe1", u8"Àá"},
        {"index 255", 255, "\x80\xe9", u8"€é"},
    };
    for (const Case& c : cases) {
        // A title takes its index per record, so the cases need nothing else in the drawing to set
        // the code page.
        EXPECT_EQ(std::string("text:") + c.expected,
                  value_in(Block().title(c.stored, c.index).end(), kelshell::kKeyTitle))
            << c.name;
    }
}

// The schema installed beside kelshell.dll describes each of Tessary's own keys under the
// name the handler's table gives it, as a column, in terms Windows Vista reads.
TEST_F(KelPropertyHandlerTest, TheSchemaDescribesTessarysOwnKeys) {
    const std::wstring schema = platform::testing::beside_program(L"kelshell.propdesc");
    ASSERT_FALSE(schema.empty());
    std::ifstream file(std::filesystem::path(schema), std::ios::binary);
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    const std::string xml = text.str();

    wchar_t fmtid[40];
    ASSERT_GT(StringFromGUID2(FMTID_KelDrawing, fmtid, 40), 0);
    size_t own = 0;
    for (const kelshell::DrawingProperty& property : kDrawingProperties) {
        if (!IsEqualGUID(property.key->fmtid, FMTID_KelDrawing)) {
            continue;
        }
        ++own;
        const std::string description = "<propertyDescription name=\"" + utf8(property.name) +
                                        "\" formatID=\"" + utf8(fmtid) + "\" propID=\"" +
                                        std::to_string(property.key->pid) + "\">";
        const size_t at = xml.find(description);
        ASSERT_NE(at, std::string::npos) << description;
        const size_t end = xml.find("</propertyDescription>", at);
        EXPECT_NE(xml.substr(at, end - at).find("isColumn=\"true\""), std::string::npos)
            << description;
    }
    EXPECT_EQ(own, 11u);

    // Windows Vista, the module's floor, reads columnIndexType NotIndexed and OnDisk only
    // (OnDemand, OnDiskAll and OnDiskVector came with Windows 7), and no mnemonics or
    // searchRawValue.
    const std::string index_type = "columnIndexType=\"";
    size_t index_types = 0;
    for (size_t at = xml.find(index_type); at != std::string::npos;
         at = xml.find(index_type, at + 1)) {
        ++index_types;
        const size_t begin = at + index_type.size();
        const std::string value = xml.substr(begin, xml.find('"', begin) - begin);
        EXPECT_TRUE(value == "NotIndexed" || value == "OnDisk") << value;
    }
    EXPECT_EQ(index_types, own);
    EXPECT_EQ(xml.find("mnemonics="), std::string::npos);
    EXPECT_EQ(xml.find("searchRawValue="), std::string::npos);
}

// A program of the build tree beside this one, as Wine names it: drive Z: is the Unix root.
std::wstring built_program(const char* unix_path) {
    // For example, /build/kelread becomes Z:\build\kelread.
    std::wstring path = L"Z:" + wide(unix_path);
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

// Runs `command_line` and gives what it wrote on standard output; false when it could not be
// started, did not end within a minute or did not exit 0.
bool run(std::wstring command_line, std::string& output) {
    // Makes both ends of the pipe inheritable; the read end is taken out again below, as the child
    // has no use for it.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        return false;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // Handles must be inherited for the child to receive `write_end`. The command line is passed
    // by value because CreateProcessW may write into the buffer it is given.
    const BOOL started = CreateProcessW(nullptr, &command_line[0], nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    // This process has to close its copy of the write end before it reads. While one is open here,
    // the pipe does not end and ReadFile would wait on after the child has gone.
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        return false;
    }
    char buffer[4096];
    DWORD got = 0;
    // Reads before it waits for the child: a child with more output than the pipe holds would
    // block until someone reads it. The loop ends when ReadFile fails because the last write end
    // is closed.
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        output.append(buffer, got);
    }
    CloseHandle(read_end);
    DWORD code = 1;
    // The minute starts once the output has ended, since the loop above runs until then.
    const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return ended && code == 0;
}

// Accepts both line endings and drops empty lines, so the line break at the end of the output does
// not count as one more entry.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// What the store should hold for `property`, from kelread's line, in describe()'s form.
std::string expected_from_kelread(const kelshell::DrawingProperty& property,
                                  const nlohmann::json& line) {
    using kelshell::PropertyKind;
    // kelread names the member as the field catalogue does.
    const nlohmann::json& member = line[property.field->name];
    if (property.kind == PropertyKind::kDate) {
        return member.is_null() ? "empty" : "local:" + member.get<std::string>();
    }
    if (property.kind == PropertyKind::kDuration) {
        const double minutes = member.get<double>();
        return minutes == 0.0 ? "empty"
                              : "100ns:" + std::to_string(std::llround(minutes * 600000000.0));
    }
    const nlohmann::json& text =
        property.field->kind == drawing::FieldKind::kCustom
            ? member[static_cast<size_t>(property.slot.text() - property.field->slot.text())]
            : member;
    if (text.is_null()) {
        return "empty";
    }
    const std::string stored = text.get<std::string>();
    // kelread reports what is stored; to the shell a text of blanks alone is no value.
    if (kelshell::is_blank_text(wide(stored).c_str())) {
        return "empty";
    }
    if (property.kind == PropertyKind::kText) {
        return "text:" + stored;
    }
    // The parts between separators, blanks trimmed, empty ones dropped.
    const std::string separators = property.kind == PropertyKind::kAuthors ? ";" : ";,";
    std::string parts;
    size_t count = 0;
    for (size_t begin = 0; begin <= stored.size();) {
        size_t end = stored.find_first_of(separators, begin);
        if (end == std::string::npos) {
            end = stored.size();
        }
        const size_t first = stored.find_first_not_of(" \t\r\n", begin);
        if (first != std::string::npos && first < end) {
            const size_t last = stored.find_last_not_of(" \t\r\n", end - 1);
            parts += (count++ ? "|" : "") + stored.substr(first, last + 1 - first);
        }
        begin = end + 1;
    }
    return count == 0 ? "empty" : "parts:[" + parts + "]";
}

// The store of every sample drawing agrees, property for property, with what kelread reports
// for it, both read under the same Wine.
TEST_F(KelPropertyHandlerTest, AgreesWithKelreadOnTheSamples) {
    std::string written;
    // The program writes its drawings into the directory it is given and prints the path of each
    // on a line of its own.
    ASSERT_TRUE(run(
        L"\"" + built_program(MAKE_SAMPLES_PROGRAM) + L"\" \"" + scratch_.path() + L"\\samples\"",
        written));
    const std::vector<std::string> samples = lines_of(written);
    // Keeps the test from passing on an empty list, where the loop below would check nothing.
    ASSERT_GE(samples.size(), 6u);

    // All samples go into a single run of kelread, which is expected to print one line of JSON for
    // each path, in the order given.
    std::wstring command = L"\"" + built_program(KELREAD_PROGRAM) + L"\"";
    for (const std::string& sample : samples) {
        command += L" \"" + wide(sample) + L"\"";
    }
    std::string reported;
    ASSERT_TRUE(run(command, reported));
    const std::vector<std::string> lines = lines_of(reported);
    ASSERT_EQ(lines.size(), samples.size());

    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(samples[i]);
        const nlohmann::json line = nlohmann::json::parse(lines[i]);
        // Makes sure that line i really describes sample i before the two are compared.
        ASSERT_EQ(line["path"], samples[i]);
        ComPtr<IPropertyStore> store;
        ASSERT_EQ(S_OK,
                  module_.create_initialized(CLSID_KelPropertyHandler, wide(samples[i]), store));
        Listing expected;
        // Goes through the handler's table, so the expected listing has the table's order.
        // Properties without a value are left out, just as the store does not list them.
        for (const kelshell::DrawingProperty& property : kDrawingProperties) {
            const std::string value = expected_from_kelread(property, line);
            if (value != "empty") {
                expected.emplace_back(utf8(property.name), value);
            }
        }
        EXPECT_EQ(listing(store.get()), expected);
    }
}

}  // namespace
