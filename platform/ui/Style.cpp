// The shared look: scaled metrics, a scaled combo box arrow, a focus frame that always shows.
#include "Style.h"
#include "QtBridge.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>
#include <QStyleOption>
#include <cmath>
#include <utility>

namespace {
// The metrics that are sizes of things drawn: grown with the window.
bool IsScaledMetric(QStyle::PixelMetric metric) {
    switch (metric) {
    case QStyle::PM_IndicatorWidth:
    case QStyle::PM_IndicatorHeight:
    case QStyle::PM_ExclusiveIndicatorWidth:
    case QStyle::PM_ExclusiveIndicatorHeight:
    case QStyle::PM_CheckBoxLabelSpacing:
    case QStyle::PM_RadioButtonLabelSpacing:
    case QStyle::PM_ButtonIconSize:
    case QStyle::PM_SmallIconSize:
    case QStyle::PM_LargeIconSize:
    case QStyle::PM_MessageBoxIconSize:
    case QStyle::PM_IconViewIconSize:
    case QStyle::PM_ListViewIconSize:
    case QStyle::PM_ToolBarIconSize:
    case QStyle::PM_TabBarIconSize:
    case QStyle::PM_SliderThickness:
    case QStyle::PM_SliderLength:
    case QStyle::PM_SliderControlThickness:
    case QStyle::PM_SliderTickmarkOffset:
    case QStyle::PM_ScrollBarExtent:
    case QStyle::PM_ScrollBarSliderMin:
    case QStyle::PM_ButtonMargin:
    case QStyle::PM_MenuButtonIndicator:
    case QStyle::PM_FocusFrameHMargin:
    case QStyle::PM_FocusFrameVMargin:
    case QStyle::PM_LayoutLeftMargin:
    case QStyle::PM_LayoutTopMargin:
    case QStyle::PM_LayoutRightMargin:
    case QStyle::PM_LayoutBottomMargin:
    case QStyle::PM_LayoutHorizontalSpacing:
    case QStyle::PM_LayoutVerticalSpacing:
    case QStyle::PM_HeaderMargin:
    case QStyle::PM_HeaderMarkSize:
        return true;
    default:
        return false;
    }
}

constexpr int kComboArrowWidth = 18; // the combo box's arrow button at scale 1

ScaleSource& Scales() {
    static ScaleSource scales;
    return scales;
}
} // namespace

int ScaledPixels(int pixels, const QWidget* widget) {
    if (pixels <= 0) return pixels;
    double scale = Scales() ? Scales()(widget) : 1.0;
    return std::max(1, static_cast<int>(std::lround(pixels * scale)));
}

ScaledStyle::ScaledStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int ScaledStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
    int base = QProxyStyle::pixelMetric(metric, option, widget);
    return IsScaledMetric(metric) ? ScaledPixels(base, widget) : base;
}

QRect ScaledStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl part, const QWidget* widget) const {
    QRect r = QProxyStyle::subControlRect(control, option, part, widget);
    if (control != CC_ComboBox || !(part == SC_ComboBoxArrow || part == SC_ComboBoxEditField))
        return r;
    int arrow = ScaledPixels(kComboArrowWidth, widget), right = option->rect.right();
    if (part == SC_ComboBoxArrow) return QRect(right - arrow + 1, r.top(), arrow, r.height());
    r.setRight(std::min(r.right(), right - arrow));
    return r;
}

// The combo box is drawn without its arrow, which is then drawn at the window's scale. Focused
// controls get the focus frame over them.
void ScaledStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
    const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
    if (control == CC_ComboBox && combo) {
        QStyleOptionComboBox plain = *combo;
        plain.subControls &= ~SC_ComboBoxArrow;
        QProxyStyle::drawComplexControl(control, &plain, painter, widget);
        DrawComboArrow(combo, painter, widget);
    } else {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }
    bool framed = control == CC_ComboBox || control == CC_Slider || control == CC_ToolButton;
    if (framed && (option->state & State_HasFocus))
        DrawFocusFrame(option->rect, option, painter, widget);
}

void ScaledStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    if (!(option->state & State_HasFocus)) return;
    if (element == CE_PushButton)
        DrawFocusFrame(subElementRect(SE_PushButtonFocusRect, option, widget), option, painter,
                       widget);
    if (element == CE_CheckBox)
        DrawFocusFrame(subElementRect(SE_CheckBoxFocusRect, option, widget), option, painter,
                       widget);
}

void ScaledStyle::DrawComboArrow(const QStyleOptionComboBox* combo, QPainter* painter,
                                 const QWidget* widget) const {
    QRect box = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
    int width = std::max(3, box.width() * 7 / 18), height = std::max(2, width / 2);
    QPointF centre = QRectF(box).center();
    QPolygonF arrow({QPointF(centre.x() - width / 2.0, centre.y() - height / 2.0),
                     QPointF(centre.x() + width / 2.0, centre.y() - height / 2.0),
                     QPointF(centre.x(), centre.y() + height / 2.0)});
    QColor colour = combo->palette.buttonText().color();
    colour.setAlpha(combo->state & State_Enabled ? 200 : 90);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawPolygon(arrow);
    painter->restore();
}

// A dotted line as wide as the window's scale, just inside the given rectangle.
void ScaledStyle::DrawFocusFrame(const QRect& around, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
    int line = ScaledPixels(1, widget);
    QRectF r = QRectF(around).adjusted(line / 2.0, line / 2.0, -line / 2.0, -line / 2.0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(option->palette.highlight().color().darker(160), line, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(r);
    painter->restore();
}

// The style's own focus rectangle shows only after a Tab; the frame above shows always. Item
// views keep theirs: it marks their current item.
void ScaledStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
    if (element == PE_FrameFocusRect && !qobject_cast<const QAbstractItemView*>(widget)) return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// The window keeps its own light colours with dark text under any desktop theme: its form, charts,
// meters and glyphs are drawn in fixed colours, which a dark palette's light text would leave
// unreadable.
void InstallScaledStyle(ScaleSource scaleOf) {
    Scales() = std::move(scaleOf);
    QApplication::setStyle(QtOwned<ScaledStyle>());
    QPalette light(QColor(239, 239, 239)); // text, lines and disabled shades follow from it
    light.setColor(QPalette::Highlight, QColor(48, 140, 198));
    light.setColor(QPalette::HighlightedText, Qt::white);
    QApplication::setPalette(light);
    // A desktop theme also gives classes of widgets palettes of their own.
    for (const char* widgets :
         {"QAbstractButton", "QToolButton", "QCheckBox", "QRadioButton", "QHeaderView",
          "QAbstractItemView", "QMessageBoxLabel", "QTabBar", "QLabel", "QGroupBox", "QMenu",
          "QMenuBar", "QTextEdit", "QTextControl", "QLineEdit", "QComboBox"})
        QApplication::setPalette(light, widgets);
}
