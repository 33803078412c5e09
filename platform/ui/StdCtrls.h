// Standard controls: buttons, check boxes, labels, edit boxes, group boxes, combo boxes,
// track bars, progress bars, the sample gauge and the timer.
#pragma once

#include "Controls.h"

class QFont;
class QTimer;

class TButton : public TWinControl {
  public:
    explicit TButton(TComponent* AOwner);
    std::string ClassName() const override { return "TButton"; }
    // Presses the button as a user does: runs OnClick when enabled.
    void Click();

  protected:
    void ApplyCaption() override;
};

class TBitBtn : public TButton {
  public:
    explicit TBitBtn(TComponent* AOwner);
    TBitmap Glyph;
    void GlyphChanged();
    std::string ClassName() const override { return "TBitBtn"; }
};

class TCheckBox : public TWinControl {
  public:
    explicit TCheckBox(TComponent* AOwner);
    bool Checked() const { return checked_; }
    // Changes the state; only a real change raises OnClick, as a user's click does.
    void SetChecked(bool v);
    // A user's click: toggles the state and raises OnClick.
    void Click();
    std::string ClassName() const override { return "TCheckBox"; }

  protected:
    void ApplyCaption() override;

  private:
    bool checked_ = false;
};

class TLabel : public TControl {
  public:
    explicit TLabel(TComponent* AOwner);
    void SetAlignment(TAlignment a);
    // Lines break between words to keep within the label's width (a label of fixed size).
    void SetWordWrap(bool wrap);
    // The control the label names: screen readers read the label as its name.
    void SetFocusControl(TWinControl* control);
    // While set, the label takes the size of its caption in its font, keeping its top-left
    // corner (its right edge when right-aligned).
    bool AutoSize = true;
    std::string ClassName() const override { return "TLabel"; }

  protected:
    void ApplyCaption() override;
    void ApplyFont() override;

  private:
    void AdjustSize();
    void FitFont();
    bool Fits(const QFont& font) const;
    TAlignment alignment_ = taLeftJustify;
    bool wordWrap_ = false;
};

class TEdit : public TWinControl {
  public:
    explicit TEdit(TComponent* AOwner);
    const std::string& Text() const { return Caption(); }
    // Sets the text; OnChange only when it really changes.
    void SetText(const std::string& text);
    // Shown greyed while the box is empty: what to type.
    void SetPlaceholder(const std::string& text);
    TNotifyEvent OnChange;
    std::string ClassName() const override { return "TEdit"; }

  protected:
    void ApplyCaption() override;
};

class TGroupBox : public TWinControl {
  public:
    explicit TGroupBox(TComponent* AOwner);
    std::string ClassName() const override { return "TGroupBox"; }

  protected:
    void ApplyCaption() override;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TWinControl {
  public:
    explicit TComboBox(TComponent* AOwner);
    TStrings Items;
    TComboBoxStyle Style = csDropDownList;
    int GetItemIndex() const { return itemIndex_; }
    // From code: raises no OnChange.
    void SetItemIndex(int index);
    // A user's choice of an item: raises OnChange.
    void Select(int index);
    TNotifyEvent OnChange;
    // The list is about to open: its items may be made afresh here, before it shows them.
    TNotifyEvent OnDropDown;
    std::string ClassName() const override { return "TComboBox"; }

  private:
    void SyncItems();
    int itemIndex_ = -1;
};

constexpr unsigned TBS_ENABLESELRANGE = 0x20;
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };

class TTrackBar : public TWinControl {
  public:
    explicit TTrackBar(TComponent* AOwner);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMin(int v);
    void SetMax(int v);
    // Keeps the position inside Min..Max; OnChange only when it really changes.
    void SetPosition(int v);
    int Frequency = 1;
    // The thumb's extent across the groove; it scales with the control.
    int ThumbLength = 20;
    void ChangeScale(int M, int D) override;
    TTickMark TickMarks = tmBottomRight;
    int SelStart() const { return selStart_; }
    int SelEnd() const { return selEnd_; }
    void SetSelStart(int v);
    void SetSelEnd(int v);
    // Whether the window draws the selection range (made with TBS_ENABLESELRANGE).
    bool ShowsSelRange() const { return (WindowStyle() & TBS_ENABLESELRANGE) != 0; }
    TNotifyEvent OnChange;
    std::string ClassName() const override { return "TTrackBar"; }

  protected:
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd(const TCreateParams& Params) override;

  private:
    void Sync();
    int min_ = 0, max_ = 10, position_ = 0, selStart_ = 0, selEnd_ = 0;
};

class TProgressBar : public TWinControl {
  public:
    explicit TProgressBar(TComponent* AOwner);
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    std::string ClassName() const override { return "TProgressBar"; }

  private:
    void Sync();
    int min_ = 0, max_ = 100, position_ = 0;
};

// The sample gauge used as a level meter: a bar from the left in ForeColor over Color.
class TCGauge : public TGraphicControl {
  public:
    explicit TCGauge(TComponent* AOwner);
    int MaxValue() const { return maxValue_; }
    int Progress() const { return progress_; }
    TColor ForeColor() const { return foreColor_; }
    void SetMaxValue(int v);
    void SetProgress(int v);
    void SetForeColor(TColor c);
    bool ShowText = true; // stored only: the gauge draws no text
    std::string ClassName() const override { return "TCGauge"; }

  protected:
    void Paint() override;

  private:
    int maxValue_ = 100, progress_ = 0;
    TColor foreColor_ = clBlack;
};

class TTimer : public TComponent {
  public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    bool Enabled() const { return enabled_; }
    int Interval() const { return interval_; }
    void SetEnabled(bool v);
    void SetInterval(int ms);
    TNotifyEvent OnTimer;
    std::string ClassName() const override { return "TTimer"; }

  private:
    void Update();
    std::unique_ptr<QTimer> timer_;
    bool enabled_ = true;
    int interval_ = 1000;
};

enum TOpenOption { ofReadOnly, ofHideReadOnly, ofPathMustExist, ofFileMustExist, ofEnableSizing };
using TOpenOptions = unsigned;
constexpr TOpenOptions Opt(TOpenOption o) {
    return 1u << o;
}

class TOpenDialog : public TComponent {
  public:
    explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
    std::string Title, Filter, InitialDir, FileName;
    // ofPathMustExist: a name in a folder that does not exist is refused by the dialog itself;
    // ofFileMustExist: so is a file that does not exist; ofEnableSizing: the dialog can be
    // resized; ofHideReadOnly: no read-only box (the dialog never shows one).
    TOpenOptions Options = Opt(ofHideReadOnly) | Opt(ofEnableSizing);
    // Runs the dialog; false when the user cancels. It opens in the folder of the last name
    // accepted in it, or the first time in InitialDir.
    bool Execute();
    std::string ClassName() const override { return "TOpenDialog"; }

  private:
    friend class Desktop; // runs the desktop's own dialog
    bool RunFileDialog();
    std::string lastFolder_;
};
