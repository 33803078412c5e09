// Inside the platform only: the step from Qt events into component handlers.
#pragma once

#include "SysUtils.h"

#include "Graphics.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <functional>
#include <string>

// Runs a handler; an exception it throws is reported by the application and never reaches Qt.
void Dispatch(const std::function<void()>& handler);

inline QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
inline std::string S(const QString& s) {
    return s.toStdString();
}

class TFont;
QFont QtFontOf(const TFont& font);
// The colour a TColor is drawn with (system colours resolved).
QColor QtColorOf(TColor color);
