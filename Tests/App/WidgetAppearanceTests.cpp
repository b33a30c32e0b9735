// The appearance on the offscreen platform: a live switch reaches every text, every text reads
// against what is really painted behind it, and "system" gives back the platform's palette.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTest>
#include <map>

#include "App/Support/StoreHarness.hpp"
#include "Sorvik/App/SorvikApp.hpp"
#include "Sorvik/Views/Kit/Theme.hpp"
#include "Sorvik/Views/Kit/Widgets.hpp"
#include "Sorvik/Views/Kit/WidgetsStyle.hpp"
#include "Sorvik/Views/Settings/SettingsView.hpp"

using namespace sorvik;
using namespace sorvik::test;
using namespace sorvik::app;

namespace {

/// The colour most of the label's own pixels have in the window's picture: what it is drawn on.
QColor backgroundBehind(const QLabel& label, const QImage& picture, const QWidget& window) {
    const QRect area = QRect(label.mapTo(&window, QPoint(0, 0)), label.size()).intersected(picture.rect());
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y) | 0xff000000u];
    }
    QRgb most = 0;
    int best = -1;
    for (const auto& [colour, count] : counts) {
        if (count > best) best = count, most = colour;
    }
    return QColor::fromRgb(most);
}

/// Every visible label with text in the window whose contrast falls short, with its ratio.
QStringList unreadableLabels(QWidget& window) {
    QApplication::processEvents();
    const QImage picture = window.grab().toImage();
    QStringList faults;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().trimmed().isEmpty() || label->visibleRegion().isEmpty()) continue;
        const QFont font = label->font();
        const bool large = font.pixelSize() >= 24 || (font.pixelSize() >= 19 && font.weight() >= QFont::DemiBold);
        const QColor text = label->palette().color(QPalette::Active, label->foregroundRole());
        const double ratio = Theme::contrastRatio(text, backgroundBehind(*label, picture, window));
        if (ratio < (large ? 3.0 : 4.5)) faults << QStringLiteral("\"%1\" %2").arg(label->text()).arg(ratio, 0, 'f', 2);
    }
    return faults;
}

struct AppFixture {
    TempDir library, resources;
    std::unique_ptr<SorvikApp> app;

    explicit AppFixture(const QString& appearance) {
        std::filesystem::copy(SORVIK_SAMPLE_DIR, resources / "RudidEdevov", std::filesystem::copy_options::recursive);
        auto storage = std::make_unique<MemoryPreferenceStorage>();
        storage->setString(Preferences::languageKey, QStringLiteral("en"));
        storage->setString(Preferences::appearanceKey, appearance);
        app = std::make_unique<SorvikApp>(*qApp, LibraryChoice{library.path(), {}}, std::move(storage),
                                          AppLocations{resources.path(), {}});
        app->showMainWindow();
        QApplication::processEvents();
    }
    AppFixture(const AppFixture&) = delete;
    ~AppFixture() { app.reset(); }
    void setAppearance(const QString& appearance) {
        app->store().preferences().setAppearance(appearance);
        QApplication::processEvents();
    }
};

}  // namespace

TEST(Appearance, ContrastRatioIsTheWcagOneAndBlendsTranslucentText) {
    EXPECT_DOUBLE_EQ(Theme::contrastRatio(Qt::black, Qt::white), 21.0);
    EXPECT_DOUBLE_EQ(Theme::contrastRatio(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(Theme::contrastRatio(QColor(0x33, 0x66, 0x99), QColor(0x33, 0x66, 0x99)), 1.0);
    // #767676 is the lightest grey that still reads on white; #777777 just fails.
    EXPECT_GE(Theme::contrastRatio(QColor(0x76, 0x76, 0x76), Qt::white), 4.5);
    EXPECT_LT(Theme::contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.5);
    // Black at half strength on white is the mid grey it blends to, not black.
    EXPECT_NEAR(Theme::contrastRatio(QColor(0, 0, 0, 128), Qt::white),
                Theme::contrastRatio(QColor(127, 127, 127), Qt::white), 0.05);
    EXPECT_DOUBLE_EQ(Theme::contrastRatio(QColor(0, 0, 0, 0), Qt::white), 1.0);
}

TEST(Appearance, TextTonesReadOnTheWindowAndTheSurfaceOfBothAppearances) {
    for (const QString& appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
        const QPalette palette = Theme::palette(appearance);
        EXPECT_EQ(Theme::isDark(palette), appearance == QLatin1String("dark"));
        for (const QColor& background : {palette.color(QPalette::Window), Theme::surface(palette)}) {
            for (Tone tone : {Tone::primary, Tone::secondary, Tone::tertiary, Tone::green}) {
                EXPECT_GE(Theme::contrastRatio(toneColor(tone, palette), background), 4.5)
                    << appearance.toStdString() << " tone " << static_cast<int>(tone);
            }
        }
    }
}

TEST(Appearance, ALiveSwitchReachesEveryLabelAndSystemGivesBackThePlatformPalette) {
    const QPalette platform = QApplication::palette();
    AppFixture f(QStringLiteral("light"));
    AppStore& store = f.app->store();
    store.loadRudidEdevov();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isBusy(); }, 30000));
    ASSERT_FALSE(store.deliveries().empty());
    f.app->showSettings();
    QWidget* settings = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top != &f.app->mainWindow() && top->findChild<SettingsView*>()) settings = top;
    }
    ASSERT_TRUE(settings);
    QWidget& window = f.app->mainWindow();
    const auto readable = [&](const char* step) {
        for (QWidget* shown : {&window, settings}) {
            const QStringList faults = unreadableLabels(*shown);
            EXPECT_TRUE(faults.isEmpty()) << step << ": " << faults.join(QStringLiteral("; ")).toStdString();
        }
    };
    readable("light");
    const QColor lightText = f.app->mainWindow().findChild<ToneLabel*>()->palette().color(QPalette::WindowText);
    f.setAppearance(QStringLiteral("dark"));
    EXPECT_TRUE(Theme::isDark(QApplication::palette()));
    EXPECT_NE(f.app->mainWindow().findChild<ToneLabel*>()->palette().color(QPalette::WindowText), lightText);
    readable("dark");
    f.setAppearance(QStringLiteral("system"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), platform.color(QPalette::Window));
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), platform.color(QPalette::WindowText));
    readable("system");
    // The project page and the inbox, after a switch made while they were not built.
    f.setAppearance(QStringLiteral("dark"));
    store.select(store.deliveries().front().id);
    QApplication::processEvents();
    readable("dark, project page");
    store.showInbox();
    QApplication::processEvents();
    f.setAppearance(QStringLiteral("light"));
    readable("light, inbox");
}

TEST(Appearance, FocusRingsFollowTheKeyboardOnly) {
    AppFixture f(QStringLiteral("light"));
    ASSERT_TRUE(dynamic_cast<AppStyle*>(QApplication::style()));
    QWidget parent;
    auto* first = new StyledButton(StyledButton::Style::quiet, QStringLiteral("A"), &parent);
    auto* second = new StyledButton(StyledButton::Style::quiet, QStringLiteral("B"), &parent);
    second->move(0, 40);
    parent.show();
    parent.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
    QTest::mouseClick(first, Qt::LeftButton);
    first->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_FALSE(hasKeyboardFocus(first));
    // A key press elsewhere does not turn the clicked control's ring on.
    QTest::keyClick(&parent, Qt::Key_Shift);
    EXPECT_FALSE(hasKeyboardFocus(first));
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_TRUE(hasKeyboardFocus(second));
    // A clicked control that hides hands focus on "by Tab": no ring for that either.
    QTest::mouseClick(first, Qt::LeftButton);
    first->setFocus(Qt::MouseFocusReason);
    first->hide();
    EXPECT_TRUE(second->hasFocus());
    EXPECT_FALSE(hasKeyboardFocus(second));
    first->show();
    QTest::keyClick(second, Qt::Key_Backtab);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_TRUE(hasKeyboardFocus(first));
    QTest::keyClick(first, Qt::Key_Tab);
    // Focus coming back from a popup keeps the reason it had.
    second->clearFocus();
    second->setFocus(Qt::PopupFocusReason);
    EXPECT_TRUE(hasKeyboardFocus(second));
    first->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(hasKeyboardFocus(first));
}

namespace {

/// A rounded surface on a white picture: drawn straight on, or through the kept pictures (which
/// leave the pen as it was).
QImage drawn(bool kept, QSize size, qreal ratio, QPointF at, QSizeF rect, qreal radius, QColor fill, QColor line) {
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (kept) {
        const QPen pen(Qt::magenta, 3);
        painter.setPen(pen);
        paintRoundedSurface(painter, QRectF(at, rect), radius, fill, line);
        EXPECT_EQ(painter.pen(), pen);
        return image;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(at, rect).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(path, fill);
    if (line.isValid()) {
        painter.setPen(QPen(line, 1));
        painter.drawPath(path);
    }
    return image;
}

/// The largest difference of one channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

}  // namespace

// Cards and buttons are drawn from kept pictures: each looks as drawn directly, whatever was
// drawn before it with another colour, size or scale, and a surface off the pixel grid too.
TEST(Appearance, ARoundedSurfaceLooksTheSameFromItsKeptPicture) {
    struct Case {
        qreal ratio;
        QPointF at;
        QSizeF size;
        qreal radius;
        QColor fill;
        QColor line;
    };
    const QColor translucent(40, 160, 90, 166);
    const std::vector<Case> cases = {
        {1, {10, 10}, {120, 80}, 11, translucent, QColor(0, 0, 0, 30)},
        {1, {10, 10}, {120, 80}, 11, QColor(250, 250, 250), QColor(0, 0, 0, 30)},      // same size, another fill
        {1, {10, 10}, {120, 80}, 11, QColor(250, 250, 250), QColor(30, 140, 70, 64)},  // another line
        {1, {10, 10}, {120, 80}, 11, QColor(250, 250, 250), QColor()},                 // no line
        {1, {10, 10}, {121, 80}, 11, translucent, QColor(0, 0, 0, 30)},                // one pixel wider
        {1, {10, 10}, {120, 80}, 6, translucent, QColor(0, 0, 0, 30)},                 // another radius
        {2, {10, 10}, {120, 80}, 11, translucent, QColor(0, 0, 0, 30)},                // a high-density screen
        {1, {10.5, 10.25}, {120, 80}, 11, translucent, QColor(0, 0, 0, 30)},           // off the grid
    };
    for (int round = 0; round < 2; ++round) {  // the second round draws from what the first kept
        for (const Case& c : cases) {
            const QImage direct = drawn(false, {150, 110}, c.ratio, c.at, c.size, c.radius, c.fill, c.line);
            const QImage kept = drawn(true, {150, 110}, c.ratio, c.at, c.size, c.radius, c.fill, c.line);
            EXPECT_LE(largestDifference(direct, kept), 2)
                << "round " << round << ", ratio " << c.ratio << ", width " << c.size.width() << ", fill "
                << c.fill.name(QColor::HexArgb).toStdString();
        }
    }
}

TEST(Appearance, AnElidedLabelOnAPageNotShownIsShortenedWhenShown) {
    QWidget window;
    window.resize(160, 40);
    auto* page = new QWidget(&window);
    page->setGeometry(0, 0, 160, 40);
    auto* label = new ToneLabel({}, 13, QFont::Normal, Tone::secondary, page);
    label->setElide(Qt::ElideRight);
    label->setGeometry(0, 0, 120, 20);
    const QString first = QStringLiteral("正在校验并导出一个很长的交付包名称，长到放不下");
    const QString second = QStringLiteral("Auto-update every 30 seconds, and a good deal more");
    label->setFullText(first);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto shortened = [&](const QString& full) {
        return label->fontMetrics().elidedText(full, Qt::ElideRight, label->width());
    };
    EXPECT_EQ(label->text(), shortened(first));
    EXPECT_NE(label->text(), first);
    EXPECT_EQ(label->toolTip(), first);

    // Hidden, a new text waits; shown, it is the new one shortened, and a resize shortens again.
    page->hide();
    label->setFullText(second);
    page->show();
    EXPECT_EQ(label->text(), shortened(second));
    EXPECT_EQ(label->toolTip(), second);
    label->resize(80, 20);
    EXPECT_EQ(label->text(), shortened(second));
    label->resize(1000, 20);
    EXPECT_EQ(label->text(), second);
    EXPECT_EQ(label->toolTip(), QString());
}

TEST(Appearance, AnElidedLabelFlippingBetweenTextsShortensEachForItsFont) {
    QWidget window;
    window.resize(200, 60);
    auto* label = new ToneLabel({}, 13, QFont::Normal, Tone::secondary, &window);
    label->setElide(Qt::ElideRight);
    label->setGeometry(0, 0, 100, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString busy = QStringLiteral("正在校验并导出一个很长的交付包名称，长到放不下");
    const QString idle = QStringLiteral("已就位");
    const auto expectShown = [&](const QString& full) {
        const QFontMetrics metrics = label->fontMetrics();
        const QString shortened = metrics.elidedText(full, Qt::ElideRight, label->width());
        EXPECT_EQ(label->text(), shortened);
        EXPECT_EQ(label->toolTip(), shortened == full ? QString() : full);
        EXPECT_EQ(label->fullTextAdvance(), metrics.horizontalAdvance(full));
        EXPECT_EQ(label->sizeHint().width(), metrics.horizontalAdvance(full) + 1);
    };
    for (int round = 0; round < 3; ++round) {
        label->setFullText(busy);
        expectShown(busy);
        EXPECT_NE(label->text(), busy);
        label->setFullText(idle);
        expectShown(idle);
    }
    // A larger font measures every text again: the short one no longer fits either.
    label->setFont(Theme::font(40, QFont::Bold));
    expectShown(idle);
    label->setFullText(busy);
    expectShown(busy);
    label->setFullText(idle);
    expectShown(idle);
    EXPECT_NE(label->text(), idle);
    label->resize(1000, 20);
    expectShown(idle);
    EXPECT_EQ(label->text(), idle);
}

TEST(Appearance, WidgetsTakingTurnsInASlotMoveNothingAround) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addStretch(1);
    auto* slot = new TurnSlot(&window);
    auto* button = new QPushButton(QStringLiteral("Rescan"));
    auto* spinner = new Spinner(14);
    slot->add(button);
    slot->add(spinner);
    row->addWidget(slot);
    auto* after = new QLabel(QStringLiteral("after"), &window);
    row->addWidget(after);
    window.resize(400, 60);
    spinner->hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QSize largest = button->sizeHint().expandedTo(spinner->sizeHint());
    EXPECT_EQ(slot->size(), largest);
    const QRect afterAt = after->geometry();
    const QRect slotAt = slot->geometry();

    // Busy: the spinner in the button's place, centred; nothing beside it moves.
    button->hide();
    spinner->show();
    QApplication::processEvents();
    EXPECT_EQ(slot->geometry(), slotAt);
    EXPECT_EQ(after->geometry(), afterAt);
    EXPECT_EQ(spinner->geometry().center(), QRect(QPoint(), slot->size()).center());
    EXPECT_EQ(spinner->size(), spinner->sizeHint());
    button->show();
    spinner->hide();
    QApplication::processEvents();
    EXPECT_EQ(after->geometry(), afterAt);
    EXPECT_EQ(button->geometry().center(), QRect(QPoint(), slot->size()).center());

    // A widget that grows grows the slot, and the row makes room for it.
    button->setText(QStringLiteral("Rescan every source folder now"));
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(slot->size(), button->sizeHint().expandedTo(spinner->sizeHint()));
    EXPECT_GT(slot->width(), largest.width());
    EXPECT_EQ(button->size(), button->sizeHint());
    EXPECT_EQ(slot->geometry().right() + 4 + 1, after->geometry().left());
}
