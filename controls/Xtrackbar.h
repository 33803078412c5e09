// Unit Xtrackbar: the track bar whose selection range shows only when EnableSelRange is set.
#pragma once

#include "StdCtrls.h"

class TxTrackBar : public TTrackBar {
  public:
    explicit TxTrackBar(TComponent* AOwner);
    ~TxTrackBar() override;
    bool EnableSelRange() const { return FEnableSelRange; }
    void SetEnableSelRange(bool v);
    std::string ClassName() const override { return "TxTrackBar"; }

  protected:
    void CreateParams(TCreateParams& Params) override;

  private:
    bool FEnableSelRange;
};

namespace Xtrackbar {
void Register();
void UnitInitialization();
void UnitFinalization();
int InitCount();
} // namespace Xtrackbar
