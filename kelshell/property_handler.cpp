#include "property_handler.h"

#include <cmath>
#include <cstring>
#include <cwchar>

#include "blank_text.h"
#include "drawing/dates.h"
#include "drawing_texts.h"
#include "platform/module.h"
#include "platform/module_path.h"
#include "platform/result.h"
#include "wow64.h"

namespace {

using kelshell::DrawingProperty;
using kelshell::kDrawingProperties;
using kelshell::kDrawingPropertyCount;
using kelshell::PropertyKind;

// What is trimmed from both ends of each part of a split text.
using kelshell::is_blank;

// A CoTaskMemAlloc'ed copy of `length` characters, terminated; null when memory runs short.
platform::TaskMemString task_copy(const wchar_t* text, size_t length) {
    platform::TaskMemString copy(
        static_cast<LPWSTR>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t))));
    if (copy) {
        std::memcpy(copy.get(), text, length * sizeof(wchar_t));
        copy.get()[length] = L'\0';
    }
    return copy;
}

HRESULT text_value(const wchar_t* text, PROPVARIANT* out) {
    platform::TaskMemString copy = task_copy(text, std::wcslen(text));
    RETURN_IF_NULL_ALLOC(copy);
    out->vt = VT_LPWSTR;
    out->pwszVal = copy.release();
    return S_OK;
}

// Calls visit(begin, length) for each part of `text` between any of `separators`, blanks
// trimmed, leaving out the parts that are then empty.
template <class Visit>
void for_each_part(const wchar_t* text, const wchar_t* separators, Visit visit) {
    const wchar_t* part = text;
    for (const wchar_t* at = text;; ++at) {
        const bool end = *at == L'\0';
        if (!end && !std::wcschr(separators, *at)) {
            continue;
        }
        const wchar_t* first = part;
        const wchar_t* last = at;
        while (first < last && is_blank(*first)) {
            ++first;
        }
        while (last > first && is_blank(last[-1])) {
            --last;
        }
        if (last > first) {
            visit(first, static_cast<size_t>(last - first));
        }
        if (end) {
            return;
        }
        part = at + 1;
    }
}

// The parts of `text` as a vector of strings; VT_EMPTY when there is none.
HRESULT split_value(const wchar_t* text, const wchar_t* separators, PROPVARIANT* out) {
    ULONG count = 0;
    for_each_part(text, separators, [&](const wchar_t*, size_t) { ++count; });
    if (count == 0) {
        return S_OK;
    }
    auto* parts = static_cast<LPWSTR*>(CoTaskMemAlloc(count * sizeof(LPWSTR)));
    RETURN_IF_NULL_ALLOC(parts);
    // The vector owns the array and the parts copied so far, whatever happens next.
    platform::PropVariant value;
    CALPWSTR& vector = value.get().calpwstr;
    value.get().vt = VT_VECTOR | VT_LPWSTR;
    vector.cElems = 0;
    vector.pElems = parts;
    bool short_of_memory = false;
    for_each_part(text, separators, [&](const wchar_t* first, size_t length) {
        if (short_of_memory) {
            return;
        }
        platform::TaskMemString copy = task_copy(first, length);
        if (!copy) {
            short_of_memory = true;
            return;
        }
        parts[vector.cElems++] = copy.release();
    });
    RETURN_HR_IF(E_OUTOFMEMORY, short_of_memory);
    value.detach(out);
    return S_OK;
}

// A drawing date, a Julian day number in the drawing's own local time, as a UTC FILETIME.
// Out-of-range values are left out (false), never shown as the far years the day-number
// arithmetic wraps them into (an absent date, 0.0, would read as 28 February 51509): only dates
// in the years 1 to 9999 are converted, the range kelread shows, and of those only the ones
// FILETIME can hold, from 1601 on. The local time becomes UTC by the time-zone rules in force on
// that date, daylight saving included.
bool to_utc_file_time(double julian_day, FILETIME* out) {
    if (!drawing::is_calendar_date(julian_day)) {
        return false;
    }
    drawing::CalendarRecord date{};
    drawing::julian_to_calendar(julian_day, date);
    const SYSTEMTIME local = {date.year, date.month,  0,           date.day,
                              date.hour, date.minute, date.second, date.millisecond};
    SYSTEMTIME utc;
    return TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) &&
           SystemTimeToFileTime(&utc, out);
}

// The editing time, stored in days, in 100-ns units rounded to the nearest. Left out (false)
// when it is 0.0, which is also what a drawing without one gives, and when it is negative, not
// a number or beyond 2^64 units (some 58 000 years).
bool to_100ns_units(double days, ULONGLONG* out) {
    constexpr double kUnitsPerDay = 864000000000.0;
    constexpr double kTwo64 = 18446744073709551616.0;
    const volatile double units = std::floor(days * kUnitsPerDay + 0.5);
    if (!(units > 0.0 && units < kTwo64)) {
        return false;
    }
    *out = static_cast<ULONGLONG>(units);
    return true;
}

// The value of `property` from the drawing's table; VT_EMPTY when the drawing gives none.
HRESULT make_value(const DrawingProperty& property, const DrawingTexts& texts, PROPVARIANT* out) {
    const wchar_t* text = property.slot.is_text() ? texts.text(property.slot.text()) : nullptr;
    switch (property.kind) {
        case PropertyKind::kText:
            return text ? text_value(text, out) : S_OK;
        case PropertyKind::kAuthors:
            return text ? split_value(text, L";", out) : S_OK;
        case PropertyKind::kKeywords:
            return text ? split_value(text, L";,", out) : S_OK;
        case PropertyKind::kDate:
            if (to_utc_file_time(texts.real(property.slot.real()), &out->filetime)) {
                out->vt = VT_FILETIME;
            }
            return S_OK;
        case PropertyKind::kDuration:
            if (to_100ns_units(texts.real(property.slot.real()), &out->uhVal.QuadPart)) {
                out->vt = VT_UI8;
            }
            return S_OK;
    }
    return S_OK;
}

// kelshell.propdesc beside the module.
HRESULT schema_path(wchar_t (&path)[MAX_PATH]) {
    static const wchar_t kSchema[] = L"kelshell.propdesc";
    RETURN_IF_FAILED(platform::module_path(platform::module().instance(), path, MAX_PATH));
    wchar_t* name = std::wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    if (static_cast<size_t>(name - path) + sizeof kSchema / sizeof kSchema[0] > MAX_PATH) {
        path[0] = L'\0';
        return TRACED(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
    }
    std::wcscpy(name, kSchema);
    return S_OK;
}

}  // namespace

platform::InterfaceMap KelPropertyHandler::interfaces() {
    static const platform::InterfaceEntry entries[] = {
        platform::interface_entry<KelPropertyHandler, IInitializeWithStream>(),
        platform::interface_entry<KelPropertyHandler, IPropertyStore>(),
        platform::interface_entry<KelPropertyHandler, IPropertyStoreCapabilities>(),
    };
    return platform::interface_map<KelPropertyHandler>(entries);
}

KelPropertyHandler::KelPropertyHandler()
    : StreamInitialization(kReleasesStreamAfterInitialize | kRefusesWriteAccess) {}

void KelPropertyHandler::clear() {
    for (platform::PropVariant& value : values_) {
        value.reset();
    }
    present_count_ = 0;
}

HRESULT KelPropertyHandler::on_initialize() {
    clear();
    DrawingTexts texts;
    RETURN_IF_FAILED(texts.read(stream()));
    for (size_t i = 0; i < kDrawingPropertyCount; ++i) {
        const HRESULT hr = make_value(kDrawingProperties[i], texts, values_[i].put());
        if (FAILED(hr)) {
            clear();
            return TRACED(hr);
        }
        if (values_[i].get().vt != VT_EMPTY) {
            present_[present_count_++] = static_cast<DWORD>(i);
        }
    }
    return S_OK;
}

STDMETHODIMP KelPropertyHandler::GetCount(DWORD* count) {
    RETURN_HR_IF(E_POINTER, !count);
    *count = initialized() ? present_count_ : 0;
    return S_OK;
}

STDMETHODIMP KelPropertyHandler::GetAt(DWORD index, PROPERTYKEY* key) {
    RETURN_HR_IF(E_POINTER, !key);
    if (!initialized() || index >= present_count_) {
        *key = PROPERTYKEY{};
        return TRACED(E_INVALIDARG);
    }
    *key = *kDrawingProperties[present_[index]].key;
    return S_OK;
}

STDMETHODIMP KelPropertyHandler::GetValue(REFPROPERTYKEY key, PROPVARIANT* value) {
    RETURN_HR_IF(E_POINTER, !value);
    PropVariantInit(value);
    const DrawingProperty* property = kelshell::find_drawing_property(key);
    if (!property || !initialized()) {
        return S_OK;
    }
    RETURN_IF_FAILED(PropVariantCopy(value, &values_[property - kDrawingProperties].get()));
    return S_OK;
}

STDMETHODIMP KelPropertyHandler::SetValue(REFPROPERTYKEY, REFPROPVARIANT) {
    return TRACED(STG_E_ACCESSDENIED);
}

STDMETHODIMP KelPropertyHandler::Commit() {
    return TRACED(STG_E_ACCESSDENIED);
}

STDMETHODIMP KelPropertyHandler::IsPropertyWritable(REFPROPERTYKEY) {
    return S_FALSE;
}

HRESULT register_property_schema() {
    if (kelshell::process_runs_under_wow64()) {
        return S_OK;
    }
    wchar_t path[MAX_PATH];
    RETURN_IF_FAILED(schema_path(path));
    const HRESULT registered = PSRegisterPropertySchema(path);
    const HRESULT hr = schema_registration_result(registered);
    if (FAILED(hr) && SUCCEEDED(registered)) {
        // The descriptions that were registered go again with the rest.
        PSUnregisterPropertySchema(path);
    }
    RETURN_IF_FAILED(hr);
    return S_OK;
}

HRESULT unregister_property_schema() {
    if (kelshell::process_runs_under_wow64()) {
        return S_OK;
    }
    wchar_t path[MAX_PATH];
    RETURN_IF_FAILED(schema_path(path));
    RETURN_IF_FAILED(PSUnregisterPropertySchema(path));
    return S_OK;
}
