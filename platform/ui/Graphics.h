// Colours, pens, brushes, fonts, canvases and bitmaps. Every canvas draws into an image.
#pragma once

#include "Classes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QImage;

struct TPoint {
    int X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};
struct TRect {
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};
inline TRect Rect(int l, int t, int r, int b) {
    return {l, t, r, b};
}
inline TPoint Point(int x, int y) {
    return {x, y};
}

// 0x00BBGGRR, or a system colour: its index with bit 31 set.
using TColor = int32_t;
constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;
constexpr TColor SystemColor(int index) {
    return static_cast<TColor>(0x80000000u | unsigned(index));
}
constexpr TColor clWindowFrame = SystemColor(6), clWindow = SystemColor(5),
                 clWindowText = SystemColor(8), clHighlight = SystemColor(13),
                 clBtnFace = SystemColor(15), clBtnShadow = SystemColor(16),
                 clBtnText = SystemColor(18), clBtnHighlight = SystemColor(20),
                 cl3DDkShadow = SystemColor(21);
// The RGB value (0x00RRGGBB) a colour is drawn with; system colours map to fixed values.
uint32_t ColorToRGB(TColor color);

enum TPenMode { pmCopy, pmNotXor };
enum TBrushStyle { bsSolid, bsClear };

class TPen {
  public:
    TColor Color = clBlack;
    TPenMode Mode = pmCopy;
    int Width = 1;
    void SetColor(TColor c) { Color = c; }
    void SetMode(TPenMode m) { Mode = m; }
};

class TBrush {
  public:
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    void SetColor(TColor c) { Color = c; }
    void SetStyle(TBrushStyle s) { Style = s; }
};

class TFont : public TPersistent {
  public:
    std::string Name = "MS Sans Serif";
    int Height = -11; // negative: pixel height of the characters
    TColor Color = clWindowText;
    bool Bold = false;
    void SetColor(TColor c) { Color = c; }
    void Assign(TPersistent* Source) override;
    std::string ClassName() const override { return "TFont"; }
};

class TBitmap;
class TCanvas;
using HDC = TCanvas*;

class TCanvas {
  public:
    explicit TCanvas(QImage* target = nullptr) : image_(target) {}
    void SetTarget(QImage* target) { image_ = target; }
    QImage* Target() const { return image_; }

    TPen Pen;
    TBrush Brush;
    TFont Font;
    TPen* GetPen() { return &Pen; }
    TBrush* GetBrush() { return &Brush; }

    void MoveTo(int x, int y) { penPos_ = {x, y}; }
    // Draws from the pen position to (x, y), without the end point.
    void LineTo(int x, int y);
    // Outline with the pen, inside filled with the brush unless bsClear; right and bottom
    // lie just outside.
    void Rectangle(int x0, int y0, int x1, int y1);
    void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
    void FillRect(const TRect& r);
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;
    void TextOut(int x, int y, const std::string& text);
    void Draw(int x, int y, TBitmap* bitmap);
    HDC GetHandle() { return this; }
    TPoint PenPos() const { return penPos_; }
    uint32_t Pixel(int x, int y) const; // 0x00RRGGBB
    // Told after each drawing operation, so that a window showing the image updates.
    std::function<void()> OnChanged;
    void Changed() const {
        if (OnChanged) OnChanged();
    }

  private:
    void DrawRectangle(int x0, int y0, int x1, int y1);
    QImage* image_;
    TPoint penPos_;
};

constexpr unsigned ETO_OPAQUE = 2, ETO_CLIPPED = 4;
// Draws text at (x, y) with the canvas font; with ETO_CLIPPED only inside rect.
bool ExtTextOutA(HDC dc, int x, int y, unsigned options, const TRect* rect, const char* text,
                 unsigned count, const int* dx);

class TBitmap : public TPersistent {
  public:
    TBitmap();
    ~TBitmap() override;
    int Width() const;
    int Height() const;
    void SetWidth(int w);
    void SetHeight(int h);
    TCanvas* GetCanvas() { return &canvas_; }
    TCanvas* Canvas() { return &canvas_; }
    QImage& Image() { return *image_; }
    std::string ClassName() const override { return "TBitmap"; }

  private:
    void Resize(int w, int h);
    int width_ = 0, height_ = 0;
    std::unique_ptr<QImage> image_;
    TCanvas canvas_;
};
