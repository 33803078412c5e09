// The track bar with a switchable selection range.
#include "Xtrackbar.h"

TxTrackBar::TxTrackBar(TComponent* AOwner) : TTrackBar(AOwner) {
    FEnableSelRange = false;
}

TxTrackBar::~TxTrackBar() = default;

void TxTrackBar::CreateParams(TCreateParams& Params) {
    TTrackBar::CreateParams(Params);
    if (!FEnableSelRange) Params.Style &= ~TBS_ENABLESELRANGE;
}

void TxTrackBar::SetEnableSelRange(bool v) {
    if (v == FEnableSelRange) return;
    FEnableSelRange = v;
    if (!(ComponentState & csLoading)) RecreateWnd();
}

namespace Xtrackbar {
namespace {
int initCount = 0;
}
void Register() {
    static const TComponentClass classes[] = {"TxTrackBar"};
    RegisterComponents("Vornix", classes, 0);
}
void UnitInitialization() {
    ++initCount;
}
void UnitFinalization() {
    --initCount;
}
int InitCount() {
    return initCount;
}
} // namespace Xtrackbar
