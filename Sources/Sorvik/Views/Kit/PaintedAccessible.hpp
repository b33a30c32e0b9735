#pragma once
// Assistive technology for painted widgets that act as buttons (a card that opens a project): they
// are read as buttons, by the name and description set on them, and pressed by the screen reader
// as a click would.
#include <QWidget>
#include <functional>

namespace sorvik::app {

/// Reads `widget` as a button; `press` runs when assistive technology presses it.
void exposeAsButton(QWidget* widget, std::function<void()> press);
/// Reads `widget` as a busy indicator (a progress bar without a value), busy while shown, named
/// by its accessible name (what is going on).
void exposeAsBusyIndicator(QWidget* widget);
/// Tells assistive technology that a busy indicator appeared or went away.
void announceBusy(QWidget* widget);

}  // namespace sorvik::app
