// KelPreview: an embeddable control that paints a drawing's stored preview picture, scaled to
// fit the bounds it is given and centred in them.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <optional>

#include "drawing/drawing.h"
#include "kelinfo.h"
#include "platform/control.h"
#include "platform/dispatch.h"
#include "platform/object.h"
#include "platform/object_safety.h"

class KelPreview : public platform::DualDispatch<IKelPreview>,
                   public platform::Control,
                   public platform::ObjectSafety {
  public:
    KelPreview();

    static platform::InterfaceMap interfaces();

    // Reads the preview bitmap of the drawing at `path` at once, replacing the one shown; a
    // missing file or a drawing without one leaves the control empty. It does not repaint.
    // Always S_OK.
    STDMETHODIMP put_KelName(BSTR path) override;

  protected:
    // draw_preview: the stored bitmap, aspect-fit and centred in the bounds, in the units and
    // mapping mode the device context has. Always S_OK.
    HRESULT on_draw_advanced(const platform::DrawDescription& description) override;

  private:
    std::optional<drawing::PreviewBitmap> preview_;
    // Whether the plan has refused the drawing read last: its trace is left once a drawing, not
    // at every paint.
    bool refusal_traced_ = false;
};
