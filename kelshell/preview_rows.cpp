#include "preview_rows.h"

#include <cmath>
#include <cstdint>
#include <cwchar>
#include <new>
#include <utility>

#include "blank_text.h"
#include "drawing/dates.h"
#include "platform/result.h"

namespace {

constexpr const wchar_t* kMonths[12] = {
    L"January", L"February", L"March",     L"April",   L"May",      L"June",
    L"July",    L"August",   L"September", L"October", L"November", L"December",
};

constexpr size_t kFormattedCapacity = 64;

using kelshell::is_blank;

// Appends to the text in `out` (which holds `capacity` characters); false, and `out` as it was
// not guaranteed, when it does not fit.
class TextBuilder {
  public:
    TextBuilder(wchar_t* out, size_t capacity) : out_(out), capacity_(capacity) { out_[0] = L'\0'; }

    bool text(const wchar_t* text) {
        for (; *text; ++text) {
            if (!put(*text)) {
                return false;
            }
        }
        return true;
    }

    // At least `digits` digits, zeros in front.
    bool number(uint64_t value, int digits = 1) {
        wchar_t reversed[20];
        int count = 0;
        do {
            reversed[count++] = static_cast<wchar_t>(L'0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (; count < digits; ++count) {
            reversed[count] = L'0';
        }
        while (count > 0) {
            if (!put(reversed[--count])) {
                return false;
            }
        }
        return true;
    }

    // "1 minute", "2 minutes", after a blank unless first.
    bool count(uint64_t value, const wchar_t* one, const wchar_t* many) {
        return (length_ == 0 || put(L' ')) && number(value) && put(L' ') &&
               text(value == 1 ? one : many);
    }

  private:
    bool put(wchar_t c) {
        if (length_ + 1 >= capacity_) {
            return false;
        }
        out_[length_++] = c;
        out_[length_] = L'\0';
        return true;
    }

    wchar_t* out_;
    size_t capacity_;
    size_t length_ = 0;
};

}  // namespace

bool format_editing_time(double minutes, wchar_t* out, size_t capacity) {
    if (!out || capacity == 0) {
        return false;
    }
    TextBuilder text(out, capacity);
    // Beyond 2^53 minutes a double holds no whole count of them; no drawing is edited that long.
    if (!(minutes > 0.0) || !(minutes < 9007199254740992.0)) {
        return false;
    }
    // Rounded half up to whole minutes, as the script's Math.round does.
    const auto total = static_cast<uint64_t>(std::floor(minutes + 0.5));
    if (total < 1) {
        return text.text(L"less than a minute");
    }
    const uint64_t hours = total / 60;
    const uint64_t rest = total % 60;
    if (hours > 0 && !text.count(hours, L"hour", L"hours")) {
        return false;
    }
    return rest == 0 && hours > 0 ? true : text.count(rest, L"minute", L"minutes");
}

bool format_date(double julian_day, wchar_t* out, size_t capacity) {
    if (!out || capacity == 0) {
        return false;
    }
    TextBuilder text(out, capacity);
    if (!std::isfinite(julian_day)) {
        return false;
    }
    // The web view reads the date through the automation DATE, which cannot hold a year outside
    // 100 to 9999 (an absent date is day 0, 4713 BC), and shows none before 1900.
    drawing::CalendarRecord record = {};
    drawing::julian_to_calendar(julian_day, record);
    if (record.year < 1900 || record.year > 9999 || record.month < 1 || record.month > 12) {
        return false;
    }
    return text.number(record.day) && text.text(L" ") && text.text(kMonths[record.month - 1]) &&
           text.text(L" ") && text.number(record.year) && text.text(L", ") &&
           text.number(record.hour, 2) && text.text(L":") && text.number(record.minute, 2);
}

HRESULT PreviewRows::build(const DrawingTexts& texts) {
    clear();
    const auto add_text = [this](const wchar_t* label, const wchar_t* text) {
        return add(label, text, text ? std::wcslen(text) : 0);
    };
    wchar_t formatted[kFormattedCapacity];
    for (const drawing::Field& field : drawing::kFields) {
        switch (field.kind) {
            case drawing::FieldKind::kText:
                RETURN_IF_FAILED(add_text(field.wide_label, texts.text(field.slot.text())));
                break;
            case drawing::FieldKind::kCustom:
                for (int custom = 0; custom < drawing::kCustomFieldCount; ++custom) {
                    RETURN_IF_FAILED(
                        add_text(drawing::kCustomWideLabels[custom],
                                 texts.text(drawing::FieldSlot::custom(custom).text())));
                }
                break;
            case drawing::FieldKind::kDuration:
                if (format_editing_time(
                        drawing::editing_time_minutes(texts.real(field.slot.real())), formatted,
                        kFormattedCapacity)) {
                    RETURN_IF_FAILED(add(field.wide_label, formatted, std::wcslen(formatted)));
                }
                break;
            case drawing::FieldKind::kDate:
                if (format_date(texts.real(field.slot.real()), formatted, kFormattedCapacity)) {
                    RETURN_IF_FAILED(add(field.wide_label, formatted, std::wcslen(formatted)));
                }
                break;
        }
    }
    return S_OK;
}

void PreviewRows::clear() {
    for (PreviewRow& row : rows_) {
        row.label = nullptr;
        row.value.reset();
    }
    count_ = 0;
}

HRESULT PreviewRows::add(const wchar_t* label, const wchar_t* value, size_t length) {
    size_t begin = 0;
    while (begin < length && is_blank(value[begin])) {
        ++begin;
    }
    while (length > begin && is_blank(value[length - 1])) {
        --length;
    }
    if (begin == length || count_ == kMaxRows) {
        return S_OK;
    }
    const size_t size = length - begin;
    std::unique_ptr<wchar_t[]> copy(new (std::nothrow) wchar_t[size + 1]);
    if (!copy) {
        clear();
        return TRACED(E_OUTOFMEMORY);
    }
    std::wmemcpy(copy.get(), value + begin, size);
    copy[size] = L'\0';
    rows_[count_].label = label;
    rows_[count_].value = std::move(copy);
    ++count_;
    return S_OK;
}
