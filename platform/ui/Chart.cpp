// Chart drawing: a min/max per pixel column keeps tens of thousands of points fast.
#include "Chart.h"
#include "Accessible.h"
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
// Draws line series with axes and a title into an image held in memory, and shows that image in a
// Qt widget. A change of points or axis ranges only marks the drawing stale and asks for a
// repaint. The next paint, or the next request for the canvas or image, runs the full redraw:
// background, axes, then series. Figures drawn on the canvas live in the same image, so repaints
// keep them and a redraw wipes them. Mouse input goes from the widget to the chart's events, and
// zooming only replaces the axis ranges before redrawing.
class ChartWidget : public QWidget {
  public:
    explicit ChartWidget(TChart* chart) : chart_(chart) {
        // The image covers the whole widget, so Qt need not erase the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, Qt would send moves only while a button is held down.
        setMouseTracking(true);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        Dispatch([this] { chart_->DrawIfStale(); });
        QPainter p(this);
        p.drawImage(0, 0, chart_->Image());
    }
    void resizeEvent(QResizeEvent*) override { chart_->Redraw(); }
    void mousePressEvent(QMouseEvent* e) override { Forward(TChart::MouseKind::Down, e); }
    void mouseMoveEvent(QMouseEvent* e) override { Forward(TChart::MouseKind::Move, e); }
    void mouseReleaseEvent(QMouseEvent* e) override { Forward(TChart::MouseKind::Up, e); }

  private:
    void Forward(TChart::MouseKind kind, QMouseEvent* e) {
        // The position is rounded to whole logical pixels, the units ChartRect and ZoomRect use.
        QPoint pos = e->position().toPoint();
        Dispatch([&] { chart_->MouseEvent(kind, pos.x(), pos.y()); });
    }
    TChart* chart_;
};

// %g keeps six significant digits and drops trailing zeros: 100000 stays as it is, 1000000 becomes
// 1e+06.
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
    // Scaling the copy leaves the chart's own font alone; a height of -22 gives -18, the sign
    // being kept.
    axis.Height = MulDiv(font.Height, 9, 11);
    return QtFontOf(axis);
}

// A label's box moved sideways as little as needed to lie wholly inside [0, width).
QRect InsideWidth(QRect box, int width) {
    // QRect's right edge is inclusive: in a width of 100, a box of 20 at 90 ends at 109 and moves
    // to 80. The left edge is checked last, so a label wider than the chart keeps its beginning
    // and loses its end.
    if (box.right() >= width) box.moveRight(width - 1);
    if (box.left() < 0) box.moveLeft(0);
    return box;
}
} // namespace

std::string TChartAxis::Label(double value, double step) const {
    return LabelText ? LabelText(value, step) : AxisLabel(value);
}

void TChartAxis::SetMinimum(double v) {
    minimum_ = v;
    chart_->Invalidate();
}

void TChartAxis::SetMaximum(double v) {
    maximum_ = v;
    chart_->Invalidate();
}

void TChartAxis::SetMinMax(double lo, double hi) {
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

// The point is stored as a float and its index returned. The label and colour are not used: the
// whole line takes SeriesColor.
int TFastLineSeries::Add(double value, const std::string&, TColor) {
    values_.push_back(static_cast<float>(value));
    if (chart_) chart_->Invalidate();
    return Count() - 1;
}

// Many points at once: one axis update and one repaint request for them all.
void TFastLineSeries::AddValues(const std::vector<float>& values) {
    // Returning early keeps an empty batch from causing a redraw that would wipe the canvas's
    // figures.
    if (values.empty()) return;
    values_.insert(values_.end(), values.begin(), values.end());
    if (chart_) chart_->Invalidate();
}

// The canvas gets the address of this QImage, so image_ must be declared before canvas_, and later
// code assigns into the QImage instead of replacing the object.
TChart::TChart(TComponent* AOwner)
    : TWinControl(AOwner), image_(std::make_unique<QImage>(1, 1, QImage::Format_RGB32)),
      canvas_(image_.get()) {
    AttachWidget(QtOwned<ChartWidget>(this));
    SetAccessibleRole(Widget(), AccessibleRole::Chart);
    // This asks for a repaint without setting stale_; a redraw here would wipe the figure just
    // drawn.
    canvas_.OnChanged = [this] {
        if (Widget()) Widget()->update();
    };
    LeftAxis.Automatic = false;
    RightAxis.Visible = false;
}

TChart::~TChart() = default;

// Only the pointer is kept, so a series must stay alive for as long as the chart may draw it.
void TChart::AddSeries(TFastLineSeries* series) {
    series_.push_back(series);
}

void TChart::Invalidate() {
    // Done before the stale check, so that the bottom range follows each change even when a redraw
    // is already waiting. While zoomed, the range is left alone and new points do not move the
    // view.
    if (!zoomed_) UpdateBottomAxis();
    if (stale_) return;
    stale_ = true;
    if (Widget()) Widget()->update();
}

void TChart::DrawIfStale() {
    if (stale_) Redraw();
}

TCanvas* TChart::Canvas() {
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

// The margins are measured from the fonts, so they grow with the scale. The left one takes a
// sample label plus one line height; without a title, 2 pixels remain at the top.
TChart::Margins TChart::PlotMargins() const {
    QFontMetrics title(TitleFont(*Font())), axis(AxisFont(*Font()));
    return {axis.horizontalAdvance(QStringLiteral("-32000")) + axis.height(),
            axis.averageCharWidth() + 4, axis.height() + 5,
            Title.Count() > 0 ? title.height() + 3 : 2};
}

void TChart::UpdateBottomAxis() {
    int count = 0;
    for (auto* s : series_)
        count = std::max(count, s->Count());
    // Must be the silent setter: SetMinMax calls Invalidate, which calls this method again without
    // end. 1000 points give 0 to 999; none or one gives 0 to 0.
    BottomAxis.SetMinMaxSilently(0, std::max(0, count - 1));
}

// The area is at least one pixel wide and high however small the window, so ZoomRect can divide by
// its width and height.
TRect TChart::ChartRect() const {
    Margins m = PlotMargins();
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
    // With the plot at 50, 400 pixels wide and showing 0 to 1000, pixel 150 maps to 250. The
    // vertical mapping is reversed, since the top pixel shows the maximum.
    auto xAt = [&](int px) { return xmin + (px - plot.Left) * (xmax - xmin) / plot.Width(); };
    auto yAt = [&](int py) { return ymax - (py - plot.Top) * (ymax - ymin) / plot.Height(); };
    // Only the first of several zooms saves the left range, so UndoZoom goes all the way back. The
    // bottom range needs no saving: it is recomputed from the point counts.
    if (!zoomed_) unzoomedLeft_ = {ymin, ymax};
    zoomed_ = true;
    BottomAxis.SetMinMaxSilently(xAt(std::min(r.Left, r.Right)), xAt(std::max(r.Left, r.Right)));
    LeftAxis.SetMinMaxSilently(yAt(std::max(r.Top, r.Bottom)), yAt(std::min(r.Top, r.Bottom)));
    // Redrawn before the event, so that figures an OnZoom handler draws on the canvas are not
    // wiped by this zoom.
    Redraw();
    OnZoom(this);
}

void TChart::UndoZoom() {
    if (!zoomed_) return;
    // Cleared first; the recomputed bottom axis then takes in points added during the zoom.
    zoomed_ = false;
    LeftAxis.SetMinMaxSilently(unzoomedLeft_.first, unzoomedLeft_.second);
    UpdateBottomAxis();
    Redraw();
}

// A chart nobody sees (a hidden window, the right chart of a mono file) is drawn when it is
// next shown or drawn on, not now.
void TChart::Repaint() {
    if (!Widget() || !Widget()->isVisible()) {
        stale_ = true;
        return;
    }
    Redraw();
    // Redraw only schedules a paint; this one puts the image on the screen before returning.
    Widget()->repaint();
}

void TChart::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    Redraw();
}

void TChart::SetVisible(bool v) {
    TWinControl::SetVisible(v);
    // Changes made while hidden may have been left undrawn, so showing the chart renders it anew.
    if (v) Redraw();
}

void TChart::Redraw() {
    // Drawn at the screen's own pixels: text and lines stay crisp at any scale factor.
    int w = std::max(1, ClientWidth()), h = std::max(1, ClientHeight());
    qreal ratio = Widget() ? Widget()->devicePixelRatioF() : 1.0;
    // Rounded up so that the image covers a partial last pixel: 333 at a ratio of 1.5 gives 500.
    QSize pixels(int(std::ceil(w * ratio)), int(std::ceil(h * ratio)));
    if (image_->size() != pixels || image_->devicePixelRatio() != ratio) {
        *image_ = QImage(pixels, QImage::Format_RGB32);
        image_->setDevicePixelRatio(ratio);
    }
    // Cleared before drawing: a LabelText function that asked for the canvas while stale_ was set
    // would start Redraw again.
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
    QLinearGradient gradient(0, 0, 0, ClientHeight());
    gradient.setColorAt(0, QtColorOf(BackColor));
    gradient.setColorAt(1, QtColorOf(GradientEndColor));
    p.fillRect(0, 0, ClientWidth(), ClientHeight(), gradient);
    // A screen reader names the chart by the title it shows.
    if (Widget()) Widget()->setAccessibleName(Title.Count() > 0 ? ToQt(Title[0]) : QString());
    if (Title.Count() > 0) {
        p.setFont(TitleFont(*Font()));
        p.setPen(Qt::blue);
        p.drawText(QRect(0, 1, ClientWidth(), PlotMargins().Title - 1), Qt::AlignHCenter,
                   ToQt(Title[0]));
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
        // For -100 to 100 on a plot from 20 to 220, the value 0 lands at 120. The lower bound on
        // the divisor covers equal ends, which put all three labels at the bottom.
        int y = plot.Bottom -
                static_cast<int>((v - ymin) * plot.Height() / std::max(1e-9, ymax - ymin));
        QRect box(0, y - lineHeight / 2, plot.Left - tick, lineHeight);
        box.moveTop(std::clamp(box.top(), 0, ClientHeight() - lineHeight));
        p.drawText(box, Qt::AlignRight | Qt::AlignVCenter, ToQt(AxisLabel(std::round(v))));
    }
    double xmin = BottomAxis.Minimum(), xmax = BottomAxis.Maximum();
    // Five ticks at exact quarters, with rounded label values: a range of 0 to 999 shows 0, 250,
    // 500, 749 and 999, with a step of 249.75.
    for (int i = 0; i <= 4; ++i) {
        QString label =
            ToQt(BottomAxis.Label(std::round(xmin + (xmax - xmin) * i / 4), (xmax - xmin) / 4));
        int x = plot.Left + plot.Width() * i / 4;
        int width = metrics.horizontalAdvance(label) + 2;
        p.drawLine(x, plot.Bottom, x, plot.Bottom + tick);
        QRect box(x - width / 2, plot.Bottom + 2, width, lineHeight);
        p.drawText(InsideWidth(box, ClientWidth()), Qt::AlignHCenter, label);
    }
}

void TChart::DrawSeries(QPainter& p, const TRect& plot) {
    double xmin = BottomAxis.Minimum(), xmax = BottomAxis.Maximum();
    // Equal ends are let through, because a series of one point has the range 0 to 0.
    if (xmax <= xmin && !(xmax == xmin)) return;
    // A zoomed left range can leave values outside the plot; clipping keeps their strokes off the
    // labels and title.
    p.setClipRect(plot.Left, plot.Top, plot.Width(), plot.Height());
    for (const TFastLineSeries* s : series_)
        DrawOneSeries(p, plot, *s);
    p.setClipping(false);
}

namespace {
// Draws a series as one vertical stroke per pixel column from the column's minimum to its
// maximum, reaching back to the previous column's last value so that the line stays joined.
class ColumnStrokes {
  public:
    ColumnStrokes(QPainter& p, const TRect& plot, double ymin, double yspan)
        : p_(p), plot_(plot), ymin_(ymin), yspan_(yspan) {}
    // Points must come in column order. If column 5 gets 1, 4 and 2 and column 6 gets 3, the first
    // stroke spans 1 to 4 and the second 2 to 3, starting from the last value, 2.
    void Add(int column, float v) {
        if (column != column_) {
            if (column_ >= 0) Stroke();
            column_ = column;
            lo_ = hi_ = v;
        } else {
            lo_ = std::min(lo_, v);
            hi_ = std::max(hi_, v);
        }
        lastValue_ = v;
    }
    // Add strokes a column only when the next one begins, so the last column would be lost without
    // this call.
    void Finish() {
        if (column_ >= 0) Stroke();
    }

  private:
    int Y(double v) const {
        return plot_.Bottom - static_cast<int>(std::lround((v - ymin_) * plot_.Height() / yspan_));
    }
    void Stroke() {
        float a = havePrev_ ? std::min(lo_, prevLast_) : lo_;
        float b = havePrev_ ? std::max(hi_, prevLast_) : hi_;
        p_.drawLine(plot_.Left + column_, Y(a), plot_.Left + column_, Y(b));
        prevLast_ = lastValue_;
        havePrev_ = true;
    }
    QPainter& p_;
    const TRect& plot_;
    double ymin_, yspan_;
    // -1 means that no point has been added yet.
    int column_ = -1;
    float lo_ = 0, hi_ = 0, lastValue_ = 0, prevLast_ = 0;
    bool havePrev_ = false;
};
} // namespace

void TChart::DrawOneSeries(QPainter& p, const TRect& plot, const TFastLineSeries& series) {
    const auto& values = series.Values();
    double xmin = BottomAxis.Minimum(), xmax = BottomAxis.Maximum();
    double ymin = LeftAxis.Minimum(), ymax = LeftAxis.Maximum();
    // Rounding outwards includes the points just beyond each edge, so the line reaches the plot's
    // sides: a zoom from 10.4 to 20.6 draws points 10 to 21.
    int first = std::max(0, static_cast<int>(std::floor(xmin)));
    int last = std::min(static_cast<int>(values.size()) - 1, static_cast<int>(std::ceil(xmax)));
    if (values.empty() || last < first) return;
    // One logical pixel wide, so that the columns close up on a scaled screen too.
    qreal ratio = image_->devicePixelRatio();
    // In Qt a pen of width 0 is always one device pixel, whatever the scaling.
    p.setPen(QPen(QtColorOf(series.SeriesColor), ratio == 1.0 ? 0.0 : 1.0));
    double xspan = std::max(1e-9, xmax - xmin);
    int width = plot.Width();
    ColumnStrokes strokes(p, plot, ymin, std::max(1e-9, ymax - ymin));
    for (int i = first; i <= last; ++i) {
        // With 0 to 999 on 500 columns, point 500 falls in column 250; point 999 computes to 500
        // and is clamped to 499. The clamp also pulls in the extra points at the edges.
        int column = std::clamp(static_cast<int>((i - xmin) * width / xspan), 0, width - 1);
        strokes.Add(column, values[static_cast<size_t>(i)]);
    }
    strokes.Finish();
}

// The handlers receive the left button and an empty shift state, as the widget passes on only the
// kind and position.
void TChart::MouseEvent(MouseKind kind, int x, int y) {
    switch (kind) {
    case MouseKind::Down:
        return OnMouseDown(this, mbLeft, 0, x, y);
    case MouseKind::Move:
        return OnMouseMove(this, 0, x, y);
    case MouseKind::Up:
        return OnMouseUp(this, mbLeft, 0, x, y);
    }
}
