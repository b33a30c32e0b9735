#include "Sorvik/Views/Delivery/FileCard.hpp"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include "Sorvik/Views/Kit/Icons.hpp"
#include "Sorvik/Support/Strings.hpp"
#include "Sorvik/Views/Kit/Theme.hpp"
#include "Sorvik/Views/Delivery/DeliveryLists.hpp"
#include "Sorvik/Views/Kit/FileThumbnail.hpp"
#include "Sorvik/Views/Kit/Metrics.hpp"
#include "Sorvik/Views/Kit/Widgets.hpp"

namespace sorvik::app {

namespace {

constexpr qreal previewInset = 10;
constexpr qreal previewHeight = 150;
constexpr qreal cardHeight = 226;

/// The duration in a dark pill at the preview's lower right corner.
void paintDurationBadge(QPainter& painter, const QRectF& preview, const QString& text) {
    const QFont font = Theme::font(type::caption, QFont::Medium);
    const QFontMetricsF metrics(font);
    const QSizeF badge(metrics.horizontalAdvance(text) + 14, metrics.height() + 8);
    const QRectF box(preview.right() - 8 - badge.width(), preview.bottom() - 8 - badge.height(), badge.width(),
                     badge.height());
    QPainterPath pill;
    pill.addRoundedRect(box, corner::chip, corner::chip);
    painter.fillPath(pill, QColor(0, 0, 0, int(0.65 * 255)));
    painter.setPen(Qt::white);
    painter.setFont(font);
    painter.drawText(box, Qt::AlignCenter, text);
}

/// An empty slot: a plus over the placeholder text, centred in the preview.
void paintAddPrompt(QPainter& painter, const QRectF& preview, const QPalette& palette, const QString& placeholder) {
    const QColor tertiary = Theme::tertiaryText(palette);
    QFont font = Theme::font(type::caption);
    const QFontMetricsF metrics(font);
    const qreal symbol = 24;
    const qreal total = symbol + 9 + metrics.height();
    const qreal top = preview.center().y() - total / 2;
    Icons::paint(painter, QStringLiteral("plus"), QRectF(preview.center().x() - symbol / 2, top, symbol, symbol),
                 tertiary);
    painter.setPen(tertiary);
    painter.setFont(font);
    painter.drawText(QRectF(preview.left(), top + symbol + 9, preview.width(), metrics.height()), Qt::AlignHCenter,
                     metrics.elidedText(placeholder, Qt::ElideRight, preview.width() - 8));
}

}  // namespace

FileCard::FileCard(AppStore& store, ThumbnailLoader& loader, QWidget* parent)
    : QAbstractButton(parent), store_(store), loader_(loader) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, &FileCard::activate);
    connect(&loader_, &ThumbnailLoader::pictureReady, this, [this] {
        drawn_ = QPixmap();
        update();
    });
}

void FileCard::setCard(const FileCardInfo& card) {
    card_ = card;
    drawn_ = QPixmap();
    look_ = fileCardLook(card);
    // Without a location the preview draws what it can.
    location_ = card_.file ? fileLocation(*card_.file, store_.repository()) : std::nullopt;
    refreshEnabled();
    setAccessibleName(qs(look_.accessibleName));
    setToolTip(card_.file ? qs(card_.file->name) : QString());
    update();
}

void FileCard::refreshEnabled() { setEnabled(fileCardEnabled(card_, store_.isBusy(), store_.recoveryMode())); }

QSize FileCard::sizeHint() const { return QSize(220, int(cardHeight)); }

QSize FileCard::minimumSizeHint() const { return QSize(150, int(cardHeight)); }

void FileCard::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    hovering_ = true;
    update();
}

void FileCard::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    hovering_ = false;
    update();
}

void FileCard::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    // Only dims the card: the application's palette and font are in the kept picture's key.
    if (event->type() == QEvent::EnabledChange) update();
}

void FileCard::activate() {
    // The state may have moved on since the card was drawn.
    if (store_.isBusy()) return;
    if (card_.file) {
        store_.setSheet(AppSheet::file(card_.file->id));
    } else if (!store_.recoveryMode()) {
        store_.chooseFiles();
    }
}

void FileCard::paintEvent(QPaintEvent*) {
    const Drawn now{size(),
                    devicePixelRatioF(),
                    hovering_ && isEnabled(),
                    hasKeyboardFocus(this),
                    QApplication::palette().cacheKey(),
                    QApplication::font()};
    if (drawn_.isNull() || drawnAs_ != now) {
        drawn_ = QPixmap(QSize(qCeil(width() * now.ratio), qCeil(height() * now.ratio)));
        drawn_.setDevicePixelRatio(now.ratio);
        drawn_.fill(Qt::transparent);
        QPainter card(&drawn_);
        paintCard(card, now.hover, now.focus);
        drawnAs_ = now;
    }
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(0.55);
    painter.drawPixmap(0, 0, drawn_);
}

void FileCard::paintCard(QPainter& painter, bool hover, bool focus) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette palette = QApplication::palette();
    paintSurface(painter, palette, hover, focus);
    paintPreview(painter, palette);
    paintInfoRow(painter, palette);
}

/// The card's face; the focus ring inside its edge.
void FileCard::paintSurface(QPainter& painter, const QPalette& palette, bool hover, bool focus) const {
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    paintRoundedSurface(painter, QRectF(rect()), corner::fileCard,
                        Theme::withAlpha(Theme::surface(palette), hover ? 1.0 : 0.65),
                        hover ? Theme::withAlpha(Theme::green(palette), 0.25) : Theme::line(palette));
    if (focus) {
        painter.setPen(QPen(Theme::withAlpha(Theme::green(palette), 0.55), 2));
        painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), corner::fileCard - 1, corner::fileCard - 1);
    }
}

/// The file's picture with its duration, or the way to add files; clipped to the preview's corners.
void FileCard::paintPreview(QPainter& painter, const QPalette& palette) const {
    const QRectF preview(previewInset, previewInset, width() - 2 * previewInset, previewHeight);
    painter.save();
    QPainterPath clip;
    clip.addRoundedRect(preview, corner::control, corner::control);
    painter.setClipPath(clip);
    if (card_.file) {
        paintFileThumbnail(painter, preview, *card_.file, location_, loader_);
        if (look_.duration) paintDurationBadge(painter, preview, qs(*look_.duration));
    } else {
        paintAddPrompt(painter, preview, palette, qs(look_.placeholder));
    }
    painter.restore();
}

/// The info row: state symbol, then the title line and the name line.
void FileCard::paintInfoRow(QPainter& painter, const QPalette& palette) const {
    const qreal rowTop = previewInset + previewHeight + previewInset + 3;
    const qreal left = 12;
    const qreal symbolSize = 16;
    Icons::paint(painter, qs(look_.symbol), QRectF(left, rowTop + 1, symbolSize, symbolSize),
                 viewToneColor(look_.tone, palette, look_.opacity));
    const qreal textLeft = left + symbolSize + 8;
    const qreal textWidth = width() - 12 - textLeft;
    const QFont titleFont = Theme::font(type::body, QFont::Medium);
    const QFontMetricsF titleMetrics(titleFont);
    qreal x = textLeft;
    painter.setFont(titleFont);
    const QString number = qs(look_.number);
    painter.setPen(Theme::secondaryText(palette));
    painter.drawText(QPointF(x, rowTop + titleMetrics.ascent()), number);
    x += titleMetrics.horizontalAdvance(number) + 5;
    painter.setPen(Theme::primaryText(palette));
    const QString role = qs(look_.role);
    painter.drawText(QPointF(x, rowTop + titleMetrics.ascent()), role);
    x += titleMetrics.horizontalAdvance(role) + 5;
    if (look_.extra) {
        const QFont extraFont = Theme::font(type::caption);
        painter.setFont(extraFont);
        painter.setPen(Theme::secondaryText(palette));
        painter.drawText(QPointF(x, rowTop + titleMetrics.ascent()), qs(*look_.extra));
    }
    const QFont nameFont = Theme::font(type::caption);
    const QFontMetricsF nameMetrics(nameFont);
    painter.setFont(nameFont);
    painter.setPen(Theme::secondaryText(palette));
    const qreal nameTop = rowTop + titleMetrics.height() + 5;
    painter.drawText(QPointF(textLeft, nameTop + nameMetrics.ascent()),
                     nameMetrics.elidedText(qs(look_.name), Qt::ElideMiddle, std::max<qreal>(0, textWidth)));
}

}  // namespace sorvik::app
