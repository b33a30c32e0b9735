#include "Sorvik/Views/Window/Logic/WindowPlacement.hpp"

#include <QStringList>
#include <algorithm>

namespace sorvik::app {

QString placementText(const WindowPlacement& placement) {
    const QRect& r = placement.geometry;
    QString text = QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    if (placement.maximized) text += QStringLiteral(",maximized");
    return text;
}

QPoint companionPosition(QSize frame, const QRect& over, std::optional<QPoint> last, const QList<QRect>& screens) {
    const auto screenOf = [&screens](QPoint point) -> std::optional<QRect> {
        for (const QRect& screen : screens)
            if (screen.contains(point)) return screen;
        return std::nullopt;
    };
    QRect wanted(QPoint(), frame);
    std::optional<QRect> screen;
    if (last) {
        wanted.moveTopLeft(*last);
        screen = screenOf(wanted.center());
    }
    if (!screen) {
        wanted.moveCenter(over.center());
        screen = screenOf(over.center());
        if (!screen && !screens.isEmpty()) screen = screens.first();
    }
    if (!screen) return wanted.topLeft();
    const int x = std::max(screen->left(), std::min(wanted.left(), screen->right() + 1 - frame.width()));
    const int y = std::max(screen->top(), std::min(wanted.top(), screen->bottom() + 1 - frame.height()));
    return {x, y};
}

std::optional<WindowPlacement> restoredPlacement(const QString& saved, const QList<QRect>& screens) {
    const QStringList parts = saved.split(QLatin1Char(','));
    if (parts.size() != 4 && !(parts.size() == 5 && parts[4] == QLatin1String("maximized"))) return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    const QRect geometry(values[0], values[1], values[2], values[3]);
    if (geometry.width() <= 0 || geometry.height() <= 0) return std::nullopt;
    // The strip along the top, where the title bar is: enough of it on one screen to grab the window.
    const QRect top(geometry.x(), geometry.y(), geometry.width(), 40);
    for (const QRect& screen : screens) {
        const QRect shown = screen.intersected(top);
        if (shown.width() >= std::min(160, geometry.width()) && shown.height() >= 20)
            return WindowPlacement{geometry, parts.size() == 5};
    }
    return std::nullopt;
}

}  // namespace sorvik::app
