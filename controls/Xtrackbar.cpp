// The track bar with a switchable selection range.
#include "Xtrackbar.h"
#include "UnitState.h"

TxTrackBar::TxTrackBar(TComponent* AOwner) : TTrackBar(AOwner) {
    FEnableSelRange = false;
}

TxTrackBar::~TxTrackBar() = default;

void TxTrackBar::CreateParams(TCreateParams& Params) {
    TTrackBar::CreateParams(Params);
    // Clears the bit after the base call, so that it acts on whatever style the base leaves.
    if (!FEnableSelRange) Params.Style &= ~TBS_ENABLESELRANGE;
}

void TxTrackBar::SetEnableSelRange(bool v) {
    if (v == FEnableSelRange) return;
    FEnableSelRange = v;
    // The style takes effect when the window is created, so a change needs a new window; a
    // component still loading skips this.
    if (!(ComponentState & csLoading)) RecreateWnd();
}

namespace Xtrackbar {
void Register() {
    static const TComponentClass classes[] = {"TxTrackBar"};
    RegisterComponents("Vornix", classes, 0);
}
DEFINE_UNIT_COUNTER()
} // namespace Xtrackbar
