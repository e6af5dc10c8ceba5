// A drawing's summary properties as the shell handlers show them: every text in UTF-16,
// decoded straight from its record's code page (a Cyrillic title stays Cyrillic on a Western
// system); where that code page is not installed or names no conversion, the bytes are read in
// the system's ANSI code page, as KelProps shows them.
#pragma once

#include <windows.h>
#include <objidl.h>

#include <memory>

#include "drawing/drawing.h"
#include "drawing/source.h"

class DrawingTexts {
  public:
    DrawingTexts() = default;
    DrawingTexts(const DrawingTexts&) = delete;
    DrawingTexts& operator=(const DrawingTexts&) = delete;

    // Reads the last property block of the drawing in `stream`, from the stream's first byte.
    // S_OK with nothing held for a stream that is no drawing or has no properties; E_OUTOFMEMORY
    // when a text cannot be kept (nothing is held then).
    HRESULT read(IStream* stream);
    // The same over `source`, from the drawing's first byte; a caller that reads more of the
    // drawing afterwards (the preview) keeps one source, so that a stream that cannot seek is
    // copied once.
    HRESULT read(drawing::ByteSource& source);

    void clear();

    // The text of a slot (drawing::TextSlot), as stored; null when the drawing has none or
    // only blanks (kelshell::is_blank_text), the empty text included.
    const wchar_t* text(drawing::TextSlot slot) const;
    // A real slot (drawing::RealSlot) as the drawing stores it; 0.0 when absent.
    double real(drawing::RealSlot slot) const;

  private:
    std::unique_ptr<wchar_t[]> texts_[drawing::kTextSlotCount];
    double reals_[drawing::kRealSlotCount] = {0.0, 0.0, 0.0};
};
