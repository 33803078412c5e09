// Unit Xgauge: a horizontal progress gauge with a two-coloured percentage text and five borders,
// painted through an off-screen bitmap.
#pragma once

#include "Controls.h"

// The values count from 0 in this order, and the demo form casts its loop index 0 to 4 straight to
// this type, so reordering them changes which border each demo row shows.
enum TGaugeBorders : uint8_t { gbNone, gbSingle, gbSunken, gbDeepSunken, gbRaised };

class TxGauge : public TGraphicControl {
  public:
    explicit TxGauge(TComponent* AOwner);
    ~TxGauge() override;

    int MinValue() const { return FMinValue; }
    int MaxValue() const { return FMaxValue; }
    int Progress() const { return FProgress; }
    bool ShowText() const { return FShowText; }
    TGaugeBorders Border() const { return FBorder; }
    TColor BarForeColor() const { return FBarForeColor; }
    TColor BarBackColor() const { return FBarBackColor; }
    TColor TextForeColor() const { return FTextForeColor; }
    TColor TextBackColor() const { return FTextBackColor; }
    // Returns the stored figure without computing it, as PixelWidth, BarRect and RestRect do, so a
    // caller sees whatever was last written to the field.
    float PercentDone() const { return FPercentDone; }
    int PixelWidth() const { return FPixelWidth; }
    TRect BarRect() const { return FBarRect; }
    TRect RestRect() const { return FRestRect; }

    void SetShowText(bool v);
    void SetBarForeColor(TColor v);
    void SetBarBackColor(TColor v);
    void SetTextForeColor(TColor v);
    void SetTextBackColor(TColor v);
    void SetBorderStyle(TGaugeBorders v);
    void SetMinValue(int v);
    void SetMaxValue(int v);
    void SetProgress(int v);

    void CalculatePercentDone();
    void CalculatePixelWidth();
    void PaintBar(TBitmap* bitmap);
    void PaintText(TBitmap* bitmap);
    void PaintBorder(TBitmap* bitmap);
    std::string ClassName() const override { return "TxGauge"; }

  protected:
    void Paint() override;

  private:
    // Declared without a body, so it can be instantiated only where its definition is visible; the
    // field and the value must have the same type T.
    template <class T> void Store(T& field, T v);
    // From here down to the colours the fields have no initialiser, so the constructor has to set
    // them before anything reads them.
    int FMinValue, FMaxValue, FProgress;
    bool FShowText;
    TGaugeBorders FBorder;
    TColor FBarForeColor, FBarBackColor, FTextForeColor, FTextBackColor;
    float FPercentDone = 0;
    int FPixelWidth = 0;
    TRect FBarRect, FRestRect;
};

namespace Xgauge {
void Register();
void UnitInitialization();
void UnitFinalization();
int InitCount();
} // namespace Xgauge
