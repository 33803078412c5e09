// A line chart drawn by us: title, fixed left axis, bottom axis over the point indices, zoom,
// and a persistent canvas on which not-xor figures stay until the chart is redrawn.
#pragma once

#include "Controls.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TChart;

class TChartAxis {
  public:
    explicit TChartAxis(TChart* chart) : chart_(chart) {}
    double Minimum() const { return minimum_; }
    double Maximum() const { return maximum_; }
    void SetMinimum(double v);
    void SetMaximum(double v);
    void SetMinMax(double lo, double hi);
    // Sets the range without marking the chart stale.
    void SetMinMaxSilently(double lo, double hi) {
        minimum_ = lo;
        maximum_ = hi;
    }
    void SetDesiredIncrement(double v) { desiredIncrement_ = v; }
    double DesiredIncrement() const { return desiredIncrement_; }
    bool Automatic = true;
    bool Visible = true;
    // The text of the label at an axis value, given the distance between labels; unset, the
    // value itself.
    std::function<std::string(double value, double step)> LabelText;
    std::string Label(double value, double step) const;

  private:
    TChart* chart_;
    double minimum_ = 0, maximum_ = 0, desiredIncrement_ = 0;
};

class TFastLineSeries : public TComponent {
  public:
    explicit TFastLineSeries(TComponent* AOwner) : TComponent(AOwner) {}
    void SetChart(TChart* chart);
    void Clear();
    int Add(double value, const std::string& label = "", TColor color = clRed);
    void AddValues(const std::vector<float>& values);
    int Count() const { return static_cast<int>(values_.size()); }
    double YValue(int i) const { return values_.at(static_cast<size_t>(i)); }
    const std::vector<float>& Values() const { return values_; }
    TColor SeriesColor = clRed;
    std::string ClassName() const override { return "TFastLineSeries"; }

  private:
    TChart* chart_ = nullptr;
    std::vector<float> values_;
};

class TChart : public TWinControl {
  public:
    explicit TChart(TComponent* AOwner);
    ~TChart() override;

    TStrings Title;
    TChartAxis LeftAxis{this}, BottomAxis{this}, RightAxis{this};
    TColor BackColor = clTeal;
    TColor GradientEndColor = clSilver;
    bool AllowZoom = false;     // stored only: zooming is the form's, through ZoomRect
    bool View3D = false;        // stored only: the chart is always flat
    bool LegendVisible = false; // stored only: the chart has no legend
    TNotifyEvent OnZoom;

    void AddSeries(TFastLineSeries* series);
    TFastLineSeries* Series(int i) const { return series_.at(static_cast<size_t>(i)); }

    // The plot area inside the axes, in client pixels.
    TRect ChartRect() const;
    // The mouse position in client pixels.
    TPoint GetCursorPos() const;
    // Sets the axis ranges to the values under the rectangle, redraws, raises OnZoom.
    void ZoomRect(const TRect& r);
    // Back to the unzoomed view, however many zooms came before.
    void UndoZoom();
    bool Zoomed() const { return zoomed_; }
    // The drawing surface of the chart as shown: a change of points or axes not yet drawn is
    // drawn first, so that figures drawn on it stay until the next redraw.
    TCanvas* Canvas();
    QImage& Image();
    // How many times the chart has been drawn anew; each redraw wipes the canvas's figures.
    int DrawCount() const { return drawCount_; }

    // Renders points, axes and title into the canvas image anew.
    void Redraw();
    void Repaint() override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetVisible(bool v) override;
    // Marks the drawing stale after a change of points or axes; it is redrawn before the
    // window next shows it.
    void Invalidate();
    // Redraws now if a change is waiting.
    void DrawIfStale();
    void ChangeScale(int M, int D) override;
    // Input from the widget.
    enum class MouseKind { Down, Move, Up };
    void MouseEvent(MouseKind kind, int x, int y);
    std::string ClassName() const override { return "TChart"; }

  private:
    struct Margins {
        int Left, Right, Bottom, Title;
    };
    // Room for the title and the axis labels, from the chart's fonts.
    Margins PlotMargins() const;
    void UpdateBottomAxis();
    void DrawBackground(class QPainter& p);
    void DrawAxes(class QPainter& p, const TRect& plot);
    void DrawSeries(class QPainter& p, const TRect& plot);
    void DrawOneSeries(class QPainter& p, const TRect& plot, const TFastLineSeries& series);

    std::vector<TFastLineSeries*> series_;
    std::unique_ptr<QImage> image_;
    TCanvas canvas_;
    bool zoomed_ = false, stale_ = false;
    int drawCount_ = 0;
    std::pair<double, double> unzoomedLeft_{0, 0};
};
