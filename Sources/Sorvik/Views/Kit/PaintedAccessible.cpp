#include "Sorvik/Views/Kit/PaintedAccessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <mutex>

namespace sorvik::app {

namespace {

/// Holds what a press does, as a child of the widget it belongs to.
class PressHandler : public QObject {
public:
    static constexpr const char* name = "sorvikAccessiblePress";
    PressHandler(QWidget* widget, std::function<void()> press) : QObject(widget), press_(std::move(press)) {
        setObjectName(QLatin1String(name));
    }
    void press() const {
        if (press_) press_();
    }

private:
    std::function<void()> press_;
};

class PaintedButtonAccessible : public QAccessibleWidget {
public:
    PaintedButtonAccessible(QWidget* widget, const PressHandler* handler)
        : QAccessibleWidget(widget, QAccessible::Button), handler_(handler) {}
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            if (widget()->isEnabled()) handler_->press();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    const PressHandler* handler_;
};

constexpr const char* busyMarker = "sorvikAccessibleBusy";

class BusyIndicatorAccessible : public QAccessibleWidget {
public:
    explicit BusyIndicatorAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ProgressBar) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = widget()->isVisible();
        return state;
    }
};

QAccessibleInterface* paintedButtonFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (widget->property(busyMarker).toBool()) return new BusyIndicatorAccessible(widget);
    // Found by name: the handler has no meta-object of its own to be told apart by.
    if (const QObject* handler =
            widget->findChild<QObject*>(QLatin1String(PressHandler::name), Qt::FindDirectChildrenOnly))
        return new PaintedButtonAccessible(widget, static_cast<const PressHandler*>(handler));
    return nullptr;
}

void installFactory() {
    static std::once_flag factory;
    std::call_once(factory, [] { QAccessible::installFactory(paintedButtonFactory); });
}

}  // namespace

void exposeAsButton(QWidget* widget, std::function<void()> press) {
    installFactory();
    new PressHandler(widget, std::move(press));
}

void exposeAsBusyIndicator(QWidget* widget) {
    installFactory();
    widget->setProperty(busyMarker, true);
}

void announceBusy(QWidget* widget) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace sorvik::app
