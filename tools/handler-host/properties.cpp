// tessary-handlers properties DRAWING...: the registered property handler's store of each
// drawing, one JSON line per drawing, in UTF-8:
//
//   {"path":"C:\\plans\\a.kel","System.Title":"План этажа","System.Author":["Иванов"],
//    "System.Document.DateCreated":"2000-01-01T12:00:00.000Z",
//    "System.Document.TotalEditingTime (100 ns)":2808000000000}
//
// The members after "path" are the store's properties in its order, named by their canonical
// names: texts as strings, vectors as arrays of strings, dates as ISO 8601 UTC, and the
// editing time as a count of 100-ns units. A drawing whose handler fails gives {"path":...,
// "error":"0x........"} and the exit status 1.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <propsys.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "platform/handles.h"
#include "property_keys.h"
#include "shell_lookup.h"
#include "tools/kelread/text.h"

namespace {

using Json = nlohmann::ordered_json;

using kelread::utf8_of;

// The canonical name the handler's table gives a key, else the key's own text form
// "{fmtid} pid". The property system's PSGetNameFromPropertyKey would know the shell's own
// names, but Wine's propsys does not implement it: a call ends the process.
std::string canonical_name(const PROPERTYKEY& key) {
    if (const kelshell::DrawingProperty* property = kelshell::find_drawing_property(key)) {
        return utf8_of(property->name);
    }
    wchar_t fmtid[40];
    if (StringFromGUID2(key.fmtid, fmtid, 40) == 0) {
        return "?";
    }
    return utf8_of(fmtid) + " " + std::to_string(key.pid);
}

std::string iso_utc(const FILETIME& time) {
    SYSTEMTIME utc;
    if (!FileTimeToSystemTime(&time, &utc)) {
        return "?";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned{utc.wYear},
                  unsigned{utc.wMonth}, unsigned{utc.wDay}, unsigned{utc.wHour},
                  unsigned{utc.wMinute}, unsigned{utc.wSecond}, unsigned{utc.wMilliseconds});
    return text;
}

// Adds the member of one property; the name carries the unit of a count of 100-ns units.
void add_member(Json& line, const PROPERTYKEY& key, const PROPVARIANT& value) {
    const std::string name = canonical_name(key);
    switch (value.vt) {
        case VT_LPWSTR:
            line[name] = utf8_of(value.pwszVal ? value.pwszVal : L"");
            break;
        case VT_VECTOR | VT_LPWSTR: {
            Json parts = Json::array();
            for (ULONG i = 0; i < value.calpwstr.cElems; ++i) {
                parts.push_back(utf8_of(value.calpwstr.pElems[i]));
            }
            line[name] = std::move(parts);
            break;
        }
        case VT_FILETIME:
            line[name] = iso_utc(value.filetime);
            break;
        case VT_UI8:
            line[name + " (100 ns)"] = value.uhVal.QuadPart;
            break;
        default:
            line[name] = "(type " + std::to_string(value.vt) + ")";
            break;
    }
}

std::string hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

HRESULT add_store(Json& line, const wchar_t* path) {
    platform::ComPtr<IPropertyStore> store;
    HRESULT hr = create_handler(HandlerKind::kProperties, path, store);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD count = 0;
    hr = store->GetCount(&count);
    if (FAILED(hr)) {
        return hr;
    }
    for (DWORD i = 0; i < count; ++i) {
        PROPERTYKEY key;
        hr = store->GetAt(i, &key);
        if (FAILED(hr)) {
            return hr;
        }
        platform::PropVariant value;
        hr = store->GetValue(key, value.put());
        if (FAILED(hr)) {
            return hr;
        }
        add_member(line, key, value.get());
    }
    return S_OK;
}

}  // namespace

int run_properties(int argc, wchar_t** argv) {
    if (argc < 1) {
        return 2;
    }
    // The lines are UTF-8 bytes, ended by LF alone.
    _setmode(_fileno(stdout), _O_BINARY);
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        Json line;
        line["path"] = utf8_of(argv[i]);
        const HRESULT hr = add_store(line, argv[i]);
        if (FAILED(hr)) {
            line = Json{{"path", utf8_of(argv[i])}, {"error", hex(hr)}};
            std::fprintf(stderr, "tessary-handlers: %s: the property handler failed with %s\n",
                         utf8_of(argv[i]).c_str(), hex(hr).c_str());
            status = 1;
        }
        const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        std::fwrite(text.data(), 1, text.size(), stdout);
    }
    std::fflush(stdout);
    return status;
}
