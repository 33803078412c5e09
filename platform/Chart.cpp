// Chart drawing: a min/max per pixel column keeps tens of thousands of points fast.
#include "Chart.h"
#include "QtBridge.h"

#include <QCursor>
#include <QFontMetrics>
#include <QImage>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {
// Draws line series with their axes into an off-screen image and shows that image in a Qt widget.
// Changes to values or axis limits go through Invalidate, which marks the image stale; the next
// paint, or the next use of Canvas or Image, then redraws once for however many changes came
// before. Redraw lays down background, axes and series in that order and so wipes whatever was
// drawn on the canvas. Zooming replaces the axis ranges that the drawing reads, and mouse events
// travel from the widget back to the chart's handlers.
QColor ToQ(TColor c) {
    return QColor::fromRgb(0xFF000000u | ColorToRGB(c));
}

class ChartWidget : public QWidget {
  public:
    explicit ChartWidget(TChart* chart) : chart_(chart) {
        // The image covers the whole widget, so Qt need not erase the background before each
        // paint.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, Qt reports moves only while a button is held down.
        setMouseTracking(true);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The image is brought up to date before a painter opens on the widget.
        Dispatch([this] { chart_->DrawIfStale(); });
        QPainter p(this);
        p.drawImage(0, 0, chart_->Image());
    }
    void resizeEvent(QResizeEvent*) override { chart_->Redraw(); }
    void mousePressEvent(QMouseEvent* e) override { Forward(0, e); }
    void mouseMoveEvent(QMouseEvent* e) override { Forward(1, e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Forward(2, e); }

  private:
    // The kinds are those MouseEvent tells apart: 0 press, 1 move, 2 release.
    void Forward(int kind, QMouseEvent* e) {
        QPoint pos = e->position().toPoint();
        Dispatch([&] { chart_->MouseEvent(kind, pos.x(), pos.y()); });
    }
    TChart* chart_;
};

std::string AxisLabel(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// The title takes the chart's font; the axis labels a smaller one, in the same proportion at
// every scale.
QFont TitleFont(const TFont& font) {
    return QtFontOf(font);
}
QFont AxisFont(const TFont& font) {
    TFont axis;
    axis.Assign(const_cast<TFont*>(&font));
    // Scaling the height by 9/11 keeps its sign: 22 becomes 18 and -22 becomes -18.
    axis.Height = MulDiv(font.Height, 9, 11);
    return QtFontOf(axis);
}

// A label's box moved sideways as little as needed to lie wholly inside [0, width).
QRect InsideWidth(QRect box, int width) {
    // QRect's right edge is inclusive, hence width - 1. The left edge is tested last, so a box
    // wider than the image starts at 0 and loses its right end instead.
    if (box.right() >= width) box.moveRight(width - 1);
    if (box.left() < 0) box.moveLeft(0);
    return box;
}
} // namespace

void TChartAxis::SetMinimum(double v) {
    minimum_ = v;
    chart_->Invalidate();
}

void TChartAxis::SetMaximum(double v) {
    maximum_ = v;
    chart_->Invalidate();
}

void TChartAxis::SetMinMax(double lo, double hi) {
    // Both limits are set before the one Invalidate, so no redraw can see a new minimum with an
    // old maximum.
    minimum_ = lo;
    maximum_ = hi;
    chart_->Invalidate();
}

void TFastLineSeries::SetChart(TChart* chart) {
    chart_ = chart;
    if (chart) chart->AddSeries(this);
}

void TFastLineSeries::Clear() {
    values_.clear();
    if (chart_) chart_->Invalidate();
}

// Stores the value as a float and returns its index, 0 for the first; the label and colour
// arguments are ignored. In a long run of calls only the first marks the chart stale, so filling a
// series does not redraw it per point.
int TFastLineSeries::Add(double value, const std::string&, TColor) {
    values_.push_back(static_cast<float>(value));
    if (chart_) chart_->Invalidate();
    return Count() - 1;
}

// The 1 by 1 image gives the canvas something to draw on before the first Redraw. The canvas takes
// the image's pointer, so the image must be constructed first.
TChart::TChart(TComponent* AOwner)
    : TWinControl(AOwner), image_(std::make_unique<QImage>(1, 1, QImage::Format_RGB32)),
      canvas_(image_.get()) {
    AttachWidget(new ChartWidget(this));
    // Asks only for a repaint of the widget. Marking the chart stale here would make the next
    // paint redraw it and wipe what the canvas had just drawn.
    canvas_.OnChanged = [this] {
        if (Widget()) Widget()->update();
    };
    LeftAxis.Automatic = false;
    RightAxis.Visible = false;
}

TChart::~TChart() = default;

void TChart::AddSeries(TFastLineSeries* series) {
    // Series are drawn in the order they were added, later ones on top. Just the pointer is kept
    // and read at each redraw, so a series must stay alive while it is attached.
    series_.push_back(series);
}

void TChart::Invalidate() {
    // Done even when the image is already stale, so that the axis range follows each added value
    // at once. A zoomed range is left alone.
    if (!zoomed_) UpdateBottomAxis();
    if (stale_) return;
    stale_ = true;
    if (Widget()) Widget()->update();
}

void TChart::DrawIfStale() {
    if (stale_) Redraw();
}

TCanvas* TChart::Canvas() {
    // A pending redraw must happen first, or it would later cover what the caller draws.
    DrawIfStale();
    return &canvas_;
}

QImage& TChart::Image() {
    DrawIfStale();
    return *image_;
}

void TChart::ChangeScale(int M, int D) {
    TWinControl::ChangeScale(M, D);
    Redraw();
}

TChart::Margins TChart::PlotMargins() const {
    // Margins are measured from the fonts, so the plot area follows the chart's scale. Without a
    // title just 2 pixels stay free at the top.
    QFontMetrics title(TitleFont(*Font())), axis(AxisFont(*Font()));
    return {axis.horizontalAdvance(QStringLiteral("-32000")) + axis.height(),
            axis.averageCharWidth() + 4, axis.height() + 5,
            Title.Count() > 0 ? title.height() + 3 : 2};
}

void TChart::UpdateBottomAxis() {
    int count = 0;
    for (auto* s : series_)
        count = std::max(count, s->Count());
    // Positions count from 0, so a longest series of 1000 values gives 0 to 999, and no values
    // give 0 to 0. The silent setter is needed because SetMinMax calls Invalidate, which would
    // call this method again.
    BottomAxis.SetMinMaxSilently(0, std::max(0, count - 1));
}

TRect TChart::ChartRect() const {
    Margins m = PlotMargins();
    // The plot keeps at least one pixel each way, however small the window, so divisions by its
    // width and height stay defined.
    return {m.Left, m.Title, std::max(m.Left + 1, ClientWidth() - m.Right),
            std::max(m.Title + 1, ClientHeight() - m.Bottom)};
}

TPoint TChart::GetCursorPos() const {
    if (!Widget()) return {};
    QPoint p = Widget()->mapFromGlobal(QCursor::pos());
    return {p.x(), p.y()};
}

void TChart::ZoomRect(const TRect& r) {
    TRect plot = ChartRect();
    double xmin = BottomAxis.Minimum(), xmax = BottomAxis.Maximum();
    double ymin = LeftAxis.Minimum(), ymax = LeftAxis.Maximum();
    // With the plot's left edge at 50, a width of 400 and an axis from 0 to 800, pixel 150 becomes
    // 0 + 100 * 800 / 400 = 200. The vertical mapping runs the other way, as pixels grow downwards
    // while values grow upwards.
    auto xAt = [&](int px) { return xmin + (px - plot.Left) * (xmax - xmin) / plot.Width(); };
    auto yAt = [&](int py) { return ymax - (py - plot.Top) * (ymax - ymin) / plot.Height(); };
    // Saved on the first zoom only, so that UndoZoom returns from any depth of zooming to the full
    // range. The bottom range needs no saving, since it is recomputed from the series.
    if (!zoomed_) unzoomedLeft_ = {ymin, ymax};
    zoomed_ = true;
    // Taking the smaller and larger edge lets the rectangle be dragged in any direction.
    BottomAxis.SetMinMaxSilently(xAt(std::min(r.Left, r.Right)), xAt(std::max(r.Left, r.Right)));
    LeftAxis.SetMinMaxSilently(yAt(std::max(r.Top, r.Bottom)), yAt(std::min(r.Top, r.Bottom)));
    Redraw();
    // Called after the redraw, so the handler finds the new ranges and an image it can draw on.
    OnZoom(this);
}

void TChart::UndoZoom() {
    if (!zoomed_) return;
    zoomed_ = false;
    LeftAxis.SetMinMaxSilently(unzoomedLeft_.first, unzoomedLeft_.second);
    // Computed afresh instead of restored, so values added while zoomed are included.
    UpdateBottomAxis();
    Redraw();
}

void TChart::Repaint() {
    Redraw();
    // Paints at once, where update() would wait for the event loop.
    if (Widget()) Widget()->repaint();
}

void TChart::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    Redraw();
}

void TChart::SetVisible(bool v) {
    TWinControl::SetVisible(v);
    if (v) Redraw();
}

void TChart::Redraw() {
    int w = std::max(1, ClientWidth()), h = std::max(1, ClientHeight());
    // Assigns into the existing QImage object instead of replacing it, because the canvas holds a
    // pointer to that object.
    if (image_->width() != w || image_->height() != h) *image_ = QImage(w, h, QImage::Format_RGB32);
    stale_ = false;
    ++drawCount_;
    QPainter p(image_.get());
    DrawBackground(p);
    TRect plot = ChartRect();
    DrawAxes(p, plot);
    DrawSeries(p, plot);
    if (Widget()) Widget()->update();
}

void TChart::DrawBackground(QPainter& p) {
    QLinearGradient gradient(0, 0, 0, image_->height());
    gradient.setColorAt(0, ToQ(BackColor));
    gradient.setColorAt(1, ToQ(GradientEndColor));
    p.fillRect(image_->rect(), gradient);
    if (Title.Count() > 0) {
        p.setFont(TitleFont(*Font()));
        p.setPen(Qt::blue);
        p.drawText(QRect(0, 1, image_->width(), PlotMargins().Title - 1), Qt::AlignHCenter,
                   Q(Title[0]));
    }
}

void TChart::DrawAxes(QPainter& p, const TRect& plot) {
    QFont font = AxisFont(*Font());
    QFontMetrics metrics(font);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawLine(plot.Left - 1, plot.Top, plot.Left - 1, plot.Bottom);
    p.drawLine(plot.Left - 1, plot.Bottom, plot.Right, plot.Bottom);
    int lineHeight = metrics.height(), tick = std::max(3, lineHeight / 4);
    double ymin = LeftAxis.Minimum(), ymax = LeftAxis.Maximum();
    for (double v : {ymax, (ymin + ymax) / 2, ymin}) {
        // For a range of -100 to 100 over 200 pixels with the bottom at 210, the value 0 lies at
        // 210 - 100 = 110. The floor of 1e-9 avoids a division by zero when both limits are equal.
        int y = plot.Bottom -
                static_cast<int>((v - ymin) * plot.Height() / std::max(1e-9, ymax - ymin));
        QRect box(0, y - lineHeight / 2, plot.Left - tick, lineHeight);
        box.moveTop(std::clamp(box.top(), 0, image_->height() - lineHeight));
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, Q(AxisLabel(std::round(v))));
    }
    double xmin = BottomAxis.Minimum(), xmax = BottomAxis.Maximum();
    // Five ticks at the quarters of the range: 0 to 999 is labelled 0, 250, 500, 749 and 999. The
    // tick's place comes from the plot width, not from the rounded label.
    for (int i = 0; i <= 4; ++i) {
        QString label = Q(AxisLabel(std::round(xmin + (xmax - xmin) * i / 4)));
        int x = plot.Left + plot.Width() * i / 4;
        int width = metrics.horizontalAdvance(label) + 2;
        p.drawLine(x, plot.Bottom, x, plot.Bottom + tick);
        QRect box(x - width / 2, plot.Bottom + 2, width, lineHeight);
        p.drawText(InsideWidth(box, image_->width()), Qt::AlignHCenter, label);
    }
}

void TChart::DrawSeries(QPainter& p, const TRect& plot) {
    double xmin = BottomAxis.Minimum(), xmax = BottomAxis.Maximum();
    double ymin = LeftAxis.Minimum(), ymax = LeftAxis.Maximum();
    // A reversed range draws nothing, but an equal one goes on, since a series with a single value
    // has the range 0 to 0.
    if (xmax <= xmin && !(xmax == xmin)) return;
    double xspan = std::max(1e-9, xmax - xmin), yspan = std::max(1e-9, ymax - ymin);
    // Zoomed strokes can reach above or below the plot; the clip keeps them off the axes and
    // labels.
    p.setClipRect(plot.Left, plot.Top, plot.Width(), plot.Height());
    int width = plot.Width();
    auto yPixel = [&](double v) {
        return plot.Bottom - static_cast<int>(std::lround((v - ymin) * plot.Height() / yspan));
    };
    for (auto* s : series_) {
        const auto& values = s->Values();
        if (values.empty()) continue;
        p.setPen(QPen(ToQ(s->SeriesColor), 0));
        // Rounding outwards takes in the points on either side of a fractional zoom: 10.4 to 20.6
        // covers points 10 to 21, limited to those that exist.
        int first = std::max(0, static_cast<int>(std::floor(xmin)));
        int last = std::min(static_cast<int>(values.size()) - 1, static_cast<int>(std::ceil(xmax)));
        if (last < first) continue;
        // One vertical stroke per pixel column from the column's minimum to its maximum,
        // reaching back to the previous column's last value so that the line stays joined.
        int column = -1;
        float lo = 0, hi = 0, lastValue = 0, prevLast = 0;
        bool havePrev = false;
        auto flush = [&](int col) {
            // If the previous column ended at 5 and this one spans 8 to 12, the stroke runs from 5
            // to 12. The first column has nothing to reach back to.
            float a = havePrev ? std::min(lo, prevLast) : lo;
            float b = havePrev ? std::max(hi, prevLast) : hi;
            p.drawLine(plot.Left + col, yPixel(a), plot.Left + col, yPixel(b));
            prevLast = lastValue;
            havePrev = true;
        };
        for (int i = first; i <= last; ++i) {
            // With 1000 points over 400 columns, points 0 to 2 share column 0 and point 3 opens
            // column 1. The last point computes to 400 and is clamped to 399, as are points just
            // outside a zoomed range to the nearest edge.
            int col = static_cast<int>((i - xmin) * width / xspan);
            col = std::clamp(col, 0, width - 1);
            float v = values[static_cast<size_t>(i)];
            // Points come in rising order, so a new column number means the previous column is
            // complete. The starting -1 marks that there is none yet.
            if (col != column) {
                if (column >= 0) flush(column);
                column = col;
                lo = hi = v;
            } else {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            lastValue = v;
        }
        // The loop flushes a column only when the next one begins, so the last one is still
        // pending here.
        if (column >= 0) flush(column);
    }
    p.setClipping(false);
}

void TChart::MouseEvent(int kind, int x, int y) {
    if (kind == 0)
        OnMouseDown(this, mbLeft, 0, x, y);
    else if (kind == 1)
        OnMouseMove(this, 0, x, y);
    else
        OnMouseUp(this, mbLeft, 0, x, y);
}
