// Every control a person can reach in the main window, each sheet and the settings window has a
// name that assistive technology reads out; sheets take the keyboard when they open and Escape
// closes them. What a screen reader walks (the accessibility tree) gives every control a role and
// a name, every picker its options and value, every sheet its own name.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "App/Support/SheetFixture.hpp"
#include "Sorvik/App/SorvikApp.hpp"
#include "Sorvik/Views/Delivery/DeliveryLists.hpp"
#include "Sorvik/Views/Kit/DeliveryParts.hpp"
#include "Sorvik/Views/Kit/SegmentedPicker.hpp"
#include "Sorvik/Views/Kit/SheetHeader.hpp"
#include "Sorvik/Views/Settings/SettingsView.hpp"

namespace fs = std::filesystem;
using namespace sorvik;
using namespace sorvik::test;
using app::AppSheet;

namespace {

bool interactive(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
}

/// A path of object names and classes, to find a widget the test names.
QString describe(const QWidget* widget) {
    QStringList parts;
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        parts.prepend(w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        if (w->isWindow()) break;
    }
    return parts.join(QLatin1Char('/'));
}

/// The controls shown in `window` that a screen reader would read without a name.
QStringList unnamed(const QWidget* window) {
    QStringList out;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        // A scroll bar of a scrolling area is named by the area; a combo box's list by the combo box.
        if (!widget->isVisibleTo(window) || !interactive(widget) || widget->focusPolicy() == Qt::NoFocus) continue;
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        if (!accessible || accessible->text(QAccessible::Name).trimmed().isEmpty())
            out << describe(widget) + QStringLiteral(" (") + QString::fromLatin1(widget->metaObject()->className()) +
                       QLatin1Char(')');
    }
    return out;
}

class Accessibility : public MediaSuite {
protected:
    static void SetUpTestSuite() {
        makeMedia("vips gaussnoise cover.png 480 600 && vips copy cover.png cover.jpg && printf 'Comet' > notes.txt");
    }
};

}  // namespace

TEST_F(Accessibility, EveryControlOfEveryWindowAndSheetHasAName) {
    TempDir originals;
    SheetFixture f({copyMedia("cover.jpg", originals), copyMedia("notes.txt", originals)}, DeliveryTemplate::flexible(),
                   [](DeliveryFile& file) {
                       if (file.name.ends_with(".jpg")) file.role = FileRole::cover;
                   });
    app::AppStore& store = f.store();
    ASSERT_TRUE(store.selected());
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        store.preferences().setLanguage(QString::fromUtf8(language));
        store.setSheet(std::nullopt);
        // The three pages.
        for (const auto& show :
             std::vector<std::function<void()>>{[&] { store.showProjects(); }, [&] { store.showInbox(); },
                                                [&] { store.select(store.deliveries().front().id); }}) {
            show();
            QApplication::processEvents();
            EXPECT_EQ(unnamed(f.view.get()).join(QLatin1Char('\n')).toStdString(), "");
        }
        for (const AppSheet& sheet :
             {AppSheet::sources(), AppSheet::delivery(), AppSheet::projectRules(), AppSheet::rename(),
              AppSheet::templ(), AppSheet::history(), AppSheet::file(f.files[0].id), AppSheet::file(f.files[1].id),
              AppSheet::crop(f.files[0].id)}) {
            SCOPED_TRACE(sheet.identifier());
            store.setSheet(sheet);
            QApplication::processEvents();
            app::SheetDialog* dialog = f.view->sheetDialog();
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(unnamed(dialog).join(QLatin1Char('\n')).toStdString(), "");
            // The sheet has the keyboard: Escape reaches it and closes it.
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog, Qt::Key_Escape);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !store.sheet(); }, 2000));
        }
        app::SettingsView settings(store, {});
        settings.show();
        QApplication::processEvents();
        EXPECT_EQ(unnamed(&settings).join(QLatin1Char('\n')).toStdString(), "");
    }
}

// The accessibility tree ---------------------------------------------------------------------------------

namespace {

QString roleName(QAccessible::Role role) { return QString::number(static_cast<int>(role), 16); }

/// Walks what a screen reader sees under `node`: an object a person can act on without a role or a
/// name, or a picker without its options and its value, is a fault.
void walkTree(QAccessibleInterface* node, const QString& where, QStringList& faults, int depth = 0) {
    if (!node || !node->isValid() || depth > 60) return;
    const QAccessible::State state = node->state();
    if (state.invisible) return;
    const QAccessible::Role role = node->role();
    const QString name = node->text(QAccessible::Name).trimmed();
    const QString kind =
        node->object() ? QString::fromLatin1(node->object()->metaObject()->className()) : roleName(role);
    const QString here = where + QStringLiteral(" > ") + (name.isEmpty() ? kind : name);
    if (state.focusable) {
        if (role == QAccessible::NoRole || role == QAccessible::Client)
            faults << here + QStringLiteral(": a control without a role");
        if (name.isEmpty()) faults << here + QStringLiteral(": a control without a name (role ") + roleName(role) + ')';
    }
    if (role == QAccessible::Grouping && state.focusable) {
        // A picker: its options are radio buttons, the checked one is its value.
        if (node->childCount() == 0) faults << here + QStringLiteral(": a picker without options");
        QString checked;
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* option = node->child(i);
            if (!option || option->role() != QAccessible::RadioButton || option->text(QAccessible::Name).isEmpty())
                faults << here + QStringLiteral(": an option without a role or a name");
            else if (option->state().checked) checked = option->text(QAccessible::Name);
        }
        if (node->text(QAccessible::Value) != checked) faults << here + QStringLiteral(": a picker without its value");
    }
    for (int i = 0; i < node->childCount(); ++i) walkTree(node->child(i), here, faults, depth + 1);
}

QStringList treeFaults(QWidget* window) {
    QStringList faults;
    walkTree(QAccessible::queryAccessibleInterface(window), QStringLiteral("window"), faults);
    return faults;
}

struct SampleApp {
    TempDir library, resources;
    std::unique_ptr<app::SorvikApp> app;
    SampleApp() {
        fs::copy(SORVIK_SAMPLE_DIR, resources / "RudidEdevov", fs::copy_options::recursive);
        auto storage = std::make_unique<app::MemoryPreferenceStorage>();
        storage->setString(app::Preferences::languageKey, QStringLiteral("en"));
        app = std::make_unique<app::SorvikApp>(*qApp, app::LibraryChoice{library.path(), {}}, std::move(storage),
                                               app::AppLocations{resources.path(), {}});
        app->showMainWindow();
        QApplication::processEvents();
    }
    SampleApp(const SampleApp&) = delete;
    ~SampleApp() { app.reset(); }
};

}  // namespace

TEST(AccessibilityTree, EveryWindowAndSheetOfTheSampleReadsWithRolesNamesAndValues) {
    QAccessible::setActive(true);
    SampleApp f;
    app::AppStore& store = f.app->store();
    store.loadRudidEdevov();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !store.isBusy(); }, 30000));
    ASSERT_FALSE(store.deliveries().empty());
    // The project with the most files.
    const Delivery* project = &store.deliveries().front();
    for (const Delivery& d : store.deliveries())
        if (d.files.size() > project->files.size()) project = &d;
    const UUID projectID = project->id;
    std::vector<DeliveryFile> files = project->files;
    ASSERT_GE(files.size(), 3u);
    QWidget& window = f.app->mainWindow();
    app::ContentView* content = window.findChild<app::ContentView*>();
    ASSERT_TRUE(content);
    for (const char* language : {"en", "zh-Hans"}) {
        SCOPED_TRACE(language);
        store.preferences().setLanguage(QString::fromUtf8(language));
        store.setSheet(std::nullopt);
        for (const auto& show : std::vector<std::function<void()>>{
                 [&] { store.showProjects(); }, [&] { store.showInbox(); }, [&] { store.select(projectID); }}) {
            show();
            QApplication::processEvents();
            EXPECT_EQ(treeFaults(&window).join(QLatin1Char('\n')).toStdString(), "");
        }
        // The sidebar reads the section shown and the inbox count.
        store.showInbox();
        QApplication::processEvents();
        bool inboxRead = false;
        for (auto* button : window.findChildren<QAbstractButton*>()) {
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(button);
            if (!node->text(QAccessible::Name).startsWith(QString::fromStdString(L(InLanguage{language}, "待识别"))))
                continue;
            inboxRead = true;
            EXPECT_EQ(node->role(), QAccessible::PageTab);
            EXPECT_TRUE(node->state().selected);
            if (!store.unassigned().empty()) {
                EXPECT_TRUE(node->text(QAccessible::Name).contains(QString::number(store.unassigned().size())));
            }
        }
        EXPECT_TRUE(inboxRead);
        store.select(projectID);
        std::vector<app::AppSheet> sheets{app::AppSheet::sources(),      app::AppSheet::delivery(),
                                          app::AppSheet::projectRules(), app::AppSheet::rename(),
                                          app::AppSheet::templ(),        app::AppSheet::history()};
        for (const DeliveryFile& file : files) {
            sheets.push_back(app::AppSheet::file(file.id));
            if (file.role == FileRole::cover) sheets.push_back(app::AppSheet::crop(file.id));
        }
        for (const app::AppSheet& sheet : sheets) {
            SCOPED_TRACE(sheet.identifier());
            store.setSheet(sheet);
            QApplication::processEvents();
            app::SheetDialog* dialog = content->sheetDialog();
            ASSERT_NE(dialog, nullptr);
            if (auto* toggle = dialog->findChild<app::DisclosureButton*>()) toggle->click();
            QApplication::processEvents();
            const QString name = QAccessible::queryAccessibleInterface(dialog)->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty());
            EXPECT_NE(name, QStringLiteral("Sorvik"));
            EXPECT_EQ(treeFaults(dialog).join(QLatin1Char('\n')).toStdString(), "");
        }
        store.setSheet(std::nullopt);
        f.app->showSettings();
        QApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->findChild<app::SettingsView*>()) {
                EXPECT_EQ(treeFaults(top).join(QLatin1Char('\n')).toStdString(), "");
            }
        }
    }
}

TEST_F(Accessibility, ACheckRowReadsItsLevelTitleAndDetailAndAPickerItsOptions) {
    QAccessible::setActive(true);
    TempDir originals;
    DeliveryTemplate rules = DeliveryTemplate::flexible();
    rules.coverRatio = 0.75;
    SheetFixture f({copyMedia("cover.jpg", originals), copyMedia("notes.txt", originals)}, rules,
                   [](DeliveryFile& file) {
                       if (file.name.ends_with(".jpg")) file.role = FileRole::cover;
                   });
    app::AppStore& store = f.store();
    store.setSheet(AppSheet::delivery());
    QApplication::processEvents();
    auto* checks = f.view->sheetDialog()->findChild<app::RowListView*>();
    ASSERT_TRUE(checks);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(checks);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    ASSERT_GT(list->childCount(), 0);
    const QString first = list->child(0)->text(QAccessible::Name);
    EXPECT_TRUE(first.startsWith(QStringLiteral("Warning: ") + english("封面比例需要调整") + QStringLiteral(", ")))
        << first.toStdString();
    EXPECT_EQ(list->child(0)->text(QAccessible::Description), english("裁切封面"));
    // The file's role: five options, the cover checked, and choosing one by its action.
    store.setSheet(AppSheet::file(f.files[0].id));
    QApplication::processEvents();
    auto* picker = f.view->sheetDialog()->findChild<app::SegmentedPicker*>();
    ASSERT_TRUE(picker);
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(picker);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), english("文件用途"));
    ASSERT_EQ(group->childCount(), 5);
    EXPECT_EQ(group->text(QAccessible::Value),
              QString::fromStdString(L(InLanguage{"en"}, FileRoles::label(FileRole::cover))));
    EXPECT_TRUE(group->child(1)->state().checked);
    EXPECT_FALSE(group->child(0)->state().checked);
    group->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(picker->current(), 0);
    EXPECT_TRUE(group->child(0)->state().checked);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(f.view->sheetDialog())->text(QAccessible::Name),
              f.view->sheetDialog()->findChild<app::SheetHeader*>()->windowTitle());
}

TEST(AccessibilityTree, ABusyIndicatorIsReadAsBusyByWhatGoesOn) {
    QAccessible::setActive(true);
    QWidget window;
    auto* spinner = new app::Spinner(14, &window);
    spinner->setAccessibleName(QStringLiteral("Reading files"));
    window.show();
    QApplication::processEvents();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(spinner);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->role(), QAccessible::ProgressBar);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Reading files"));
    EXPECT_TRUE(node->state().busy);
    spinner->hide();
    EXPECT_FALSE(node->state().busy);
}
