// Canvas drawing with QPainter on images; not-xor drawing through raster operations.
#include "Graphics.h"
#include "QtBridge.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

namespace {
// The RGB values of the system colours, by index.
struct SystemColor {
    int Index;
    uint32_t Rgb;
};
// Rgb holds 0xRRGGBB, the reverse byte order of TColor, so 0x000080 here is dark blue, while the
// same number as a TColor is maroon.
constexpr SystemColor kSystemColors[] = {
    {5, 0xFFFFFF},  // window
    {6, 0x000000},  // window frame
    {8, 0x000000},  // window text
    {13, 0x000080}, // highlight
    {15, 0xC0C0C0}, // button face
    {16, 0x808080}, // button shadow
    {18, 0x000000}, // button text
    {20, 0xFFFFFF}, // button highlight
    {21, 0x404040}, // 3D dark shadow
};
constexpr uint32_t kOtherSystemColor = 0xC0C0C0;

// An index missing from the table is no error: 7, for instance, yields the light grey fallback.
uint32_t SystemRGB(int index) {
    for (const SystemColor& c : kSystemColors)
        if (c.Index == index) return c.Rgb;
    return kOtherSystemColor;
}

QFont ToQFont(const TFont& font) {
    return QtFontOf(font);
}

void SetupPen(QPainter& p, const TPen& pen) {
    p.setRenderHint(QPainter::Antialiasing, false);
    if (pen.Mode == pmNotXor) {
        // With a black pen this operation inverts the pixels under it, so drawing the same shape
        // twice restores the image: white turns black, then white again. Pen.Color plays no part
        // in this mode.
        p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        p.setPen(QPen(Qt::black, 0));
    } else {
        p.setPen(QPen(QtColorOf(pen.Color), 0));
    }
}
} // namespace

QColor QtColorOf(TColor color) {
    return QColor::fromRgb(0xFF000000u | ColorToRGB(color));
}

QFont QtFontOf(const TFont& font) {
    // Liberation Sans keeps the narrow widths the form's layout was drawn with, and a line no
    // taller than the character height the form gives, so captions fit their controls.
    QFont f(QStringLiteral("Liberation Sans"));
    f.setStyleHint(QFont::SansSerif);
    // The sign of Height is dropped and the result kept at 1 or more, since Qt refuses a pixel
    // size of zero: -11 gives 11, 0 gives 1.
    f.setPixelSize(std::max(1, font.Height < 0 ? -font.Height : font.Height));
    f.setBold(font.Bold);
    return f;
}

uint32_t ColorToRGB(TColor color) {
    auto value = static_cast<uint32_t>(color);
    // Bit 31 marks a system colour and the low byte is its index: clBtnFace is 0x8000000F, index
    // 15, hence 0xC0C0C0.
    if (value & 0x80000000u) return SystemRGB(static_cast<int>(value & 0xFF));
    // Swaps the red and blue bytes and drops the top one: clMaroon 0x000080 becomes 0x800000.
    return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

// A null source, or one that is not a TFont, leaves this font unchanged.
void TFont::Assign(TPersistent* Source) {
    if (auto* f = dynamic_cast<TFont*>(Source)) {
        Name = f->Name;
        Height = f->Height;
        Color = f->Color;
        Bold = f->Bold;
    }
}

void TCanvas::LineTo(int x, int y) {
    if (image_ && !image_->isNull() && !(penPos_.X == x && penPos_.Y == y)) {
        QPainter p(image_);
        SetupPen(p, Pen);
        // Qt draws both end points; stop one pixel short along the major axis.
        int dx = x - penPos_.X, dy = y - penPos_.Y;
        int ex = x, ey = y;
        // The minor coordinate is scaled to the shortened major one, keeping the slope: (0,0) to
        // (10,5) ends at (9,4). Neither division can meet a zero, as equal end points were
        // excluded above.
        if (std::abs(dx) >= std::abs(dy)) {
            ex -= dx > 0 ? 1 : -1;
            ey = penPos_.Y + (dx == 0 ? 0 : (ey - penPos_.Y) * (ex - penPos_.X) / dx);
        } else {
            ey -= dy > 0 ? 1 : -1;
            ex = penPos_.X + (ex - penPos_.X) * (ey - penPos_.Y) / dy;
        }
        p.drawLine(penPos_.X, penPos_.Y, ex, ey);
        // The painter must let go of the image before the OnChanged handler runs, as that may use
        // the image.
        p.end();
        Changed();
    }
    // The pen moves even when nothing was drawn.
    penPos_ = {x, y};
}

void TCanvas::Rectangle(int x0, int y0, int x1, int y1) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    if (!image_ || image_->isNull() || x1 <= x0 || y1 <= y0) return;
    // The painter lives inside this call, so it is gone by the time Changed runs.
    DrawRectangle(x0, y0, x1, y1);
    Changed();
}

void TCanvas::DrawRectangle(int x0, int y0, int x1, int y1) {
    QPainter p(image_);
    // Not-xor rectangles are never filled, so a second identical one removes the first.
    if (Brush.Style == bsSolid && Pen.Mode == pmCopy)
        p.fillRect(x0 + 1, y0 + 1, x1 - x0 - 2, y1 - y0 - 2, QtColorOf(Brush.Color));
    SetupPen(p, Pen);
    p.setBrush(Qt::NoBrush);
    if (x1 - x0 == 1 || y1 - y0 == 1) {
        p.drawLine(x0, y0, x1 - 1, y1 - 1);
        return;
    }
    // Qt's outline reaches one pixel past the given size, hence the -1: corners 0 and 10 cover
    // pixels 0 to 9.
    p.drawRect(x0, y0, x1 - x0 - 1, y1 - y0 - 1);
}

void TCanvas::FillRect(const TRect& r) {
    if (!image_ || image_->isNull() || r.Width() <= 0 || r.Height() <= 0) return;
    QPainter p(image_);
    p.fillRect(r.Left, r.Top, r.Width(), r.Height(), QtColorOf(Brush.Color));
}

int TCanvas::TextWidth(const std::string& text) const {
    return QFontMetrics(ToQFont(Font)).horizontalAdvance(QString::fromStdString(text));
}

int TCanvas::TextHeight(const std::string&) const {
    return QFontMetrics(ToQFont(Font)).height();
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    ExtTextOutA(this, x, y, 0, nullptr, text.c_str(), static_cast<unsigned>(text.size()), nullptr);
}

void TCanvas::Draw(int x, int y, TBitmap* bitmap) {
    if (!image_ || image_->isNull() || !bitmap || bitmap->Image().isNull()) return;
    QPainter p(image_);
    p.drawImage(x, y, bitmap->Image());
}

// The pixel at the top-left of the point (x, y), on an image of any pixel ratio.
uint32_t TCanvas::Pixel(int x, int y) const {
    if (!image_) return 0;
    qreal ratio = image_->devicePixelRatio();
    QPoint at(int(x * ratio), int(y * ratio));
    // A point outside the image reads as 0, the same as black.
    if (!image_->rect().contains(at)) return 0;
    return image_->pixel(at) & 0xFFFFFF;
}

bool ExtTextOutA(HDC dc, int x, int y, unsigned options, const TRect* rect, const char* text,
                 unsigned count, const int*) {
    if (!dc || !dc->Target() || dc->Target()->isNull()) return false;
    QPainter p(dc->Target());
    if ((options & ETO_CLIPPED) && rect) {
        if (rect->Width() <= 0 || rect->Height() <= 0) return true;
        p.setClipRect(rect->Left, rect->Top, rect->Width(), rect->Height());
    }
    QFont font = ToQFont(dc->Font);
    p.setFont(font);
    p.setPen(QtColorOf(dc->Font.Color));
    QFontMetrics metrics(font);
    // Qt places text by its baseline, while y is the top of the line, so the ascent is added.
    p.drawText(x, y + metrics.ascent(), QString::fromLatin1(text, static_cast<int>(count)));
    return true;
}

TBitmap::TBitmap() : image_(std::make_unique<QImage>()), canvas_(image_.get()) {}
TBitmap::~TBitmap() = default;
int TBitmap::Width() const {
    return width_;
}
int TBitmap::Height() const {
    return height_;
}
void TBitmap::SetWidth(int w) {
    Resize(w, Height());
}
void TBitmap::SetHeight(int h) {
    Resize(Width(), h);
}

// The new image is assigned into the existing QImage object, so the canvas's pointer to it stays
// valid. Earlier drawing is lost and the bitmap turns white.
void TBitmap::Resize(int w, int h) {
    // The size is remembered apart from the image, because a QImage with one side 0 is null and
    // reports 0 for both. SetWidth(100) followed by SetHeight(50) therefore still gives 100 by 50.
    width_ = std::max(w, 0);
    height_ = std::max(h, 0);
    QImage next(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
    next.fill(Qt::white);
    *image_ = next;
}
