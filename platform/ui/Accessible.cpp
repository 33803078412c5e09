// What a screen reader learns of the controls: roles and values beyond Qt's own widgets.
#include "Accessible.h"
#include "QtBridge.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace {
// Dynamic properties of a widget drawn by the platform, read by the factory below.
constexpr const char* kRole = "sonmaraRole";
constexpr const char* kValue = "sonmaraValue";
constexpr const char* kMaximum = "sonmaraMaximum";

// A widget with a role of its own and, where it has one, a value from 0 to its maximum.
class RoledWidget : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    RoledWidget(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface && widget()->property(kValue).isValid())
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return widget()->property(kValue); }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return widget()->property(kMaximum); }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* RoleFactory(const QString&, QObject* object) {
    if (!object->isWidgetType()) return nullptr;
    QVariant role = object->property(kRole);
    if (!role.isValid()) return nullptr;
    return QtOwned<RoledWidget>(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}
} // namespace

void InstallAccessibleRoles() {
    QAccessible::installFactory(RoleFactory);
}

void SetAccessibleRole(QWidget* widget, AccessibleRole role) {
    QAccessible::Role qt = role == AccessibleRole::Window  ? QAccessible::Window
                           : role == AccessibleRole::Meter ? QAccessible::ProgressBar
                                                           : QAccessible::Chart;
    widget->setProperty(kRole, int(qt));
}

void SetAccessibleValue(QWidget* widget, int value, int maximum) {
    bool changed = widget->property(kValue) != value;
    widget->setProperty(kValue, value);
    widget->setProperty(kMaximum, maximum);
    if (!changed || !QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(widget, value);
    QAccessible::updateAccessibility(&event);
}
