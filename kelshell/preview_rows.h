// The drawing's properties as the preview pane lists them: the rows of the folder's web view,
// in its order and with its labels. A field without a value gives no row.
#pragma once

#include <windows.h>

#include <memory>

#include "drawing/drawing.h"
#include "drawing/field_catalogue.h"
#include "drawing_texts.h"

struct PreviewRow {
    const wchar_t* label = nullptr;
    std::unique_ptr<wchar_t[]> value;
};

class PreviewRows {
  public:
    // One for each value of the field catalogue.
    static constexpr int kMaxRows = static_cast<int>(drawing::kFieldValueCount);

    PreviewRows() = default;
    PreviewRows(const PreviewRows&) = delete;
    PreviewRows& operator=(const PreviewRows&) = delete;

    // The rows of `texts`, in the catalogue's order (drawing::kFields) and with its labels:
    // Title, Subject, Author, Comments, Keywords, Last saved by, Revision number, Hyperlink
    // base, Custom 1 to 10, Editing time, Created, Last updated. Texts are trimmed of blanks and a
    // blank text gives no row; line breaks in a text stay. E_OUTOFMEMORY when a value cannot be
    // kept (no row is held then).
    HRESULT build(const DrawingTexts& texts);
    void clear();

    int count() const { return count_; }
    const PreviewRow& row(int index) const { return rows_[index]; }

  private:
    HRESULT add(const wchar_t* label, const wchar_t* value, size_t length);

    PreviewRow rows_[kMaxRows];
    int count_ = 0;
};

// The editing time as the web view words it ("1 hour 5 minutes", "less than a minute") from
// minutes, unrounded; false for a time that gives no row (0, negative, infinite or not a
// number). `out` holds at least 64 characters.
bool format_editing_time(double minutes, wchar_t* out, size_t capacity);

// A stored date (a Julian day number with the day's fraction, the drawing's local time) as
// "7 March 2024, 09:05"; false for a date that gives no row: an absent date (0) and any date
// before 1900 or after 9999. `out` holds at least 64 characters.
bool format_date(double julian_day, wchar_t* out, size_t capacity);
