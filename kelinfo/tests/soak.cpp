// kelinfo_soak [DRAWINGS PREVIEWS]: loads DRAWINGS drawings (100000) through one KelProps and
// PREVIEWS previews (10000) through one KelPreview, drawing each into a memory DC, and prints
// the process's private bytes and working set as it goes. Fails when either grows by more than
// 1 MiB after the first tenth, or when the module does not end with its lock count at 0.
#include <windows.h>
#include <ole2.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drawing/testing/drawing_builder.h"
#include "kelinfo.h"
#include "platform/gdi.h"
#include "platform/handles.h"
#include "platform/testing/handles.h"
#include "platform/testing/server_module.h"
#include "preview_fixtures.h"

namespace {

using drawing::fixtures::Block;
using drawing::fixtures::DrawingBuilder;
using platform::ComPtr;
using platform::testing::Bstr;
using platform::testing::export_of;
using platform::testing::widened_bstr;

constexpr size_t kAllowedGrowth = 1 << 20;

struct Memory {
    size_t private_bytes;
    size_t working_set;
};

Memory memory_now() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof counters);
    // Wine leaves PrivateUsage at 0; the commit charge is the same figure on Windows.
    return {counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage,
            counters.WorkingSetSize};
}

// Runs `count` steps, printing the memory at each tenth; false when private bytes or the working
// set grew by more than the allowance after the first tenth.
template <class Step>
bool soak(const char* what, long count, Step step) {
    Memory baseline{};
    Memory last{};
    const DWORD start = GetTickCount();
    for (long i = 1; i <= count; ++i) {
        step(i);
        if (i % (count / 10) == 0) {
            last = memory_now();
            if (i == count / 10) {
                baseline = last;
            }
            std::printf("%s %7ld: private %7zu KiB, working set %7zu KiB\n", what, i,
                        last.private_bytes / 1024, last.working_set / 1024);
        }
    }
    const long growth =
        static_cast<long>(last.private_bytes) - static_cast<long>(baseline.private_bytes);
    const long set_growth =
        static_cast<long>(last.working_set) - static_cast<long>(baseline.working_set);
    std::printf(
        "%s: %ld in %lu ms; after the first tenth private bytes %+ld KiB, working set "
        "%+ld KiB\n",
        what, count, GetTickCount() - start, growth / 1024, set_growth / 1024);
    return growth <= static_cast<long>(kAllowedGrowth) &&
           set_growth <= static_cast<long>(kAllowedGrowth);
}

}  // namespace

int main(int argc, char** argv) {
    const long drawings = argc > 2 ? std::atol(argv[1]) : 100000;
    const long previews = argc > 2 ? std::atol(argv[2]) : 10000;
    if (drawings < 10 || previews < 10 || FAILED(CoInitialize(nullptr))) {
        return 2;
    }
    drawing::fixtures::TempDirectory scratch;
    // A handful of different drawings, taken in turn: every field, an empty table, one that is
    // missing, pictures of other sizes and bit counts.
    std::vector<Bstr> paths;
    for (int i = 0; i < 8; ++i) {
        const std::string path =
            (scratch.path() / ("drawing " + std::to_string(i) + ".kel")).string();
        Block block;
        block.title("Title " + std::to_string(i))
            .author(std::string(static_cast<size_t>(100 * i), 'a'));
        for (int field = 0; field < i; ++field) {
            block.custom(field, "custom " + std::to_string(field));
        }
        block.created(2451545.5 + i).end();
        DrawingBuilder builder;
        if (i != 3) {
            builder.block(block);
        }
        if (i % 2 == 0) {
            builder.preview(two_bands(16 + 8 * i, 12 + i, static_cast<uint16_t>(i < 4 ? 24 : 8)));
        }
        if (i != 7 && !builder.write(path)) {
            return 2;
        }
        paths.push_back(widened_bstr(path));
    }

    platform::ModuleHandle module(LoadLibraryW(L"kelinfo.dll"));
    const auto get_class_object =
        export_of<HRESULT(WINAPI*)(REFCLSID, REFIID, void**)>(module.get(), "DllGetClassObject");
    const auto can_unload_now = export_of<HRESULT(WINAPI*)()>(module.get(), "DllCanUnloadNow");
    if (!get_class_object || !can_unload_now) {
        return 2;
    }
    bool flat = true;
    {
        ComPtr<IClassFactory> factory;
        ComPtr<IKelProps> props;
        if (FAILED(get_class_object(CLSID_KelProps, IID_IClassFactory, factory.put_void())) ||
            FAILED(factory->CreateInstance(nullptr, IID_IKelProps, props.put_void()))) {
            return 2;
        }
        flat = soak("KelProps.Load", drawings,
                    [&](long i) {
                        props->Load(paths[static_cast<size_t>(i) % paths.size()].get());
                        BSTR title = nullptr;
                        props->get_Title(&title);
                        SysFreeString(title);
                    }) &&
               flat;

        ComPtr<IClassFactory> preview_factory;
        ComPtr<IKelPreview> preview;
        ComPtr<IViewObject> view;
        if (FAILED(get_class_object(CLSID_KelPreview, IID_IClassFactory,
                                    preview_factory.put_void())) ||
            FAILED(preview_factory->CreateInstance(nullptr, IID_IKelPreview, preview.put_void())) ||
            FAILED(preview.query(view))) {
            return 2;
        }
        const platform::MemoryDc memory(CreateCompatibleDC(nullptr));
        const platform::GdiObject<HBITMAP> bitmap(CreateCompatibleBitmap(memory.get(), 64, 64));
        const platform::SelectedObject selected(memory.get(), bitmap.get());
        const HDC dc = memory.get();
        const RECTL bounds{0, 0, 64, 64};
        flat = soak("KelPreview.KelName+Draw", previews,
                    [&](long i) {
                        preview->put_KelName(paths[static_cast<size_t>(i) % paths.size()].get());
                        view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds,
                                   nullptr, nullptr, 0);
                    }) &&
               flat;
    }
    const bool unlocked = can_unload_now() == S_OK;
    std::printf("lock count back at 0: %s\n", unlocked ? "yes" : "NO");
    CoUninitialize();
    return flat && unlocked ? 0 : 1;
}
