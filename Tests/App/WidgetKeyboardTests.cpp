// The keyboard alone reaches every control: Tab walks each window and sheet in the order they are
// drawn, the delivery workspace's rows act on Return and open their menu on the menu key, focus
// comes back where it was when a sheet closes, and the menu commands work over an open sheet.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTest>

#include "App/Support/FocusWalk.hpp"
#include "App/Support/ProjectLibrary.hpp"
#include "App/Support/SheetFixture.hpp"
#include "Sorvik/App/SorvikApp.hpp"
#include "Sorvik/Views/Delivery/DeliveryLists.hpp"
#include "Sorvik/Views/Kit/DeliveryParts.hpp"
#include "Sorvik/Views/Settings/SettingsView.hpp"
#include "Sorvik/Views/Sidebar/SidebarView.hpp"

namespace fs = std::filesystem;
using namespace sorvik;
using namespace sorvik::test;
using namespace sorvik::app;

namespace {

/// Rules that want a 3:4 cover: a 4:5 cover is a warning with "裁切封面".
DeliveryTemplate coverRules() {
    DeliveryTemplate rules = DeliveryTemplate::flexible();
    rules.coverRatio = 0.75;
    return rules;
}

void markCover(DeliveryFile& file) {
    if (file.name.ends_with(".jpg")) file.role = FileRole::cover;
}

class Keyboard : public MediaSuite {
protected:
    static void SetUpTestSuite() {
        makeMedia("vips gaussnoise cover.png 480 600 && vips copy cover.png cover.jpg && printf 'Comet' > notes.txt");
    }
};

/// The check list and the list of all files of the delivery sheet shown now.
std::pair<RowListView*, RowListView*> deliveryLists(SheetFixture& f) {
    SheetDialog* dialog = f.view->sheetDialog();
    if (!dialog) return {};
    const QList<RowListView*> lists = dialog->findChildren<RowListView*>();
    if (lists.size() != 2) return {};
    return {lists[0], lists[1]};
}

/// The main window's columns: the sidebar is read before the page.
int mainColumn(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const SidebarView*>(w)) return 0;
    }
    return 1;
}

void expectWalk(QWidget* window, const char* what, const std::function<int(const QWidget*)>& column = {}) {
    const FocusWalk walk = walkFocus(window, column);
    QStringList chain;
    for (const QWidget* w : walk.chain) chain << describeWidget(w);
    EXPECT_TRUE(walk.faults.isEmpty()) << what << ":\n"
                                       << walk.faults.join(QLatin1Char('\n')).toStdString() << "\nwalked:\n"
                                       << chain.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(walk.chain.isEmpty()) << what;
}

/// The app on a library of one project with a cover that needs cropping.
/// The sample's folders are at hand to connect.
struct KeyboardApp {
    TempDir library, resources;
    std::vector<DeliveryFile> files;
    std::unique_ptr<SorvikApp> app;
    explicit KeyboardApp(const std::vector<fs::path>& originals) {
        files = writeProjectLibrary(library.path(), originals, coverRules(), markCover);
        fs::copy(SORVIK_SAMPLE_DIR, resources / "RudidEdevov", fs::copy_options::recursive);
        auto storage = std::make_unique<MemoryPreferenceStorage>();
        storage->setString(Preferences::languageKey, QStringLiteral("en"));
        app = std::make_unique<SorvikApp>(*qApp, LibraryChoice{library.path(), {}}, std::move(storage),
                                          AppLocations{resources.path(), {}});
        app->showMainWindow();
        QApplication::processEvents();
    }
    KeyboardApp(const KeyboardApp&) = delete;
    ~KeyboardApp() { app.reset(); }
    /// Opens a sheet and waits until it has the keyboard.
    SheetDialog* open(const AppSheet& sheet) {
        app->store().setSheet(sheet);
        QApplication::processEvents();
        SheetDialog* dialog = app->mainWindow().content()->sheetDialog();
        if (dialog) {
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        }
        return dialog;
    }
};

}  // namespace

TEST_F(Keyboard, TheDeliveryRowsTakeTheKeyboardRunTheirActionAndOpenTheirMenu) {
    TempDir originals;
    SheetFixture f({copyMedia("cover.jpg", originals), copyMedia("notes.txt", originals)}, coverRules(), markCover);
    AppStore& store = f.store();
    ASSERT_TRUE(store.selected());
    store.setSheet(AppSheet::delivery());
    QApplication::processEvents();
    auto [checks, files] = deliveryLists(f);
    ASSERT_TRUE(checks && files);
    // The warning comes first; Return on it crops the cover.
    EXPECT_TRUE(checks->focusPolicy() & Qt::TabFocus);
    checks->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    ASSERT_TRUE(checks->currentIndex().isValid());
    EXPECT_EQ(checks->currentIndex().row(), 0);
    EXPECT_EQ(checks->currentIndex().data(Qt::AccessibleTextRole).toString().left(8), QStringLiteral("Warning:"));
    QTest::keyClick(checks, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(store.sheet());
    EXPECT_EQ(store.sheet()->identifier(), AppSheet::crop(f.files[0].id).identifier());

    // The files: opened, reached, moved through with the arrows.
    store.setSheet(AppSheet::delivery());
    QApplication::processEvents();
    std::tie(checks, files) = deliveryLists(f);
    ASSERT_TRUE(files);
    auto* toggle = f.view->sheetDialog()->findChild<DisclosureButton*>();
    ASSERT_TRUE(toggle);
    toggle->click();
    QApplication::processEvents();
    ASSERT_TRUE(files->isVisible());
    files->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(files->currentIndex().row(), 0);
    QTest::keyClick(files, Qt::Key_Down);
    EXPECT_EQ(files->currentIndex().row(), 1);
    // The menu key opens the row's menu: the roles and the removal.
    QTest::keyClick(files, Qt::Key_Menu);
    QApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* action : menu->actions()) texts << action->text();
    EXPECT_TRUE(texts.contains(english("从交付中移除"))) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(texts.contains(QString::fromStdString(
        L(InLanguage{"en"}, "设为{0}", {L(InLanguage{"en"}, FileRoles::label(FileRole::cover))}))))
        << texts.join(QLatin1Char('|')).toStdString();
    menu->close();
    QApplication::processEvents();
    // Shift+F10 opens it too.
    QTest::keyClick(files, Qt::Key_F10, Qt::ShiftModifier);
    QApplication::processEvents();
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    for (QAction* action : menu->actions()) {
        if (action->text() == english("从交付中移除")) action->trigger();
    }
    menu->close();
    QApplication::processEvents();
    ASSERT_TRUE(store.selected());
    EXPECT_EQ(store.selected()->files.size(), 1u);
    EXPECT_EQ(store.selected()->files[0].id, f.files[0].id);
    // Return on a file opens its detail.
    std::tie(checks, files) = deliveryLists(f);
    ASSERT_TRUE(files);
    if (!files->isVisible()) f.view->sheetDialog()->findChild<DisclosureButton*>()->click();
    files->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    QTest::keyClick(files, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(store.sheet());
    EXPECT_EQ(store.sheet()->identifier(), AppSheet::file(f.files[0].id).identifier());
}

TEST_F(Keyboard, TabWalksEveryWindowAndSheetInTheOrderItIsDrawn) {
    TempDir originals;
    KeyboardApp f({copyMedia("cover.jpg", originals), copyMedia("notes.txt", originals)});
    AppStore& store = f.app->store();
    QWidget& window = f.app->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The sample's sources are listed in the sidebar, made after everything else.
    store.loadRudidEdevov();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isBusy(); }, 30000));
    ASSERT_EQ(store.workspace().sources.size(), 3u);
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        store.preferences().setLanguage(QString::fromUtf8(language));
        store.setSheet(std::nullopt);
        QApplication::processEvents();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        store.showProjects();
        QApplication::processEvents();
        expectWalk(&window, "overview", mainColumn);
        store.showInbox();
        QApplication::processEvents();
        expectWalk(&window, "inbox", mainColumn);
        for (const Delivery& project : store.deliveries()) {
            if (!project.files.empty() && project.files[0].id == f.files[0].id) store.select(project.id);
        }
        ASSERT_TRUE(store.selected());
        QApplication::processEvents();
        expectWalk(&window, "project", mainColumn);
        for (const AppSheet& sheet :
             {AppSheet::sources(), AppSheet::delivery(), AppSheet::projectRules(), AppSheet::rename(),
              AppSheet::templ(), AppSheet::history(), AppSheet::file(f.files[0].id), AppSheet::file(f.files[1].id),
              AppSheet::crop(f.files[0].id)}) {
            SheetDialog* dialog = f.open(sheet);
            ASSERT_TRUE(dialog) << sheet.identifier();
            if (auto* toggle = dialog->findChild<DisclosureButton*>()) {
                toggle->click();
                QApplication::processEvents();
            }
            expectWalk(dialog, sheet.identifier().c_str());
            if (sheet.kind() == AppSheet::Kind::delivery) {
                // Both lists of the workspace are reached.
                const FocusWalk walk = walkFocus(dialog);
                int lists = 0;
                for (QWidget* w : walk.chain) lists += qobject_cast<RowListView*>(w) ? 1 : 0;
                EXPECT_EQ(lists, 2);
            }
        }
        store.setSheet(AppSheet::delivery());
        store.setShowWarnings(true);
        QApplication::processEvents();
        SheetDialog* warnings = f.app->mainWindow().content()->warningDialog();
        ASSERT_TRUE(warnings);
        ASSERT_TRUE(QTest::qWaitForWindowActive(warnings));
        expectWalk(warnings, "warnings");
        store.setShowWarnings(false);
        store.setSheet(std::nullopt);
        QApplication::processEvents();
    }
    SettingsView settings(store, {});
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    expectWalk(&settings, "settings");
}

TEST_F(Keyboard, FocusComesBackWhereItWasWhenASheetCloses) {
    TempDir originals;
    KeyboardApp f({copyMedia("cover.jpg", originals)});
    AppStore& store = f.app->store();
    QWidget& window = f.app->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The sidebar's sources button opens the sources sheet from the keyboard.
    QAbstractButton* sources = nullptr;
    for (auto* button : window.findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == english("管理来源与归档")) sources = button;
    }
    ASSERT_TRUE(sources);
    sources->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sources, Qt::Key_Space);
    QApplication::processEvents();
    SheetDialog* dialog = f.app->mainWindow().content()->sheetDialog();
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.sheet(); }, 2000));
    // A window manager activates the window below; the offscreen platform is told to.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), sources);
}

TEST_F(Keyboard, TheMenuCommandsWorkOverAnOpenSheet) {
    TempDir originals;
    KeyboardApp f({copyMedia("cover.jpg", originals)});
    AppStore& store = f.app->store();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.app->mainWindow()));
    ASSERT_TRUE(store.selected());
    ASSERT_FALSE(store.hasErrors());
    ASSERT_FALSE(store.issues().empty());
    // The export command from the delivery workspace itself: the warnings come up.
    SheetDialog* delivery = f.open(AppSheet::delivery());
    ASSERT_TRUE(delivery);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : delivery, Qt::Key_E,
                    Qt::ControlModifier | Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_TRUE(store.showWarnings());
    store.setShowWarnings(false);
    QApplication::processEvents();
    // Navigation from the rules sheet.
    SheetDialog* rules = f.open(AppSheet::templ());
    ASSERT_TRUE(rules);
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : rules, Qt::Key_2, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(store.section(), WorkspaceSection::inbox);
    // F10 opens the File menu over the sheet; Quit is in it.
    QTest::keyClick(rules, Qt::Key_F10);
    QApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->actions().contains(f.app->action(Command::quit)));
    menu->close();
    QApplication::processEvents();
    // Quit from the delivery workspace.
    delivery = f.open(AppSheet::delivery());
    ASSERT_TRUE(delivery);
    EXPECT_FALSE(f.app->isQuitting());
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : delivery, Qt::Key_Q,
                    Qt::ControlModifier);
    EXPECT_TRUE(f.app->isQuitting());
}
