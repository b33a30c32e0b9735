#include "Sorvik/Views/Kit/SheetDialog.hpp"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Sorvik/Views/Kit/Logic/ScreenFit.hpp"
#include "Sorvik/Views/Kit/ModalFront.hpp"
#include "Sorvik/Views/Kit/SheetHeader.hpp"
#include "Sorvik/Views/Kit/SlimScrollBar.hpp"
#include "Sorvik/Views/Kit/Widgets.hpp"

namespace sorvik::app {

SheetDialog::SheetDialog(QWidget* parent, QWidget* content, std::function<void()> dismissed)
    : QDialog(parent), content_(content), layout_(new QVBoxLayout(this)), dismissed_(std::move(dismissed)) {
    setWindowModality(Qt::WindowModal);
    if (parent) returnFocus_ = parent->window()->focusWidget();
    QWidget* named = content_ ? content_->findChild<SheetHeader*>() : nullptr;
    if (!named) named = content_;
    const QString fallback = parent ? parent->window()->windowTitle() : QString();
    const auto name = [this, named, fallback] {
        const QString title = named ? named->windowTitle() : QString();
        setWindowTitle(title.isEmpty() ? fallback : title);
    };
    name();
    if (named) connect(named, &QWidget::windowTitleChanged, this, name);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSizeConstraint(QLayout::SetFixedSize);
    if (content_) {
        content_->setParent(this);
        layout_->addWidget(content_);
    }
}

namespace {
constexpr const char* firstControlProperty = "sorvikFirstControl";
}  // namespace

void SheetDialog::setFirstControl(QWidget* content, QWidget* control) {
    content->setProperty(firstControlProperty, QVariant::fromValue(QPointer<QObject>(control)));
}

void SheetDialog::fitInto(const QSize& room) {
    if (!content_) return;
    // A sheet drawn at a fixed size keeps that size to return to on a larger screen.
    const bool fixed = content_->minimumSize() == content_->maximumSize();
    if (fixed && !drawnSize_) drawnSize_ = content_->minimumSize();
    const QSize wanted = drawnSize_ ? *drawnSize_ : content_->sizeHint();
    const bool fits = !fitIntoRoom(wanted, room, kSlimBarWidth).scrolls;
    // Content whose own layout gives way (a list that scrolls) is only made smaller.
    const QSize least = content_->minimumSizeHint();
    const bool givesWay = drawnSize_ && least.width() <= room.width() && least.height() <= room.height();
    if (fits || givesWay) {
        if (frame_) {
            QScrollArea* frame = std::exchange(frame_, nullptr);
            frame->takeWidget();
            layout_->removeWidget(frame);
            content_->setParent(this);
            layout_->addWidget(content_);
            content_->show();
            frame->deleteLater();
        }
        if (drawnSize_) content_->setFixedSize(drawnSize_->boundedTo(room));
        return;
    }
    if (drawnSize_) content_->setFixedSize(*drawnSize_);
    if (!frame_) {
        frame_ = new QScrollArea(this);
        frame_->setFrameShape(QFrame::NoFrame);
        frame_->setFocusPolicy(Qt::NoFocus);  // Tab goes to the controls inside
        makeSlim(frame_->verticalScrollBar());
        makeSlim(frame_->horizontalScrollBar());
        layout_->removeWidget(content_);
        content_->resize(wanted);
        frame_->setWidget(content_);
        layout_->addWidget(frame_);
    }
    frame_->setFixedSize(fitIntoRoom(wanted, room, kSlimBarWidth).size);
}

void lendMenuCommands(QWidget* dialog) {
    QWidget* parent = dialog->parentWidget();
    QWidget* window = parent ? parent->window() : nullptr;
    // A dialog over a dialog finds the menu bar on the main window.
    while (window && !window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) && window->parentWidget())
        window = window->parentWidget()->window();
    QMenuBar* bar = window ? window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!bar || dialog->property("sorvikMenuCommands").toBool()) return;
    dialog->setProperty("sorvikMenuCommands", true);
    // The commands keep their own conditions (enabled or not); a blocked window only hides them.
    for (QAction* menuAction : bar->actions()) {
        if (QMenu* menu = menuAction->menu()) {
            for (QAction* command : menu->actions()) {
                if (!command->shortcut().isEmpty()) dialog->addAction(command);
            }
        }
    }
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), dialog);
    QObject::connect(f10, &QShortcut::activated, dialog, [bar = QPointer<QMenuBar>(bar)] {
        if (!bar || bar->actions().isEmpty()) return;
        QAction* first = bar->actions().constFirst();
        // A pop-up is never blocked: the menu opens where it stands in the menu bar.
        if (QMenu* menu = first->menu()) menu->popup(bar->mapToGlobal(bar->actionGeometry(first).bottomLeft()));
    });
}

std::optional<QSize> roomOnScreen(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return std::nullopt;
    const QRect outer = window->frameGeometry(), inner = window->geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    return windowRoom(screen->availableGeometry(), frame);
}

void SheetDialog::setVisible(bool visible) {
    // Fitted before the dialog is placed over its window, so that it is placed at its fitted size.
    // The parent window's frame stands for the one the window manager gives this dialog.
    if (visible && !isVisible()) {
        if (const std::optional<QSize> room = roomOnScreen(parentWidget() ? parentWidget()->window() : this)) {
            fitInto(*room);
            layout_->activate();
        }
    }
    // The control a sheet names as its first has the keyboard, and shows it.
    if (visible && !isVisible() && content_) {
        QWidget* first = qobject_cast<QWidget*>(content_->property(firstControlProperty).value<QPointer<QObject>>());
        if (!first) first = content_->focusProxy();
        if (first && first->isEnabled()) {
            noteFocusReason(first, Qt::TabFocusReason);
            first->setFocus(Qt::TabFocusReason);
        }
    }
    if (visible) lendMenuCommands(this);
    QDialog::setVisible(visible);
    // A sheet takes the keyboard when it opens, over a sheet it stands on too.
    if (visible) ModalFront::bringToFront(this);
}

void SheetDialog::closeQuietly() {
    if (closing_) return;
    closing_ = true;
    hide();
    // Given back as the window is activated again, with the keyboard's ring as it was.
    if (returnFocus_ && returnFocus_->isVisible() && returnFocus_->isEnabled())
        returnFocus_->setFocus(Qt::ActiveWindowFocusReason);
    deleteLater();
}

void SheetDialog::reject() {
    if (closing_) return;
    // The store closes the sheet; its change closes this dialog through closeQuietly().
    if (dismissed_) dismissed_();
    if (!closing_) closeQuietly();
}

}  // namespace sorvik::app
