#include "Sorvik/Views/Kit/SegmentedPicker.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWindow>
#include <mutex>

#include "Sorvik/Views/Kit/Theme.hpp"
#include "Sorvik/Views/Kit/Widgets.hpp"
#include "Sorvik/Views/Kit/Metrics.hpp"

namespace sorvik::app {

namespace {

/// One segment: a radio button of the picker's group.
class SegmentAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SegmentAccessible(SegmentedPicker* picker, int index) : picker_(picker), index_(index) {}

    bool isValid() const override { return picker_ && index_ < picker_->labels().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return picker_ && picker_->window() ? picker_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(picker_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return {};
        if (t == QAccessible::Name) return picker_->labels().at(index_);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = picker_->segmentRect(index_);
        return QRect(picker_->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::RadioButton; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.checkable = true;
        state.checked = picker_->current() == index_;
        state.focusable = true;
        state.focused = state.checked && picker_->hasFocus();
        state.disabled = !picker_->isEnabled();
        state.invisible = !picker_->isVisible();
        return state;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction() && isValid()) picker_->choose(index_);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<SegmentedPicker> picker_;
    int index_;
};

/// The picker: a group of its segments, valued by the chosen one.
class PickerAccessible : public QAccessibleWidget {
public:
    explicit PickerAccessible(SegmentedPicker* picker) : QAccessibleWidget(picker, QAccessible::Grouping) {}
    ~PickerAccessible() override {
        for (const QAccessible::Id id : std::as_const(children_)) QAccessible::deleteAccessibleInterface(id);
    }
    SegmentedPicker* picker() const { return static_cast<SegmentedPicker*>(widget()); }

    int childCount() const override { return static_cast<int>(picker()->labels().size()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) return nullptr;
        auto it = children_.constFind(index);
        if (it == children_.constEnd()) {
            it = children_.insert(index,
                                  QAccessible::registerAccessibleInterface(new SegmentAccessible(picker(), index)));
        }
        return QAccessible::accessibleInterface(*it);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (auto it = children_.constBegin(); it != children_.constEnd(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child) return it.key();
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            if (QAccessibleInterface* segment = child(i); segment && segment->rect().contains(x, y)) return segment;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const std::optional<int> current = picker()->current();
        return picker()->hasFocus() && current ? child(*current) : nullptr;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            const std::optional<int> current = picker()->current();
            return current ? picker()->labels().value(*current) : QString();
        }
        return QAccessibleWidget::text(t);
    }

private:
    mutable QHash<int, QAccessible::Id> children_;
};

QAccessibleInterface* pickerFactory(const QString&, QObject* object) {
    if (auto* picker = qobject_cast<SegmentedPicker*>(object)) return new PickerAccessible(picker);
    return nullptr;
}

}  // namespace

SegmentedPicker::SegmentedPicker(QWidget* parent) : QWidget(parent) {
    static std::once_flag factory;
    std::call_once(factory, [] { QAccessible::installFactory(pickerFactory); });
    setFont(Theme::font(type::body));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SegmentedPicker::setLabels(const QStringList& labels) {
    labels_ = labels;
    updateGeometry();
    update();
}

void SegmentedPicker::setCurrent(std::optional<int> index) {
    if (index && (*index < 0 || *index >= labels_.size())) index.reset();
    if (current_ == index) return;
    const std::optional<int> before = std::exchange(current_, index);
    update();
    announce(before);
}

void SegmentedPicker::choose(int index) {
    if (index < 0 || index >= labels_.size() || !isEnabled()) return;
    const std::optional<int> before = std::exchange(current_, index);
    update();
    if (before != current_) announce(before);
    emit chosen(index);
}

void SegmentedPicker::announce(std::optional<int> before) {
    if (!QAccessible::isActive()) return;
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(this);
    if (!group) return;
    QAccessible::State checked;
    checked.checked = true;
    for (const std::optional<int>& index : {before, current_}) {
        if (!index) continue;
        if (QAccessibleInterface* segment = group->child(*index)) {
            QAccessibleStateChangeEvent event(segment, checked);
            QAccessible::updateAccessibility(&event);
        }
    }
    QAccessibleValueChangeEvent value(this, current_ ? labels_.value(*current_) : QString());
    QAccessible::updateAccessibility(&value);
    if (current_ && hasFocus()) {
        if (QAccessibleInterface* segment = group->child(*current_)) {
            QAccessibleEvent focus(segment, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
        }
    }
}

QRect SegmentedPicker::segmentRect(int index) const {
    if (labels_.isEmpty() || index < 0 || index >= labels_.size()) return {};
    const qreal width = qreal(this->width()) / labels_.size();
    return QRectF(index * width, 0, width, height()).toAlignedRect();
}

QSize SegmentedPicker::sizeHint() const {
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const QString& label : labels_) widest = std::max(widest, metrics.horizontalAdvance(label));
    return QSize(static_cast<int>(labels_.size()) * (widest + 24) + 4, 26);
}

QSize SegmentedPicker::minimumSizeHint() const { return QSize(static_cast<int>(labels_.size()) * 24, 26); }

int SegmentedPicker::segmentAt(QPointF point) const {
    if (labels_.isEmpty() || !rect().contains(point.toPoint())) return -1;
    const qreal width = qreal(this->width()) / labels_.size();
    return std::clamp(static_cast<int>(point.x() / width), 0, static_cast<int>(labels_.size()) - 1);
}

void SegmentedPicker::mousePressEvent(QMouseEvent* event) {
    const int index = segmentAt(event->position());
    if (index >= 0) choose(index);
}

void SegmentedPicker::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(labels_.size());
    if (count == 0) return QWidget::keyPressEvent(event);
    if (event->key() == Qt::Key_Left) {
        choose(current_ ? std::max(0, *current_ - 1) : 0);
    } else if (event->key() == Qt::Key_Right) {
        choose(current_ ? std::min(count - 1, *current_ + 1) : 0);
    } else {
        QWidget::keyPressEvent(event);
    }
}

void SegmentedPicker::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) update();
}

void SegmentedPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette palette = QApplication::palette();
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath track;
    track.addRoundedRect(bounds, corner::control, corner::control);
    const bool dark = Theme::isDark(palette);
    painter.fillPath(track, Theme::primaryAt(palette, dark ? 0.07 : 0.075));
    if (labels_.isEmpty()) return;
    const qreal width = bounds.width() / labels_.size();
    painter.setFont(font());
    for (int i = 0; i < labels_.size(); ++i) {
        const QRectF segment(bounds.left() + i * width, bounds.top(), width, bounds.height());
        const bool chosen = current_ == i;
        if (chosen) {
            QPainterPath raised;
            raised.addRoundedRect(segment.adjusted(2, 2, -2, -2), corner::chip, corner::chip);
            // Raised clearly off the track: on the dark appearance the surface is nearly the track.
            painter.fillPath(raised, dark ? Theme::primaryAt(palette, 0.2) : Theme::surface(palette));
            painter.setPen(QPen(Theme::primaryAt(palette, dark ? 0.12 : 0.16), 1));
            painter.drawPath(raised);
        } else if (i > 0 && current_ != i - 1) {
            painter.setPen(QPen(Theme::primaryAt(palette, 0.12), 1));
            painter.drawLine(QPointF(segment.left(), segment.top() + 6), QPointF(segment.left(), segment.bottom() - 6));
        }
        QColor text = chosen ? Theme::primaryText(palette) : Theme::secondaryText(palette);
        if (!isEnabled()) text = Theme::withAlpha(text, 0.45);
        painter.setPen(text);
        painter.drawText(segment, Qt::AlignCenter,
                         QFontMetrics(font()).elidedText(labels_[i], Qt::ElideRight, int(segment.width()) - 8));
    }
    if (hasKeyboardFocus(this)) {
        painter.setPen(QPen(Theme::withAlpha(Theme::green(palette), 0.5), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), corner::control - 1, corner::control - 1);
    }
}

}  // namespace sorvik::app
