// Inside the platform only: the step from Qt events into component handlers.
#pragma once

#include "Dispatch.h"
#include "SysUtils.h"

#include "Graphics.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <string>
#include <utility>

// A Qt object made for a Qt owner: the widget, layout or application object it is handed to
// (a parent, AttachWidget, a layout, the event queue) deletes it. The one place the layer makes
// Qt objects with new.
template <class T, class... Args> T* QtOwned(Args&&... args) {
    return new T(std::forward<Args>(args)...); // NOLINT(cppcoreguidelines-owning-memory)
}

// Texts cross between the layers as UTF-8 strings.
// The main form's font at its scale: the text size of boxes and dialogs over it.
QFont WindowFont();

inline QString ToQt(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string FromQt(const QString& s) {
    return s.toStdString();
}

class TFont;
QFont QtFontOf(const TFont& font);
// The colour a TColor is drawn with (system colours resolved).
QColor QtColorOf(TColor color);

class QWidget;
class QAbstractButton;
// Before a widget that holds the keyboard focus is disabled, the focus goes where the user
// works: to the nearest enabled widget that takes the focus among the widget's siblings (its
// row or group), else in the whole window, the earlier in the tab order on a tie; never on
// round the tab order to a far control.
void KeepFocusNear(QWidget* leaving);
// Return and Enter press a focused button, as Space does.
void PressOnEnter(QAbstractButton* button);
// A dialog larger than the work area of the main window's screen is made to fit inside it,
// whatever the scale factor; its widgets share the room left.
void FitInWorkArea(QWidget* dialog);
