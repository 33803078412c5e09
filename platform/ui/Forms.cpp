// Forms, the application object, the screen and the message boxes over Qt.
#include "Forms.h"
#include "Accessible.h"
#include "Desktop.h"
#include "EndSignals.h"
#include "Installed.h"
#include "QtBridge.h"
#include "Style.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <cstdlib>
#include <memory>

namespace {
// Room for a desktop's panel above or below the window, where the display cannot tell it.
constexpr int kWaylandPanelRoom = 48;
Desktop realDesktop;
Installed<Desktop> desktop(&realDesktop);

class FormWidget : public QWidget {
  public:
    explicit FormWidget(TForm* form) : form_(form) {
        SetAccessibleRole(this, AccessibleRole::Window);
        setAcceptDrops(true);
    }
    bool closingByForm = false;
    TForm* Form() const { return form_; }

  protected:
    void closeEvent(QCloseEvent* e) override {
        if (closingByForm) return e->accept();
        bool closed = false;
        Dispatch([&] { closed = form_->HandleCloseRequest(); });
        if (closed)
            e->accept();
        else
            e->ignore();
    }

    // A drop anywhere on the window, of anything that names files; nothing while the form
    // takes no input. The form hears of it after the drop, as a box it shows would otherwise
    // hold the dragging program.
    // The addresses are read as the drag enters and moves too: a source that lets go of its
    // data as the button is released still had them named.
    void dragEnterEvent(QDragEnterEvent* e) override {
        dragged_.clear();
        if (!TakesDrop(e->mimeData())) return;
        dragged_ = e->mimeData()->urls();
        e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override {
        if (!TakesDrop(e->mimeData())) return;
        if (dragged_.isEmpty()) dragged_ = e->mimeData()->urls();
        e->acceptProposedAction();
    }
    void dropEvent(QDropEvent* e) override {
        if (!TakesDrop(e->mimeData())) return;
        QList<QUrl> urls = e->mimeData()->urls();
        if (urls.isEmpty()) urls = dragged_;
        dragged_.clear();
        std::vector<TForm::DroppedItem> items;
        for (const QUrl& url : urls)
            items.push_back(url.isLocalFile() ? TForm::DroppedItem{FromQt(url.toLocalFile()), true}
                                              : TForm::DroppedItem{FromQt(url.toString()), false});
        e->acceptProposedAction();
        QMetaObject::invokeMethod(
            this,
            [this, items] {
                if (form_->OnDropFiles && !form_->InputBlocked())
                    Dispatch([&] { form_->OnDropFiles(items); });
            },
            Qt::QueuedConnection);
    }

  private:
    bool TakesDrop(const QMimeData* mime) const {
        return form_->OnDropFiles && !form_->InputBlocked() && mime && mime->hasUrls();
    }
    TForm* form_;
    QList<QUrl> dragged_; // as the drag named them before the drop
};

// Swallows user input to a form's children while its input is blocked.
class InputBlocker : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !Application || !Application->MainForm()) return false;
        TForm* form = Application->MainForm();
        if (!form->InputBlocked() || w->window() != form->Widget()) return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }
};

// A window manager frames a window once it is mapped; until then its outer size is unknown.
void WaitForFrame(QWidget* w) {
    QElapsedTimer waited;
    waited.start();
    while (w->windowHandle() && !w->windowHandle()->isExposed() && waited.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Made by InitPlatform, ended only by ShutdownPlatform: never by a static destructor, which
// would run after the widgets' libraries are gone.
QApplication* qtApp = nullptr;
int storedArgc = 1;
char storedArg0[] = "Sonmara";
char* storedArgv[] = {storedArg0, nullptr};
} // namespace

Desktop& CurrentDesktop() {
    return desktop.Get();
}

void UseDesktop(Desktop* other) {
    desktop.Use(other);
}

int Desktop::ScreenWidth() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 1024;
}

TRect Desktop::AvailableArea() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // A Wayland compositor tells a client neither its panels nor where it will place the
    // window, and places a window that fits beside its panels whole: room is left for a panel.
    if (QGuiApplication::platformName().startsWith("wayland")) r.adjust(0, kWaylandPanelRoom, 0, 0);
    return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
}

namespace {
// A handler's exception is the application's box.
class ApplicationFailures final : public HandlerFailures {
  public:
    void Report(const std::exception& e) override {
        if (Application) Application->ShowException(e);
    }
};
ApplicationFailures applicationFailures;
} // namespace

bool DisplayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && std::string(platform).rfind("offscreen", 0) == 0) return true;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

namespace {
// The scale the window of a widget was fitted with: its form's, or for a box or dialog of its
// own the main form's; 1 before any fitting.
double ScaleOf(const QWidget* widget) {
    const auto* window = widget ? dynamic_cast<const FormWidget*>(widget->window()) : nullptr;
    if (window) return window->Form()->Scale();
    TForm* main = Application ? Application->MainForm() : nullptr;
    return main ? main->Scale() : 1.0;
}
} // namespace

QFont WindowFont() {
    TForm* main = Application ? Application->MainForm() : nullptr;
    return main ? QtFontOf(*main->Font()) : QApplication::font();
}

void InitPlatform(int& argc, char** argv) {
    if (QApplication::instance()) return;
    qtApp = QtOwned<QApplication>(argc, argv);
    InstallScaledStyle(ScaleOf);
    InstallAccessibleRoles();
    qtApp->setQuitOnLastWindowClosed(false);
    static InputBlocker blocker;
    qtApp->installEventFilter(&blocker);
}

void ShutdownPlatform() {
    delete qtApp; // NOLINT(cppcoreguidelines-owning-memory): made by InitPlatform, ended here
    qtApp = nullptr;
}

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    auto* widget = QtOwned<FormWidget>(this);
    widget->setAttribute(Qt::WA_DeleteOnClose, false);
    AttachWidget(widget);
    ApplyColor();
}

TForm::~TForm() {
    // From here on the form is no longer whole: nothing may reach it as the main form.
    if (Application && Application->MainForm() == this) Application->ForgetMainForm();
    // Children go first, while the form's widget still stands.
    while (!Components().empty())
        delete Components().back();
}

void TForm::SetClientWidth(int v) {
    clientWidth_ = v;
    TControl::SetBounds(Left(), Top(), v, clientHeight_);
}

void TForm::SetClientHeight(int v) {
    clientHeight_ = v;
    TControl::SetBounds(Left(), Top(), clientWidth_, v);
}

int TForm::OuterWidth() const {
    QWidget* w = Widget();
    if (w && w->isVisible()) return std::max(w->frameGeometry().width(), clientWidth_);
    return clientWidth_;
}

int TForm::OuterHeight() const {
    QWidget* w = Widget();
    if (w && w->isVisible()) return std::max(w->frameGeometry().height(), clientHeight_);
    return clientHeight_;
}

void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    clientWidth_ = AWidth;
    clientHeight_ = AHeight;
    TControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    if (Widget()) {
        Widget()->resize(AWidth, AHeight);
        Widget()->move(ALeft, ATop);
    }
}

void TForm::ChangeScale(int M, int D) {
    scale_ = scale_ * M / std::max(1, D);
    Font()->Height = MulDiv(Font()->Height, M, D);
    FontChanged();
    SetBounds(Left(), Top(), MulDiv(clientWidth_, M, D), MulDiv(clientHeight_, M, D));
    for (TControl* c : Controls())
        c->ChangeScale(M, D);
}

void TForm::Show() {
    QWidget* w = Widget();
    ApplyTabOrder();
    w->show();
    WaitForFrame(w);
    QSize mapped = w->size();
    OnShow(this);
    w->move(Left(), Top());
    w->resize(clientWidth_, clientHeight_);
    // A Wayland compositor places a window when it maps it, by the size it has then: mapped
    // again at its final size, it is placed whole beside the compositor's panels.
    if (QGuiApplication::platformName().startsWith("wayland") && w->size() != mapped) {
        w->hide();
        w->show();
    }
}

void TForm::Close() {
    if (HandleCloseRequest()) {
        auto* w = static_cast<FormWidget*>(Widget());
        w->closingByForm = true;
        w->close();
        w->closingByForm = false;
    }
}

bool TForm::HandleCloseRequest() {
    if (inputBlocked_) return false;
    TCloseAction action = caHide;
    OnClose(this, action);
    if (action == caNone) return false;
    if (Application && Application->MainForm() == this) Application->Terminate();
    return true;
}

void TForm::AddShortCut(const std::string& keys, std::function<void()> action) {
    auto* shortcut =
        QtOwned<QShortcut>(QKeySequence(ToQt(keys), QKeySequence::PortableText), Widget());
    shortcut->setContext(Qt::WindowShortcut);
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, [this, action = std::move(action)] {
        if (!InputBlocked()) Dispatch(action);
    });
}

void TForm::SetInputBlocked(bool blocked) {
    inputBlocked_ = blocked;
}

void TForm::ApplyCaption() {
    if (Widget()) Widget()->setWindowTitle(ToQt(Caption()));
}

void TForm::ApplyColor() {
    if (!Widget()) return;
    QPalette pal = Widget()->palette();
    pal.setColor(QPalette::Window, QtColorOf(Color()));
    Widget()->setPalette(pal);
    Widget()->setAutoFillBackground(true);
}

TApplication* Application = nullptr;
static TScreen screenObject;
TScreen* Screen = &screenObject;

TApplication::TApplication() : TComponent(nullptr) {
    Application = this;
    UseHandlerFailures(&applicationFailures);
}

TApplication::~TApplication() {
    while (!Components().empty())
        delete Components().back();
    if (Application == this) Application = nullptr;
    UseHandlerFailures(nullptr);
}

void TApplication::Initialize() {
    InitPlatform(storedArgc, storedArgv);
}

void TApplication::FinishAtAbruptEnd(std::function<void()> finish) {
    FinishAtAbruptExit(std::move(finish));
}

void TApplication::Run() {
    if (!mainForm_) return;
    if (!mainForm_->Widget()->isVisible()) mainForm_->Show();
    CloseOnEndSignals([this] {
        if (!mainForm_ || !mainForm_->Widget()->isVisible()) return true;
        mainForm_->Close();
        return !mainForm_->Widget()->isVisible();
    });
    QApplication::exec();
    EndSignalsEndAtOnce();
}

namespace {
QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The box's icon at the box's scale: the style's own pictures stop at their largest size.
void ScaleIcon(QMessageBox& box) {
    QPixmap icon = box.iconPixmap();
    int wanted = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    if (!icon.isNull() && icon.height() < wanted)
        box.setIconPixmap(
            icon.scaled(wanted, wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

void FitInWorkArea(QWidget* dialog) {
    TForm* main = Application ? Application->MainForm() : nullptr;
    QScreen* screen = main && main->Widget()->screen() ? main->Widget()->screen()
                                                       : QGuiApplication::primaryScreen();
    if (!screen) return;
    // Room for a window manager's frame and title bar around it.
    QRect area = screen->availableGeometry().adjusted(0, 0, -16, -48);
    QSize wanted = dialog->size().expandedTo(dialog->sizeHint());
    if (area.width() >= wanted.width() && area.height() >= wanted.height()) return;
    if (dialog->layout()) dialog->layout()->setSizeConstraint(QLayout::SetNoConstraint);
    dialog->setMinimumSize(0, 0);
    dialog->resize(wanted.boundedTo(area.size()));
    dialog->move(area.topLeft());
}

namespace {
// A short text stays on one line: the box's own wrapping width does not grow with the scale.
void KeepShortTextWhole(QMessageBox& box) {
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    if (!label || label->text().contains('\n')) return;
    int width = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 4;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && width < screen->availableGeometry().width() * 3 / 5)
        label->setMinimumWidth(width);
}

// Wide enough that a window manager's title bar shows the whole caption: its text in a bold
// title font, and room for the bar's icon and buttons.
void HoldCaption(QMessageBox& box) {
    QFont title = QApplication::font();
    title.setBold(true);
    int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) * 5 / 4 + 140;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(QtOwned<QSpacerItem>(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

int TApplication::MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) {
    return CurrentDesktop().MessageBox({Text, Caption, Flags});
}

int Desktop::MessageBox(const MessageBoxCall& call) {
    // Over the main window when it is on the screen: the window manager keeps it there.
    TForm* main = Application ? Application->MainForm() : nullptr;
    QWidget* over = main && main->Widget()->isVisible() ? main->Widget() : nullptr;
    QMessageBox box(over);
    box.setFont(WindowFont());
    box.setWindowTitle(ToQt(call.Caption));
    box.setText(ToQt(call.Text));
    box.setIcon(IconOf(call.Flags));
    ScaleIcon(box);
    bool yesNo = (call.Flags & 0xF) == MB_YESNO;
    box.setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    HoldCaption(box);
    KeepShortTextWhole(box);
    int answer = box.exec();
    if (!yesNo) return IDOK;
    return answer == QMessageBox::Yes ? IDYES : IDNO;
}

void TApplication::HandleMessage() {
    QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TApplication::ProcessMessages() {
    QApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::ShowException(const std::exception& e) {
    MessageBox(e.what(), Title.empty() ? "Error" : Title, MB_OK | MB_ICONERROR);
}

void TApplication::SetDesktopIdentity(const std::string& desktopId) {
    QGuiApplication::setDesktopFileName(ToQt(desktopId));
    QIcon icon = QIcon::fromTheme(ToQt(desktopId));
    if (icon.isNull()) {
        QDir icons(QCoreApplication::applicationDirPath() + "/../share/icons/hicolor");
        for (int size : {16, 32, 48, 64, 128, 256})
            icon.addFile(
                icons.filePath(QStringLiteral("%1x%1/apps/").arg(size) + ToQt(desktopId) + ".png"));
    }
    QApplication::setWindowIcon(icon);
}

void TApplication::Terminate() {
    QApplication::quit();
}

int TScreen::Width() const {
    return CurrentDesktop().ScreenWidth();
}

int TScreen::AvailableLeft() const {
    return CurrentDesktop().AvailableArea().Left;
}

int TScreen::AvailableTop() const {
    return CurrentDesktop().AvailableArea().Top;
}

int TScreen::AvailableWidth() const {
    return CurrentDesktop().AvailableArea().Width();
}

int TScreen::AvailableHeight() const {
    return CurrentDesktop().AvailableArea().Height();
}
