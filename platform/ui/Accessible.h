// Inside the platform only: roles and values of the widgets the platform draws itself, for
// screen readers.
#pragma once

class QWidget;

enum class AccessibleRole { Window, Meter, Chart };
// Hands Qt the roles below; once, before any window is made.
void InstallAccessibleRoles();
void SetAccessibleRole(QWidget* widget, AccessibleRole role);
// A value from 0 to maximum, told to a screen reader as it changes.
void SetAccessibleValue(QWidget* widget, int value, int maximum);
