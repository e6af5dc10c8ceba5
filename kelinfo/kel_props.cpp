#include "kel_props.h"

#include "drawing/dates.h"
#include "drawing/file_io.h"
#include "drawing/read_ahead_source.h"
#include "platform/result.h"
#include "platform/text.h"

platform::InterfaceMap KelProps::interfaces() {
    static const platform::InterfaceEntry entries[] = {
        platform::interface_entry<KelProps, IKelProps>(),
        platform::interface_entry<KelProps, IObjectSafety>(),
        platform::interface_entry<KelProps, IDispatch, IKelProps>(),
        platform::interface_entry<KelProps, ISupportErrorInfo>(),
    };
    return platform::interface_map<KelProps>(entries);
}

STDMETHODIMP KelProps::Load(BSTR file_name) {
    // A null BSTR, or a path the conversion refuses, reaches the scan as a null path: the table
    // is cleared all the same.
    const platform::AnsiText path = platform::to_ansi(file_name);
    properties_.clear();
    // Opened as the scan of a path opens it (others stay free to read and write it), but read
    // through the system handle in blocks of up to a MiB: the scan asks for a 32 KiB window at a
    // time, and each ReadFile is a call into the system.
    drawing::DescriptorFile file;
    if (!file.open(path.get())) {
        return S_OK;
    }
    drawing::HandleSource handle(file.handle());
    drawing::ReadAheadSource ahead(handle);
    if (ahead.seek_to(0)) {
        properties_.scan(ahead);
    }
    return S_OK;
}

HRESULT KelProps::text_property(int slot, BSTR* value) const {
    RETURN_HR_IF(E_POINTER, !value);
    // SysAllocString(nullptr) is null: an absent text, which scripts read as "".
    const platform::WideText text = platform::to_wide(properties_.texts[slot].get());
    *value = SysAllocString(text.get());
    return S_OK;
}

HRESULT KelProps::date_property(int slot, DATE* value) const {
    RETURN_HR_IF(E_POINTER, !value);
    // The conversion leaves the day of week alone; the platform derives it from the date.
    drawing::CalendarRecord record = {};
    drawing::julian_to_calendar(properties_.reals[slot], record);
    SYSTEMTIME time = {};
    time.wYear = record.year;
    time.wMonth = record.month;
    time.wDayOfWeek = record.day_of_week;
    time.wDay = record.day;
    time.wHour = record.hour;
    time.wMinute = record.minute;
    time.wSecond = record.second;
    time.wMilliseconds = record.millisecond;
    // Years outside 100 to 9999 (an absent date among them) are refused. The output is written
    // all the same: 0, 30 December 1899, which callers take as no date, and still S_OK.
    DATE date = 0.0;
    if (!SystemTimeToVariantTime(&time, &date)) {
        date = 0.0;
    }
    *value = date;
    return S_OK;
}

STDMETHODIMP KelProps::get_Title(BSTR* value) {
    return text_property(drawing::kTitle, value);
}

STDMETHODIMP KelProps::get_Subject(BSTR* value) {
    return text_property(drawing::kSubject, value);
}

STDMETHODIMP KelProps::get_Author(BSTR* value) {
    return text_property(drawing::kAuthor, value);
}

STDMETHODIMP KelProps::get_Comments(BSTR* value) {
    return text_property(drawing::kComments, value);
}

STDMETHODIMP KelProps::get_Keywords(BSTR* value) {
    return text_property(drawing::kKeywords, value);
}

STDMETHODIMP KelProps::get_LastSavedBy(BSTR* value) {
    return text_property(drawing::kLastSavedBy, value);
}

STDMETHODIMP KelProps::get_RevisionNumber(BSTR* value) {
    return text_property(drawing::kRevisionNumber, value);
}

STDMETHODIMP KelProps::get_HyperlinkBase(BSTR* value) {
    return text_property(drawing::kHyperlinkBase, value);
}

STDMETHODIMP KelProps::get_Custom(LONG index, BSTR* value) {
    RETURN_HR_IF(E_POINTER, !value);
    if (index < 0 || index >= drawing::kCustomFieldCount) {
        *value = nullptr;
        return S_OK;
    }
    return text_property(drawing::kCustom0 + static_cast<int>(index), value);
}

STDMETHODIMP KelProps::get_EditingTime(double* value) {
    RETURN_HR_IF(E_POINTER, !value);
    *value = drawing::editing_time_minutes(properties_.reals[drawing::kEditingTime]);
    return S_OK;
}

STDMETHODIMP KelProps::get_Created(DATE* value) {
    return date_property(drawing::kCreated, value);
}

STDMETHODIMP KelProps::get_LastUpdated(DATE* value) {
    return date_property(drawing::kLastUpdated, value);
}
