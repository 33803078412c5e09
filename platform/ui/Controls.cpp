// Controls over Qt widgets.
#include "Controls.h"
#include "QtBridge.h"

#include <QAbstractButton>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace {
QFont FontOf(const TFont& font) {
    return QtFontOf(font);
}

// Shows a graphic control by letting it paint into its own image and then copying that image to
// the screen.
class GraphicWidget : public QWidget {
  public:
    explicit GraphicWidget(TGraphicControl* control) : control_(control) {
        // The copied image covers the widget, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // Runs before the painter opens, since PaintNow may give the image a new size and the copy
        // must show the finished picture.
        Dispatch([this] { control_->PaintNow(); });
        QPainter p(this);
        p.drawImage(0, 0, control_->CanvasImage());
    }

  private:
    TGraphicControl* control_;
};
// The enabled, shown widgets that take the focus in the window's tab order, leaving out the one
// being left and the widgets inside it.
std::vector<QWidget*> FocusCandidates(QWidget* leaving) {
    std::vector<QWidget*> found;
    QWidget* w = leaving->window();
    // The focus chain is a ring, so the walk ends on coming back to the window itself.
    for (QWidget* next = w->nextInFocusChain(); next != w; next = next->nextInFocusChain()) {
        bool takesFocus = (next->focusPolicy() & Qt::TabFocus) && next->isEnabled() &&
                          next->isVisible() && !next->isWindow();
        if (takesFocus && next != leaving && !leaving->isAncestorOf(next)) found.push_back(next);
    }
    return found;
}

// The nearest of the candidates to the widget, centre to centre; the earlier on a tie.
QWidget* Nearest(QWidget* from, const std::vector<QWidget*>& candidates) {
    QWidget* window = from->window();
    QPoint centre = from->mapTo(window, from->rect().center());
    QWidget* best = nullptr;
    int64_t bestDistance = 0;
    for (QWidget* c : candidates) {
        QPoint d = c->mapTo(window, c->rect().center()) - centre;
        // Squared distances order the same as real ones: offsets (30, 40) give 2500 and beat (0,
        // 60) with 3600. 64 bits keep large squares from overflowing.
        int64_t distance = int64_t(d.x()) * d.x() + int64_t(d.y()) * d.y();
        if (!best || distance < bestDistance) best = c, bestDistance = distance;
    }
    return best;
}

// Makes Return and the keypad's Enter click a button. Holding the key clicks once, as repeats are
// swallowed without a click. The cast relies on the filter being installed on buttons, as
// PressOnEnter does.
class EnterPresses : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (!key->isAutoRepeat()) static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
};
} // namespace

// Moves the keyboard focus off a widget about to stop taking it. It must run while the widget
// still has the focus; without a candidate the focus stays put.
void KeepFocusNear(QWidget* leaving) {
    if (!leaving || !leaving->isVisible()) return;
    QWidget* focused = leaving->window()->focusWidget();
    if (!focused || (focused != leaving && !leaving->isAncestorOf(focused))) return;
    // A window remembers its focus widget even while inactive; hasFocus tells whether the keyboard
    // is really there.
    if (!focused->hasFocus()) return;
    std::vector<QWidget*> all = FocusCandidates(leaving), siblings;
    for (QWidget* c : all)
        if (c->parentWidget() == leaving->parentWidget()) siblings.push_back(c);
    // A sibling is preferred even when a widget elsewhere in the window is nearer.
    QWidget* next = Nearest(leaving, siblings.empty() ? all : siblings);
    if (next) next->setFocus(Qt::OtherFocusReason);
}

void PressOnEnter(QAbstractButton* button) {
    button->installEventFilter(QtOwned<EnterPresses>(button));
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
    // Leaving the parent's list first keeps it from holding a dead pointer. The widget may already
    // be gone with its Qt parent; widget_ is then null and the delete does nothing.
    if (parent_) parent_->RemoveControl(this);
    delete widget_;
}

void TControl::AttachWidget(QWidget* widget) {
    widget_ = widget;
    // Qt destroys child widgets along with their parent, so the pointer is cleared here to prevent
    // a second delete.
    QObject::connect(widget, &QObject::destroyed, [this] { widget_ = nullptr; });
    widget_->setObjectName(ToQt(Name));
    widget_->setFont(FontOf(font_));
}

void TControl::SetParent(TWinControl* AParent) {
    if (parent_ == AParent) return;
    if (parent_) parent_->RemoveControl(this);
    parent_ = AParent;
    if (parent_) parent_->InsertControl(this);
    if (widget_) {
        // QWidget::setParent hides the widget, so geometry and visibility are applied again
        // afterwards from the stored values.
        widget_->setParent(parent_ ? parent_->Widget() : nullptr);
        widget_->setObjectName(ToQt(Name));
        widget_->setGeometry(left_, top_, width_, height_);
        widget_->setVisible(visible_);
    }
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    left_ = ALeft;
    top_ = ATop;
    width_ = std::max(0, AWidth);
    height_ = std::max(0, AHeight);
    if (widget_) widget_->setGeometry(left_, top_, width_, height_);
}

void TControl::SetVisible(bool v) {
    visible_ = v;
    // A widget without a parent would open as a window of its own, so the flag is just stored
    // until SetParent applies it.
    if (widget_ && parent_) widget_->setVisible(v);
}

void TControl::SetEnabled(bool v) {
    enabled_ = v;
    // Comes before the disabling, because Qt itself moves the focus away from a widget being
    // disabled.
    if (!v) KeepFocusNear(widget_);
    if (widget_) widget_->setEnabled(v);
}

void TControl::SetCaption(const std::string& text) {
    if (caption_ == text) return;
    caption_ = text;
    if (widget_ && !namedApart_) widget_->setAccessibleName(ToQt(text));
    ApplyCaption();
}

void TControl::SetAccessibleName(const std::string& name) {
    // From here on a new caption leaves the accessible name alone.
    namedApart_ = true;
    if (widget_) widget_->setAccessibleName(ToQt(name));
}

void TControl::SetAccessibleDescription(const std::string& text) {
    if (widget_) widget_->setAccessibleDescription(ToQt(text));
}

void TControl::SetHint(const std::string& text) {
    if (widget_) widget_->setToolTip(ToQt(text));
}

void TControl::SetColor(TColor c) {
    color_ = c;
    ApplyColor();
}

// Font() hands out a plain pointer, so a change made through it reaches the widget when this is
// called.
void TControl::FontChanged() {
    if (widget_) widget_->setFont(FontOf(font_));
    ApplyFont();
}

void TControl::BringToFront() {
    if (widget_) widget_->raise();
}

void TControl::Repaint() {
    if (widget_) widget_->repaint();
}

void TControl::ChangeScale(int M, int D) {
    // Edges are scaled rather than sizes, so neighbours stay joined: a control from 0 to 25 and
    // the next starting at 25 both get MulDiv(25, M, D) as their shared edge.
    int l = MulDiv(left_, M, D), t = MulDiv(top_, M, D);
    int r = MulDiv(left_ + width_, M, D), b = MulDiv(top_ + height_, M, D);
    SetBounds(l, t, r - l, b - t);
    font_.Height = MulDiv(font_.Height, M, D);
    FontChanged();
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
    // Walks a copy, as SetParent(nullptr) erases each child from controls_. It also takes the
    // children's widgets out of this widget before that is deleted.
    for (TControl* c : std::vector<TControl*>(controls_))
        c->SetParent(nullptr);
}

void TWinControl::InsertControl(TControl* c) {
    controls_.push_back(c);
    // A negative TabOrder means unset: the third child gets 2. A value already set is kept, even
    // if a sibling has the same.
    if (c->TabOrder < 0) c->TabOrder = static_cast<int>(controls_.size()) - 1;
}

void TWinControl::RemoveControl(TControl* c) {
    std::erase(controls_, c);
}

void TWinControl::ScaleBy(int M, int D) {
    ChangeScale(M, D);
}

void TWinControl::ChangeScale(int M, int D) {
    TControl::ChangeScale(M, D);
    for (TControl* c : controls_)
        c->ChangeScale(M, D);
}

std::vector<TControl*> TWinControl::TabOrderList() const {
    std::vector<TControl*> list;
    for (TControl* c : controls_)
        if (dynamic_cast<TWinControl*>(c)) list.push_back(c);
    // The stable sort leaves children with equal TabOrder in the order they were inserted.
    std::stable_sort(list.begin(), list.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder < b->TabOrder; });
    return list;
}

void TWinControl::AppendFocusChain(std::vector<QWidget*>& chain) const {
    for (TControl* c : TabOrderList()) {
        QWidget* w = c->Widget();
        if (!w) continue;
        // A control whose widget takes no focus is searched for inner widgets if it has no child
        // controls; otherwise the recursion below reaches them, and searching here would list them
        // twice.
        if (w->focusPolicy() & Qt::TabFocus) {
            chain.push_back(w);
        } else if (static_cast<TWinControl*>(c)->Controls().empty()) {
            // A control made of several widgets (the media player's buttons): in their order.
            for (QWidget* part : w->findChildren<QWidget*>())
                if (part->focusPolicy() & Qt::TabFocus) chain.push_back(part);
        }
        static_cast<TWinControl*>(c)->AppendFocusChain(chain);
    }
}

void TWinControl::ApplyTabOrder() {
    std::vector<QWidget*> chain;
    AppendFocusChain(chain);
    // Links neighbours in order: a, b, c gives (a, b), then (b, c). Later changes of TabOrder need
    // another call.
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TWinControl::CreateParams(TCreateParams& Params) {
    Params.Style = 0x50000000;
}

// Makes the window once. The flag is set after CreateWnd returns, so if that throws, a later call
// tries again.
void TWinControl::HandleNeeded() {
    if (handleAllocated_) return;
    TCreateParams params;
    CreateParams(params);
    windowStyle_ = params.Style;
    CreateWnd(params);
    handleAllocated_ = true;
    ++windowCreations_;
}

// Computes and applies the style afresh; before the first creation there is nothing to redo.
void TWinControl::RecreateWnd() {
    if (!handleAllocated_) return;
    handleAllocated_ = false;
    HandleNeeded();
}

void TWinControl::SetParent(TWinControl* AParent) {
    TControl::SetParent(AParent);
    // During loading the creation waits for Loaded, so that CreateParams sees the properties as
    // loaded.
    if (AParent && !(ComponentState & csLoading)) HandleNeeded();
}

void TWinControl::Loaded() {
    TControl::Loaded();
    if (Parent()) HandleNeeded();
}

// image_ is declared before canvas_, so it exists when the canvas takes its pointer. PaintNow
// later assigns into the same QImage, which keeps that pointer valid.
TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), image_(std::make_unique<QImage>()), canvas_(image_.get()) {
    AttachWidget(QtOwned<GraphicWidget>(this));
}

// Defined here because unique_ptr needs the complete QImage type, which the header just declares.
TGraphicControl::~TGraphicControl() = default;

void TGraphicControl::PaintNow() {
    // At an unchanged size the previous picture stays under the new one. An empty client area
    // still gets one pixel each way, so 0 by 20 becomes 1 by 20.
    if (image_->width() != ClientWidth() || image_->height() != ClientHeight()) {
        *image_ =
            QImage(std::max(1, ClientWidth()), std::max(1, ClientHeight()), QImage::Format_RGB32);
        image_->fill(Qt::white);
    }
    // Undoes font changes an earlier Paint made on the canvas.
    canvas_.Font.Assign(Font());
    ++paintCount_;
    Paint();
}

// A visible widget reaches PaintNow through its paint event. Qt sends none to a hidden one, so the
// image is brought up to date directly.
void TGraphicControl::Repaint() {
    if (Widget() && Widget()->isVisible())
        Widget()->repaint();
    else
        PaintNow();
}
