// Controls: place, size, visibility, fonts, scaling, windowed and graphic controls.
#pragma once

#include "Graphics.h"

#include <memory>
#include <vector>

class QWidget;
class QImage;
class TWinControl;

enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TShiftState = unsigned;
using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;
using TMouseMoveEvent = TEvent<TObject*, TShiftState, int, int>;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

class TControl : public TComponent {
  public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* AParent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual int ClientWidth() const { return width_; }
    virtual int ClientHeight() const { return height_; }
    TRect ClientRect() const { return {0, 0, ClientWidth(), ClientHeight()}; }

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool v);
    const std::string& Caption() const { return caption_; }
    virtual void SetCaption(const std::string& text);
    const std::string& GetText() const { return caption_; }
    void SetText(const std::string& text) { SetCaption(text); }
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    // What a screen reader says of the control: its name, where the caption is not it (a text
    // box's caption is its text), and a description.
    void SetAccessibleName(const std::string& name);
    void SetAccessibleDescription(const std::string& text);
    // The text shown when the pointer rests on the control.
    void SetHint(const std::string& text);
    TFont* Font() { return &font_; }
    const TFont* Font() const { return &font_; }
    void FontChanged();

    int TabOrder = -1;
    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown, OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    // Repaints the control at once.
    virtual void Repaint();
    // Puts the control above its siblings where they overlap.
    void BringToFront();
    // Scales place, size and font by M / D.
    virtual void ChangeScale(int M, int D);

    QWidget* Widget() const { return widget_; }
    std::string ClassName() const override { return "TControl"; }

  protected:
    // Takes the Qt widget that shows this control; the control owns it.
    void AttachWidget(QWidget* widget);
    virtual void ApplyColor() {}
    virtual void ApplyCaption() {}
    // Told after the widget has taken a new font.
    virtual void ApplyFont() {}

  private:
    TWinControl* parent_ = nullptr;
    QWidget* widget_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true, enabled_ = true;
    std::string caption_;
    bool namedApart_ = false; // the accessible name is not the caption
    TColor color_ = clBtnFace;
    TFont font_;
};

struct TCreateParams {
    unsigned Style = 0;
};

class TWinControl : public TControl {
  public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;
    const std::vector<TControl*>& Controls() const { return controls_; }
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);

    void ScaleBy(int M, int D);
    void ChangeScale(int M, int D) override;
    // Chains the keyboard focus through the children by TabOrder, each windowed child's own
    // children right behind it.
    void ApplyTabOrder();
    std::vector<TControl*> TabOrderList() const;
    // The widgets that take the keyboard focus, in tab order, from this control down.
    void AppendFocusChain(std::vector<QWidget*>& chain) const;

    // Window creation: CreateParams fills the style the window is made with.
    bool HandleAllocated() const { return handleAllocated_; }
    void HandleNeeded();
    void RecreateWnd();
    int WindowCreations() const { return windowCreations_; }
    unsigned WindowStyle() const { return windowStyle_; }
    void SetParent(TWinControl* AParent) override;
    void Loaded() override;
    std::string ClassName() const override { return "TWinControl"; }

  protected:
    virtual void CreateParams(TCreateParams& Params);
    // Applies the style of a newly made window to the widget.
    virtual void CreateWnd(const TCreateParams&) {}

  private:
    std::vector<TControl*> controls_;
    bool handleAllocated_ = false;
    int windowCreations_ = 0;
    unsigned windowStyle_ = 0;
};

// A control without a window of its own: it paints on its Canvas, an image of its client size.
class TGraphicControl : public TControl {
  public:
    explicit TGraphicControl(TComponent* AOwner);
    ~TGraphicControl() override;
    TCanvas* Canvas() { return &canvas_; }
    // Runs Paint into the canvas image, as the platform does before showing it.
    void PaintNow();
    int PaintCount() const { return paintCount_; }
    void Repaint() override;
    QImage& CanvasImage() { return *image_; }

    enum TControlStyleFlag : unsigned { csOpaque = 1, csFramed = 2 };
    unsigned ControlStyle = 0;
    std::string ClassName() const override { return "TGraphicControl"; }

  protected:
    virtual void Paint() {}

  private:
    std::unique_ptr<QImage> image_;
    TCanvas canvas_;
    int paintCount_ = 0;
};
