#pragma once
// Where the main window was, kept across launches as text. Pure.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

namespace sorvik::app {

struct WindowPlacement {
    /// The window's normal (not maximised) geometry, without the frame.
    QRect geometry;
    bool maximized = false;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

/// "x,y,width,height" and ",maximized" when it was.
QString placementText(const WindowPlacement& placement);

/// The saved placement, when it reads well and a screen of `screens` (their available areas) still
/// shows its top edge well enough to grab it; else none, and the window opens where and as large
/// as it does the first time.
std::optional<WindowPlacement> restoredPlacement(const QString& saved, const QList<QRect>& screens);

/// Where a window that belongs to the main one (settings) opens, its frame `frame` large: where the
/// user `last` left it (its frame's top-left) while a screen still shows most of it there, else
/// centred on `over` (the main window's frame); moved wholly onto the screen (available areas) it
/// lies on as far as it fits, its top-left corner first.
QPoint companionPosition(QSize frame, const QRect& over, std::optional<QPoint> last, const QList<QRect>& screens);

}  // namespace sorvik::app
