// Standard controls over Qt widgets, with the event rules the handlers rely on.
#include "StdCtrls.h"
#include "Accessible.h"
#include "Desktop.h"
#include "QtBridge.h"
#include "Style.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace {
// Sizes the thumb from the track bar's ThumbLength: its extent across the groove, and a little
// over half that along it.
class ThumbStyle : public ScaledStyle {
  public:
    explicit ThumbStyle(TTrackBar* bar) : bar_(bar) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        // ThumbLength grows with the window itself.
        if (metric == PM_SliderThickness || metric == PM_SliderControlThickness)
            return std::max(1, bar_->ThumbLength);
        // At the default ThumbLength of 20 this is 20 * 11 / 20 = 11 pixels; the lower bound of 1
        // keeps a tiny thumb from vanishing.
        if (metric == PM_SliderLength) return std::max(1, bar_->ThumbLength * 11 / 20);
        return ScaledStyle::pixelMetric(metric, option, widget);
    }

  private:
    TTrackBar* bar_;
};

class TrackWidget : public QSlider {
  public:
    explicit TrackWidget(TTrackBar* bar) : QSlider(Qt::Horizontal), bar_(bar) {
        // QWidget::setStyle takes no ownership of a style, so the slider is made its parent and
        // deletes it with itself.
        auto* style = QtOwned<ThumbStyle>(bar);
        style->setParent(this);
        setStyle(style);
    }

  protected:
    void paintEvent(QPaintEvent* e) override {
        QSlider::paintEvent(e);
        // An empty or reversed selection draws no band, so the two ends can be set one after the
        // other in either order.
        if (!bar_->ShowsSelRange() || bar_->SelEnd() <= bar_->SelStart()) return;
        QPainter p(this);
        // Minimum and maximum may be equal, and the span is a divisor below, hence at least 1.
        int span = std::max(1, maximum() - minimum());
        // Six pixels stay free at each end. At width 112 this leaves 100, so in a range 0..10 a
        // selection 2..5 runs from x = 6 + 20 = 26 to 6 + 50 = 56.
        int usable = width() - 12;
        int x0 = 6 + (bar_->SelStart() - minimum()) * usable / span;
        int x1 = 6 + (bar_->SelEnd() - minimum()) * usable / span;
        // The selected range: a band between the groove and the ticks.
        p.fillRect(x0, height() / 2 + 3, std::max(1, x1 - x0), 3, QColor(0, 0, 128));
    }

  private:
    TTrackBar* bar_;
};
// The file dialog with the checks its options ask for, made before it accepts a name.
class CheckedFileDialog : public QFileDialog {
  public:
    CheckedFileDialog(const QString& title, const QString& folder, TOpenOptions options)
        : QFileDialog(nullptr, title, folder), options_(options) {}

    // In a file list where nothing is selected yet, Down selects the first entry and Up the
    // last, as they stand in the list: never an entry the list made current unseen (as it took
    // the focus, before it was sorted). Called once the dialog has made its widgets.
    void SelectFromTheEndsFirst() {
        // The dialog's two views of the folder; its name completer's list keeps its own keys.
        for (const char* name : {"listView", "treeView"})
            if (auto* view = findChild<QAbstractItemView*>(name)) view->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (!view || event->type() != QEvent::KeyPress || !view->selectionModel())
            return QFileDialog::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        bool down = key->key() == Qt::Key_Down, up = key->key() == Qt::Key_Up;
        // Rows are counted under the view's root index, which is the folder on show, rather than
        // from the top of the model.
        int rows = view->model()->rowCount(view->rootIndex());
        if (!(down || up) || key->modifiers() != Qt::NoModifier || rows == 0 ||
            view->selectionModel()->hasSelection())
            return QFileDialog::eventFilter(watched, event);
        QModelIndex end = view->model()->index(down ? 0 : rows - 1, 0, view->rootIndex());
        // Current entry and selection move together, so the next arrow key finds a selection and
        // is left to the view's own handling.
        view->selectionModel()->setCurrentIndex(end, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        // The key is used up here; passed on, it would move the view one entry further.
        return true;
    }

  public:
    // A refused name returns without reaching QFileDialog::accept, so the dialog stays open for
    // another try. The folder is tested before the file: with both options set, a name in a
    // missing folder gets the message about the folder.
    void accept() override {
        QStringList files = selectedFiles();
        if (files.isEmpty()) return QFileDialog::accept();
        QFileInfo info(files.first());
        if (info.isDir()) return QFileDialog::accept(); // the dialog enters the folder
        QString refusal;
        if ((options_ & Opt(ofPathMustExist)) && !QFileInfo(info.absolutePath()).isDir())
            refusal = QStringLiteral("The folder %1 does not exist.").arg(info.absolutePath());
        else if ((options_ & Opt(ofFileMustExist)) && !info.exists())
            refusal = QStringLiteral("The file %1 does not exist.").arg(info.fileName());
        if (refusal.isEmpty()) return QFileDialog::accept();
        QMessageBox::warning(this, windowTitle(), refusal + QStringLiteral("\nCheck the name."));
    }

  private:
    TOpenOptions options_;
};
} // namespace

TButton::TButton(TComponent* AOwner) : TWinControl(AOwner) {
    auto* button = QtOwned<QPushButton>();
    AttachWidget(button);
    PressOnEnter(button);
    // A user's press arrives here through Qt's signal and reaches OnClick inside Dispatch, whereas
    // Click() calls the handler directly.
    QObject::connect(button, &QPushButton::clicked,
                     [this] { Dispatch([this] { OnClick(this); }); });
}

// A hidden button ignores the call just as a disabled one does. The Qt button takes no part, so
// its clicked signal is not sent.
void TButton::Click() {
    if (Enabled() && Visible()) OnClick(this);
}

void TButton::ApplyCaption() {
    if (auto* b = static_cast<QPushButton*>(Widget())) b->setText(ToQt(Caption()));
}

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner) {}

// The icon is a copy made from the bitmap as it stands now; later drawing on Glyph shows after
// another call.
void TBitBtn::GlyphChanged() {
    if (auto* b = static_cast<QPushButton*>(Widget()))
        b->setIcon(QIcon(QPixmap::fromImage(Glyph.Image())));
}

TCheckBox::TCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
    auto* box = QtOwned<QCheckBox>();
    AttachWidget(box);
    // Qt sends clicked for a user's action but not for setChecked. The state is stored before
    // OnClick runs, so a handler reading Checked() gets the new value.
    QObject::connect(box, &QCheckBox::clicked, [this](bool state) {
        checked_ = state;
        Dispatch([this] { OnClick(this); });
    });
}

void TCheckBox::SetChecked(bool v) {
    if (checked_ == v) return;
    // Storing the value before OnClick also ends recursion: a handler that sets the same state
    // again returns at the test above.
    checked_ = v;
    if (auto* box = static_cast<QCheckBox*>(Widget())) {
        QSignalBlocker block(box);
        box->setChecked(v);
    }
    OnClick(this);
}

void TCheckBox::Click() {
    SetChecked(!checked_);
}

void TCheckBox::ApplyCaption() {
    if (auto* b = static_cast<QCheckBox*>(Widget())) b->setText(ToQt(Caption()));
}

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) {
    AttachWidget(QtOwned<QLabel>());
}

void TLabel::SetAlignment(TAlignment a) {
    // Indexed by the value of the TAlignment, so the order of these entries must follow the order
    // of that enum.
    static const Qt::Alignment map[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter};
    alignment_ = a;
    if (auto* l = static_cast<QLabel*>(Widget())) l->setAlignment(map[a] | Qt::AlignTop);
}

void TLabel::SetWordWrap(bool wrap) {
    wordWrap_ = wrap;
    if (auto* l = static_cast<QLabel*>(Widget())) l->setWordWrap(wrap);
    // Wrapping changes how the caption is measured, by its height rather than its width, so the
    // font has to be chosen again.
    FitFont();
}

void TLabel::SetFocusControl(TWinControl* control) {
    if (auto* l = static_cast<QLabel*>(Widget()))
        l->setBuddy(control ? control->Widget() : nullptr);
}

void TLabel::ApplyCaption() {
    if (auto* l = static_cast<QLabel*>(Widget())) l->setText(ToQt(Caption()));
    // AdjustSize acts on a label with AutoSize and FitFont on one without, so calling both covers
    // either kind.
    AdjustSize();
    FitFont();
}

void TLabel::ApplyFont() {
    AdjustSize();
    FitFont();
}

// A label of fixed size takes its font a little smaller where the caption would not fit it
// (the sizes of the form are whole pixels, its fonts whole pixels too: both round).
void TLabel::FitFont() {
    if (AutoSize || !Widget()) return;
    QFont font = QtFontOf(*Font());
    // The search starts from the component's own font each time, so a shorter caption regains its
    // full size. A nominal 15 gives a least size of 15 * 4 / 5 = 12: 15, 14, 13 and 12 are tried,
    // and 12 is kept even if it does not fit.
    int nominal = font.pixelSize(), least = std::max(1, nominal * 4 / 5);
    for (int size = nominal; size >= least; --size) {
        font.setPixelSize(size);
        if (Fits(font)) break;
    }
    Widget()->setFont(font);
}

bool TLabel::Fits(const QFont& font) const {
    QFontMetrics metrics(font);
    QString text = ToQt(Caption());
    // The rectangle is the label's width and practically unlimited in height, so the text wraps
    // freely and its resulting height can be compared with the label's.
    if (wordWrap_)
        return metrics.boundingRect(QRect(0, 0, Width(), 1 << 20), Qt::TextWordWrap, text)
                   .height() <= Height();
    return metrics.horizontalAdvance(text) <= Width() && metrics.height() <= Height();
}

void TLabel::AdjustSize() {
    if (!AutoSize || !Widget()) return;
    QFontMetrics metrics(Widget()->font());
    int width = metrics.horizontalAdvance(ToQt(Caption())), height = metrics.height();
    // A right-aligned label at left 100 and 50 wide ends at 150; if its new caption needs 30, left
    // becomes 120 and the right edge stays.
    int left = alignment_ == taRightJustify ? Left() + Width() - width : Left();
    SetBounds(left, Top(), width, height);
}

namespace {
// A text box keeps the keys it edits with: a window's key on one of them (Delete, say) waits
// while the box has the focus.
class TextBox : public QLineEdit {
  protected:
    bool event(QEvent* e) override {
        // Qt asks the focused widget with this event before it looks for a matching shortcut.
        // Accepting it makes the key arrive as an ordinary key press in the box.
        if (e->type() == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(e);
            // The keypad flag is ignored, so Delete or Home on the keypad counts too; with Ctrl,
            // Shift or Alt held the decision is left to QLineEdit.
            bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
            if (plain && (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace ||
                          key->key() == Qt::Key_Home || key->key() == Qt::Key_End)) {
                key->accept();
                return true;
            }
        }
        return QLineEdit::event(e);
    }
};
} // namespace

TEdit::TEdit(TComponent* AOwner) : TWinControl(AOwner) {
    auto* edit = QtOwned<TextBox>();
    // A file dropped onto a box goes to its window, as a drop anywhere else does.
    edit->setAcceptDrops(false);
    AttachWidget(edit);
    // Qt sends textEdited for the user's edits and not for setText, so text written by
    // ApplyCaption does not come back through here.
    QObject::connect(edit, &QLineEdit::textEdited, [this](const QString& text) {
        Dispatch([this, text] { TEdit::SetText(FromQt(text)); });
    });
}

void TEdit::SetText(const std::string& text) {
    if (text == Caption()) return;
    SetCaption(text);
    OnChange(this);
}

void TEdit::SetPlaceholder(const std::string& text) {
    if (auto* box = static_cast<QLineEdit*>(Widget())) box->setPlaceholderText(ToQt(text));
}

void TEdit::ApplyCaption() {
    auto* e = static_cast<QLineEdit*>(Widget());
    // After typing, the box already holds the caption. Writing it again would move the cursor to
    // the end and drop the undo history in the middle of an edit.
    if (e && FromQt(e->text()) != Caption()) {
        QSignalBlocker block(e);
        e->setText(ToQt(Caption()));
    }
}

TGroupBox::TGroupBox(TComponent* AOwner) : TWinControl(AOwner) {
    AttachWidget(QtOwned<QGroupBox>());
}

void TGroupBox::ApplyCaption() {
    if (auto* g = static_cast<QGroupBox*>(Widget())) g->setTitle(ToQt(Caption()));
}

namespace {
// A drop-down that tells its component before its list opens, by mouse or by key alike.
class ComboWidget : public QComboBox {
  public:
    explicit ComboWidget(TComboBox* box) : box_(box) {}
    void showPopup() override {
        // The handler runs before the base class opens the list, so items it changes go through
        // SyncItems into the Qt box in time to be shown.
        Dispatch([this] { box_->OnDropDown(box_); });
        QComboBox::showPopup();
    }

  private:
    TComboBox* box_;
};
} // namespace

TComboBox::TComboBox(TComponent* AOwner) : TWinControl(AOwner) {
    auto* combo = QtOwned<ComboWidget>(this);
    AttachWidget(combo);
    Items.OnChange = [this] { SyncItems(); };
    // Qt sends activated for a user's choice, even of the item already chosen, and not for
    // setCurrentIndex; OnChange can therefore come without a new index.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated),
                     [this](int index) { Dispatch([this, index] { Select(index); }); });
}

void TComboBox::SyncItems() {
    auto* combo = static_cast<QComboBox*>(Widget());
    if (!combo) return;
    // Clearing the box and adding the first item both move Qt's current index. Signals are held
    // back meanwhile, and the index is restored from itemIndex_ at the end.
    QSignalBlocker block(combo);
    combo->clear();
    for (int i = 0; i < Items.Count(); ++i)
        combo->addItem(ToQt(Items[i]));
    combo->setCurrentIndex(itemIndex_);
}

void TComboBox::SetItemIndex(int index) {
    // An index outside the list means no choice: with three items, both 3 and -5 become -1, which
    // leaves the box without a current item.
    itemIndex_ = (index >= 0 && index < Items.Count()) ? index : -1;
    if (auto* combo = static_cast<QComboBox*>(Widget())) {
        QSignalBlocker block(combo);
        combo->setCurrentIndex(itemIndex_);
    }
}

void TComboBox::Select(int index) {
    SetItemIndex(index);
    OnChange(this);
}

TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
    auto* slider = QtOwned<TrackWidget>(this);
    slider->setTickPosition(QSlider::TicksBelow);
    AttachWidget(slider);
    // Sync blocks the slider's signals, so what arrives here is movement made on the slider
    // itself, by mouse, wheel or key.
    QObject::connect(slider, &QSlider::valueChanged,
                     [this](int v) { Dispatch([this, v] { SetPosition(v); }); });
    Sync();
}

void TTrackBar::Sync() {
    auto* slider = static_cast<QSlider*>(Widget());
    if (!slider) return;
    // A new range can make Qt clamp the old value and send valueChanged, which would overwrite
    // position_ before it is applied. The range goes first because setValue clamps to the range in
    // force.
    QSignalBlocker block(slider);
    slider->setRange(min_, max_);
    slider->setValue(position_);
    slider->setTickInterval(Frequency);
    slider->update();
}

void TTrackBar::SetMin(int v) {
    min_ = v;
    // A minimum above the maximum takes the maximum along: on 0..10 with position 5, SetMin(20)
    // gives 20..20, and SetPosition then moves the position to 20 and raises OnChange.
    if (max_ < min_) max_ = min_;
    Sync();
    SetPosition(position_);
}

void TTrackBar::SetMax(int v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    // Needed although SetPosition syncs as well: that method returns early when the position is
    // still in range, and the slider would keep its old maximum.
    Sync();
    SetPosition(position_);
}

void TTrackBar::SetPosition(int v) {
    // std::clamp requires min_ <= max_, which SetMin and SetMax both keep.
    v = std::clamp(v, min_, max_);
    if (v == position_) return;
    position_ = v;
    Sync();
    OnChange(this);
}

void TTrackBar::ChangeScale(int M, int D) {
    TWinControl::ChangeScale(M, D);
    // With M = 3 and D = 2 the default 20 becomes 30. ThumbStyle reads the field whenever it is
    // asked for a metric, so a repaint is enough to show it.
    ThumbLength = MulDiv(ThumbLength, M, D);
    if (Widget()) Widget()->update();
}

void TTrackBar::SetSelStart(int v) {
    selStart_ = v;
    Sync();
}

void TTrackBar::SetSelEnd(int v) {
    selEnd_ = v;
    Sync();
}

void TTrackBar::CreateParams(TCreateParams& Params) {
    TWinControl::CreateParams(Params);
    // Added to the style after the base class has run, so its own bits stay; ShowsSelRange later
    // looks for this bit in WindowStyle().
    Params.Style |= TBS_ENABLESELRANGE;
}

void TTrackBar::CreateWnd(const TCreateParams&) {
    // The Qt widget exists since the constructor, so nothing is created here; the repaint lets the
    // selection band appear or go.
    if (Widget()) Widget()->update();
}

TProgressBar::TProgressBar(TComponent* AOwner) : TWinControl(AOwner) {
    auto* bar = QtOwned<QProgressBar>();
    bar->setTextVisible(false);
    AttachWidget(bar);
    Sync();
}

void TProgressBar::Sync() {
    auto* bar = static_cast<QProgressBar*>(Widget());
    if (!bar) return;
    // A range of no length is an empty bar (a range 0..0 would show the busy indicator).
    if (max_ <= min_) {
        bar->setRange(0, 1);
        bar->setValue(0);
        return;
    }
    bar->setRange(min_, max_);
    // Clamped for display alone, while position_ keeps what was set: 150 in 0..100 shows a full
    // bar, and after SetMax(200) it shows as 150.
    bar->setValue(std::clamp(position_, min_, max_));
}

void TProgressBar::SetMin(int v) {
    min_ = v;
    Sync();
}
void TProgressBar::SetMax(int v) {
    max_ = v;
    Sync();
}
void TProgressBar::SetPosition(int v) {
    position_ = v;
    Sync();
}

TCGauge::TCGauge(TComponent* AOwner) : TGraphicControl(AOwner) {
    // The gauge paints itself, so its role and value are reported separately; both setters repeat
    // the report when a number changes.
    SetAccessibleRole(Widget(), AccessibleRole::Meter);
    SetAccessibleValue(Widget(), progress_, maxValue_);
}

void TCGauge::SetMaxValue(int v) {
    if (v == maxValue_) return;
    maxValue_ = v;
    SetAccessibleValue(Widget(), progress_, maxValue_);
    Repaint();
}

void TCGauge::SetProgress(int v) {
    if (v == progress_) return;
    progress_ = v;
    SetAccessibleValue(Widget(), progress_, maxValue_);
    Repaint();
}

void TCGauge::SetForeColor(TColor c) {
    if (c == foreColor_) return;
    foreColor_ = c;
    Repaint();
}

void TCGauge::Paint() {
    TCanvas* c = Canvas();
    int w = ClientWidth(), h = ClientHeight();
    // The product is made in 64 bits so that large values do not overflow. Progress 50 of 100 at
    // width 200 fills 100 pixels; a maximum of zero or less fills none and avoids the division.
    int fill = maxValue_ > 0
                   ? static_cast<int>(int64_t(std::clamp(progress_, 0, maxValue_)) * w / maxValue_)
                   : 0;
    c->Brush.SetStyle(bsSolid);
    c->Brush.SetColor(Color());
    // The two fills meet at the same x without overlapping, and the outline comes last, with a
    // clear brush, so that neither covers it.
    c->FillRect({fill, 0, w, h});
    c->Brush.SetColor(foreColor_);
    c->FillRect({0, 0, fill, h});
    c->Pen.SetMode(pmCopy);
    c->Pen.SetColor(clBlack);
    c->Brush.SetStyle(bsClear);
    c->Rectangle(0, 0, w, h);
}

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), timer_(std::make_unique<QTimer>()) {
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_.get(), &QTimer::timeout,
                     [this] { Dispatch([this] { OnTimer(this); }); });
    // The defaults are enabled and 1000 ms, so a new timer is already running when the constructor
    // returns.
    Update();
}

// Defined here because the header merely declares QTimer, and unique_ptr needs the complete type
// to delete it.
TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool v) {
    if (enabled_ == v) return;
    enabled_ = v;
    Update();
}

void TTimer::SetInterval(int ms) {
    if (interval_ == ms) return;
    interval_ = ms;
    Update();
}

void TTimer::Update() {
    // Any real change of state or interval starts a full new period. An interval of 0 means
    // stopped, whereas a QTimer started with 0 would fire on every turn of the event loop.
    timer_->stop();
    if (enabled_ && interval_ > 0) timer_->start(interval_);
}

bool TOpenDialog::Execute() {
    // The request passes through the current desktop; the ChooseFile below hands it back to
    // RunFileDialog.
    return CurrentDesktop().ChooseFile(*this);
}

bool Desktop::ChooseFile(TOpenDialog& dialog) {
    return dialog.RunFileDialog();
}

bool TOpenDialog::RunFileDialog() {
    // The folder of the last name accepted in this dialog comes first, as with a desktop's own
    // file dialogs; the first time, the initial folder.
    std::string folder = !lastFolder_.empty() ? lastFolder_ : InitialDir.empty() ? "." : InitialDir;
    CheckedFileDialog dialog(ToQt(Title), ToQt(folder), Options);
    // Must come before SelectFromTheEndsFirst: the list views it searches for exist in Qt's own
    // dialog, not in a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.SelectFromTheEndsFirst();
    dialog.setFont(WindowFont());
    dialog.setSizeGripEnabled(Options & Opt(ofEnableSizing));
    if (!(Options & Opt(ofEnableSizing))) dialog.setFixedSize(dialog.sizeHint());
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QString filter = ToQt(Filter);
    qsizetype bar = filter.indexOf('|');
    // "Sounds|*.wav" becomes "Sounds (*.wav)", the form Qt expects. The first bar splits the text;
    // without a bar, or with one at the very start, it is passed on unchanged.
    if (bar > 0) filter = filter.left(bar) + " (" + filter.mid(bar + 1) + ")";
    dialog.setNameFilter(filter);
    // "*.wav" lists Take.WAV too, as file names from other systems often are upper case.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setObjectName("OpenDialog");
    FitInWorkArea(&dialog);
    // On cancel FileName and lastFolder_ keep their earlier values.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    FileName = FromQt(dialog.selectedFiles().first());
    lastFolder_ = FromQt(QFileInfo(ToQt(FileName)).absolutePath());
    return true;
}
