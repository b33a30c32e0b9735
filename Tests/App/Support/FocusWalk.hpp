#pragma once
// Walks the keyboard's way through a window: from its first control, Tab after Tab, until it comes
// back. Header only: it needs the widgets, which only the widget tests link.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <functional>

namespace sorvik::test {

/// A path of object names and classes, to find a widget the test names.
inline QString describeWidget(const QWidget* widget) {
    QStringList parts;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        if (w->isWindow()) break;
    }
    QString text;
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) text = button->text();
    if (text.isEmpty()) text = widget->accessibleName();
    return parts.join(QLatin1Char('/')) +
           (text.isEmpty() ? QString() : QStringLiteral(" \"") + text + QLatin1Char('"'));
}

/// A control a person acts on.
inline bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

/// A control shown in `window` that Tab may stop at.
inline bool tabStop(const QWidget* widget, const QWidget* window) {
    return widget->window() == window && widget->isVisibleTo(window) && widget->isEnabled() &&
           (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

/// Every control of `window` that Tab should reach: the standard ones and the painted ones that
/// take the keyboard.
inline QList<QWidget*> tabStops(QWidget* window) {
    QList<QWidget*> out;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (tabStop(widget, window)) out << widget;
    }
    return out;
}

struct FocusWalk {
    QList<QWidget*> chain;
    QStringList faults;
};

/// Where a widget is drawn now, on the screen.
inline QRect globalRect(const QWidget* widget) { return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()); }

/// Whether `next` is drawn after `previous` in reading order: in a later column, else below it,
/// else on the same line further right. `column` sorts the window's columns (0 for one column).
inline bool drawnAfter(const QWidget* previous, const QWidget* next, const std::function<int(const QWidget*)>& column) {
    const int a = column(previous), b = column(next);
    if (a != b) return b > a;
    const QRect p = globalRect(previous), n = globalRect(next);
    if (n.bottom() <= p.top()) return false;
    if (n.top() >= p.bottom() - 1) return true;
    // On one line: rows that overlap.
    return n.center().x() >= p.center().x();
}

/// Tabs from the control drawn first in `window` until the focus comes back to it. Faults: a Tab
/// that goes back against the reading order, a control Tab never reaches, and a Tab that does not move.
inline FocusWalk walkFocus(QWidget* window, const std::function<int(const QWidget*)>& column = {}) {
    const auto columnOf = column ? column : [](const QWidget*) { return 0; };
    FocusWalk walk;
    QList<QWidget*> stops = tabStops(window);
    if (stops.isEmpty()) return walk;
    // The control drawn first: in the first column, the highest line (centres within a few points
    // are one line), the leftmost on it.
    const auto before = [&](const QWidget* a, const QWidget* b) {
        const int ca = columnOf(a), cb = columnOf(b);
        if (ca != cb) return ca < cb;
        const QPoint pa = globalRect(a).center(), pb = globalRect(b).center();
        if (std::abs(pa.y() - pb.y()) > 6) return pa.y() < pb.y();
        return pa.x() < pb.x();
    };
    QWidget* first = *std::min_element(stops.begin(), stops.end(), before);
    first->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    if (QApplication::focusWidget() != first) {
        walk.faults << QStringLiteral("the first control takes no focus: ") + describeWidget(first);
        return walk;
    }
    walk.chain << first;
    for (int step = 0; step < 400; ++step) {
        QWidget* at = QApplication::focusWidget();
        QTest::keyClick(at, Qt::Key_Tab);
        QApplication::processEvents();
        QWidget* next = QApplication::focusWidget();
        if (next == at && stops.size() == 1) break;  // the only control keeps the keyboard
        if (!next || next == at) {
            walk.faults << QStringLiteral("Tab does not leave ") + describeWidget(at);
            break;
        }
        if (next == first) break;
        if (walk.chain.contains(next)) {
            walk.faults << QStringLiteral("Tab circles without the first control at ") + describeWidget(next);
            break;
        }
        if (!drawnAfter(at, next, columnOf))
            walk.faults << QStringLiteral("Tab goes back from ") + describeWidget(at) + QStringLiteral(" to ") +
                               describeWidget(next);
        walk.chain << next;
    }
    for (QWidget* stop : stops) {
        if (!walk.chain.contains(stop)) walk.faults << QStringLiteral("Tab never reaches ") + describeWidget(stop);
    }
    return walk;
}

}  // namespace sorvik::test
