// Inside the platform only: the look every control shares. The application's style, with its
// indicators, icons, handles, margins and arrows grown by the scale its window was fitted with,
// and a focus frame that always shows which control has the keyboard.
#pragma once

#include <QProxyStyle>
#include <functional>

class QFont;
class QStyleOptionComboBox;
class QWidget;

// The scale the window of a widget was fitted with; the windows' layer answers it.
using ScaleSource = std::function<double(const QWidget*)>;
// Pixels grown by a widget's scale, at least 1 where pixels are.
int ScaledPixels(int pixels, const QWidget* widget);

class ScaledStyle : public QProxyStyle {
  public:
    ScaledStyle();
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;

  private:
    void DrawComboArrow(const QStyleOptionComboBox* combo, QPainter* painter,
                        const QWidget* widget) const;
    void DrawFocusFrame(const QRect& around, const QStyleOption* option, QPainter* painter,
                        const QWidget* widget) const;
};

// Makes ScaledStyle the application's style, growing by the scales that scaleOf tells.
void InstallScaledStyle(ScaleSource scaleOf);
