#include "drawing_texts.h"

#include <new>

#include "blank_text.h"
#include "drawing/read_ahead_source.h"
#include "drawing/stream_source.h"
#include "platform/result.h"

namespace {

// The UTF-8 that the reader decoded, as UTF-16; null when it cannot be kept.
std::unique_ptr<wchar_t[]> widen(const char* utf8) {
    // The length -1 counts the terminator too: an empty text needs 1, so 0 can only mean failure.
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (needed <= 0) {
        return nullptr;
    }
    std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[static_cast<size_t>(needed)]);
    if (wide && MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.get(), needed) != needed) {
        wide.reset();
    }
    return wide;
}

}  // namespace

HRESULT DrawingTexts::read(IStream* stream) {
    clear();
    RETURN_HR_IF(E_INVALIDARG, !stream);
    drawing::StreamSource source(stream);
    return read(source);
}

HRESULT DrawingTexts::read(drawing::ByteSource& source) {
    clear();
    drawing::PropertyTable table;
    table.text_form.utf8 = true;
    table.text_form.fallback_code_page = 0;
    // The scan reads the drawing forward a window at a time; over a share each request to the
    // stream is a round trip, so it reads through a layer that asks for up to a MiB at once.
    drawing::ReadAheadSource ahead(source);
    if (!ahead.seek_to(0)) {
        return S_OK;
    }
    table.scan(ahead);
    for (int slot = 0; slot < drawing::kTextSlotCount; ++slot) {
        if (!table.texts[slot]) {
            continue;
        }
        texts_[slot] = widen(table.texts[slot].get());
        if (!texts_[slot]) {
            clear();
            return TRACED(E_OUTOFMEMORY);
        }
        // A text of blanks alone is no value, in the store as in the pane.
        if (kelshell::is_blank_text(texts_[slot].get())) {
            texts_[slot].reset();
        }
    }
    for (int slot = 0; slot < drawing::kRealSlotCount; ++slot) {
        reals_[slot] = table.reals[slot];
    }
    return S_OK;
}

void DrawingTexts::clear() {
    for (auto& text : texts_) {
        text.reset();
    }
    for (double& real : reals_) {
        real = 0.0;
    }
}

const wchar_t* DrawingTexts::text(drawing::TextSlot slot) const {
    return slot >= 0 && slot < drawing::kTextSlotCount ? texts_[slot].get() : nullptr;
}

double DrawingTexts::real(drawing::RealSlot slot) const {
    return slot >= 0 && slot < drawing::kRealSlotCount ? reals_[slot] : 0.0;
}
