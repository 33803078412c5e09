// The gauge: bar, text and border drawn into a fresh bitmap, then copied in one draw.
#include "Xgauge.h"
#include "SysUtils.h"
#include "UnitState.h"

#include <cmath>
#include <memory>

// Draws a progress gauge whose value always lies between its two limits. Setters store a value and
// ask for a repaint; Paint then derives the percentage and the bar's pixel width, splits the
// client area there, and layers bar, text and border in a bitmap before one copy to the canvas.
TxGauge::TxGauge(TComponent* AOwner) : TGraphicControl(AOwner) {
    FMinValue = 0;
    FMaxValue = 100;
    FProgress = 0;
    FShowText = true;
    FBorder = gbSunken;
    FBarForeColor = clHighlight;
    FBarBackColor = clBtnFace;
    FTextForeColor = clHighlight;
    FTextBackColor = clBtnFace;
    SetHeight(20);
    SetWidth(150);
    ControlStyle |= csFramed | csOpaque;
}

TxGauge::~TxGauge() = default;

// An unchanged value returns early, sparing a repaint.
template <class T> void TxGauge::Store(T& field, T v) {
    if (field == v) return;
    field = v;
    Repaint();
}

void TxGauge::SetShowText(bool v) {
    Store(FShowText, v);
}
void TxGauge::SetBarForeColor(TColor v) {
    Store(FBarForeColor, v);
}
void TxGauge::SetBarBackColor(TColor v) {
    Store(FBarBackColor, v);
}
void TxGauge::SetTextForeColor(TColor v) {
    Store(FTextForeColor, v);
}
void TxGauge::SetTextBackColor(TColor v) {
    Store(FTextBackColor, v);
}
void TxGauge::SetBorderStyle(TGaugeBorders v) {
    Store(FBorder, v);
}

void TxGauge::SetMinValue(int v) {
    if (v == FMinValue) return;
    // A minimum above the maximum is cut to it rather than moving it, so order matters: going from
    // 0..100 to 200..300, setting the minimum first leaves 100..300.
    FMinValue = v > FMaxValue ? FMaxValue : v;
    if (FProgress < FMinValue) FProgress = FMinValue;
    Repaint();
}

void TxGauge::SetMaxValue(int v) {
    if (v == FMaxValue) return;
    FMaxValue = v < FMinValue ? FMinValue : v;
    if (FProgress > FMaxValue) FProgress = FMaxValue;
    Repaint();
}

void TxGauge::SetProgress(int v) {
    // Out-of-range values are clamped: with limits 0..100, 130 is stored as 100.
    FProgress = v < FMinValue ? FMinValue : (v > FMaxValue ? FMaxValue : v);
    Repaint();
}

void TxGauge::CalculatePercentDone() {
    float range = static_cast<float>(FMaxValue - FMinValue);
    // Equal limits would divide by zero; such a gauge counts as full.
    if (range == 0)
        FPercentDone = 100;
    else
        FPercentDone = static_cast<float>(static_cast<float>(FProgress - FMinValue) / range * 100);
}

void TxGauge::CalculatePixelWidth() {
    long double width = static_cast<long double>(static_cast<float>(ClientWidth()));
    // Rounds down to whole pixels: 33 percent of a width of 150 is 49.5, giving 49.
    FPixelWidth = static_cast<int>(std::trunc(width * FPercentDone * 0.01L));
}

void TxGauge::Paint() {
    CalculatePercentDone();
    CalculatePixelWidth();
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetWidth(ClientWidth());
    bitmap->SetHeight(ClientHeight());
    FBarRect = ClientRect();
    // FillRect leaves out the right edge, so both parts can share this coordinate without overlap
    // or gap.
    FBarRect.Right = FPixelWidth;
    FRestRect = ClientRect();
    FRestRect.Left = FPixelWidth;
    PaintBar(bitmap.get());
    PaintText(bitmap.get());
    // The border comes last, or the bar's fills would cover it.
    PaintBorder(bitmap.get());
    Canvas()->Draw(0, 0, bitmap.get());
}

void TxGauge::PaintBar(TBitmap* bitmap) {
    TCanvas* c = bitmap->GetCanvas();
    c->Brush.SetColor(FBarForeColor);
    c->FillRect(FBarRect);
    c->Brush.SetColor(FBarBackColor);
    c->FillRect(FRestRect);
}

void TxGauge::PaintText(TBitmap* bitmap) {
    if (!FShowText) return;
    TCanvas* c = bitmap->GetCanvas();
    c->Font.Assign(Font());
    // The fraction is dropped, so 199 of 200 reads 99%.
    std::string text = IntToStr(static_cast<int64_t>(std::trunc(FPercentDone))) + "%";
    int x = (ClientWidth() - c->TextWidth(text)) / 2;
    int y = (ClientHeight() - c->TextHeight(text)) / 2;
    auto length = static_cast<unsigned>(text.size());
    // A clear brush keeps the text from painting a background over the bar.
    c->Brush.SetStyle(bsClear);
    c->Font.SetColor(FTextBackColor);
    // The same text is drawn twice at one position, clipped first to the bar and then to the rest,
    // so a digit across the boundary changes colour there.
    ExtTextOutA(c->GetHandle(), x, y, ETO_CLIPPED, &FBarRect, text.c_str(), length, nullptr);
    c->Brush.SetStyle(bsClear);
    c->Font.SetColor(FTextForeColor);
    ExtTextOutA(c->GetHandle(), x, y, ETO_CLIPPED, &FRestRect, text.c_str(), length, nullptr);
}

void TxGauge::PaintBorder(TBitmap* bitmap) {
    if (FBorder == gbNone) return;
    TCanvas* c = bitmap->GetCanvas();
    int w = ClientWidth(), h = ClientHeight();
    c->Brush.SetStyle(bsClear);
    // Draws the whole outline, then recolours the left and top edges; the bottom and right keep
    // the first colour, which gives the relief.
    auto frame = [&](TColor outline, TColor corner) {
        c->Pen.SetColor(outline);
        c->Rectangle(0, 0, w, h);
        c->Pen.SetColor(corner);
        c->MoveTo(0, h);
        c->LineTo(0, 0);
        c->LineTo(w, 0);
    };
    switch (FBorder) {
    case gbSingle:
        c->Pen.SetColor(clWindowFrame);
        c->Rectangle(0, 0, w, h);
        break;
    case gbSunken:
        frame(clBtnHighlight, clBtnShadow);
        break;
    case gbDeepSunken:
        frame(clBtnHighlight, clBtnShadow);
        c->Pen.SetColor(clBtnFace);
        // The second ring sits one pixel inside the first, so both stay visible.
        c->Rectangle(1, 1, w - 1, h - 1);
        c->Pen.SetColor(cl3DDkShadow);
        c->MoveTo(1, h - 2);
        c->LineTo(1, 1);
        c->LineTo(w - 1, 1);
        break;
    case gbRaised:
        // Swapping the sunken colours makes the gauge stand out.
        frame(clBtnShadow, clBtnHighlight);
        break;
    default:
        break;
    }
}

namespace Xgauge {
void Register() {
    static const TComponentClass classes[] = {"TxGauge"};
    RegisterComponents("Vornix", classes, 0);
}
// Supplies the unit hooks that the package's table points to.
DEFINE_UNIT_COUNTER()
} // namespace Xgauge
