// A sheet acts on the project (and file) it was opened for: through a change of the selection, a
// deleted project and a library that another program replaced while the sheet was open.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "App/Support/LibrarySupport.hpp"
#include "App/Support/StoreHarness.hpp"
#include "SorvikCore/Localization.hpp"
#include "SorvikCore/Repository.hpp"

namespace fs = std::filesystem;
using namespace sorvik;
using namespace sorvik::test;
using app::AppSheet;

namespace {

/// Two projects on a real library whose saves are written on the saver's thread.
struct TwoProjects {
    TempDir library, originals;
    Delivery harbor = projectNamed("Harbor Launch");
    Delivery cedar = projectNamed("Cedar Tour");
    IndexedAsset cover = indexedAsset(originalAt(originals / "cover.png"), cedar.id);
    IndexedAsset waiting = indexedAsset(originalAt(originals / "waiting.png"));
    FakePlatform platform;
    app::Preferences preferences{std::make_unique<app::MemoryPreferenceStorage>()};
    app::HeldJobRunner* jobs = nullptr;
    std::unique_ptr<app::AppStore> store;

    TwoProjects() {
        writeLibrary(library.path(), libraryOf({harbor, cedar}, {cover, waiting}));
        auto held = std::make_unique<app::HeldJobRunner>();
        jobs = held.get();
        store = std::make_unique<app::AppStore>(app::LibraryChoice{library.path(), {}}, platform, preferences,
                                                std::move(held), app::AppLocations{}, /*saveInBackground=*/true);
    }
    ~TwoProjects() { store->shutdown(); }
    void settle() {
        for (int i = 0; i < 100; ++i) {
            store->flushSaves();
            QCoreApplication::processEvents();
            if (!jobs->runNext() && (store->flushSaves(), jobs->pending() == 0)) break;
        }
    }
    /// Another program puts `state` in place of "workspace.json"; the store's next save meets it
    /// and reads it again.
    void replaceFromOutside(const WorkspaceState& state) {
        TempDir elsewhere;
        Repository(elsewhere.path()).saveWorkspace(state);
        fs::copy_file(elsewhere / "workspace.json", library / "incoming.tmp");
        fs::rename(library / "incoming.tmp", library / "workspace.json");
        store->setAutomaticScan(!store->workspace().automaticScan);
        settle();
    }
    std::string nameOf(const UUID& id) const { return projectIn(store->deliveries(), id).name; }
};

}  // namespace

TEST(StoreSheets, ASheetSavesIntoTheProjectItOpenedForWhateverIsSelectedSince) {
    TwoProjects f;
    auto& store = *f.store;
    store.select(f.harbor.id);
    store.setSheet(AppSheet::rename());
    ASSERT_TRUE(store.sheet());
    EXPECT_EQ(store.sheet()->project(), f.harbor.id);
    // The sheet stays on its project, and saves into it, with another one selected.
    store.select(f.cedar.id);
    ASSERT_TRUE(store.sheet());
    EXPECT_EQ(store.sheet()->project(), f.harbor.id);
    EXPECT_TRUE(store.updateOpened(store.sheet()->project(), [](Delivery& d) { d.name = "Harbor Launch 2"; }));
    EXPECT_EQ(f.nameOf(f.harbor.id), "Harbor Launch 2");
    EXPECT_EQ(f.nameOf(f.cedar.id), "Cedar Tour");

    // A file sheet from a project carries it; one from the inbox carries none.
    store.setSheet(AppSheet::file(f.cover.id()));
    EXPECT_EQ(store.sheet()->project(), f.cedar.id);
    store.setSheet(AppSheet::file(f.waiting.id()));
    EXPECT_FALSE(store.sheet()->project());

    // The delivery sheet and the warnings show the selected project: another selection ends them.
    store.setSheet(AppSheet::delivery());
    store.setShowWarnings(true);
    EXPECT_EQ(store.warningsProject(), f.cedar.id);
    store.select(f.harbor.id);
    EXPECT_FALSE(store.sheet());
    EXPECT_FALSE(store.showWarnings());
    // Warnings confirmed for Cedar Tour export nothing while Harbor Launch is selected.
    f.platform.answers.push_back({f.originals.path()});
    store.chooseExportDestination(true, f.cedar.id);
    EXPECT_TRUE(f.platform.requests.empty());
    EXPECT_FALSE(store.isBusy());
}

TEST(StoreSheets, ASaveForAProjectThatIsGoneChangesNothingClosesTheSheetAndSaysWhy) {
    TwoProjects f;
    auto& store = *f.store;
    store.select(f.harbor.id);
    store.setSheet(AppSheet::templ());
    const std::optional<UUID> opened = store.sheet()->project();
    // Deleted from a menu under the sheet: the sheet closes with its project.
    store.deleteProject(f.harbor.id);
    f.settle();
    EXPECT_FALSE(store.sheet());
    // A save that still comes (a second click queued) touches no other project.
    store.setSheet(AppSheet::history());
    EXPECT_FALSE(store.updateOpened(opened, [](Delivery& d) { d.name = "Renamed"; }));
    EXPECT_FALSE(store.updateOpened(std::nullopt, [](Delivery& d) { d.name = "Renamed"; }));
    EXPECT_EQ(f.nameOf(f.cedar.id), "Cedar Tour");
    EXPECT_FALSE(store.sheet());
    ASSERT_TRUE(store.notice());
    EXPECT_EQ(*store.notice(), "项目已不存在，这次更改没有保存。");
    {
        LanguageScope english("en");
        EXPECT_EQ(L(*store.notice()), "The project no longer exists. This change was not saved.");
    }
    // A file edit for a file that is gone.
    DeliveryFile gone = originalAt(f.originals / "gone.png");
    store.setSheet(AppSheet::file(gone.id));
    EXPECT_FALSE(store.editFile(gone));
    EXPECT_FALSE(store.sheet());
    EXPECT_EQ(store.notice(), "文件已不存在，这次更改没有保存。");
}

TEST(StoreSheets, ANewProjectsSheetNeverRenamesAnotherProjectAfterTheLibraryWasReplaced) {
    TwoProjects f;
    auto& store = *f.store;
    const WorkspaceState before = Repository(f.library.path()).loadWorkspace();
    store.newDelivery();
    f.settle();
    ASSERT_TRUE(store.sheet());
    ASSERT_EQ(store.sheet()->kind(), AppSheet::Kind::projectRules);
    const std::optional<UUID> fresh = store.sheet()->project();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh, store.selectedID());

    // A backup restored over the library: the new project is not in it.
    f.replaceFromOutside(before);
    ASSERT_FALSE(store.project(*fresh));
    // The selection fell to another project; the sheet closed, and the user is told.
    ASSERT_TRUE(store.selectedID());
    EXPECT_NE(store.selectedID(), fresh);
    EXPECT_FALSE(store.sheet());
    ASSERT_TRUE(store.notice());
    EXPECT_NE(store.notice()->find("打开的窗口所针对的内容已"), std::string::npos) << *store.notice();
    {
        LanguageScope english("en");
        EXPECT_NE(L(*store.notice()).find("it was closed without saving"), std::string::npos) << L(*store.notice());
    }
    // The name typed into the sheet before it closed goes nowhere.
    EXPECT_FALSE(store.updateOpened(fresh, [](Delivery& d) { d.name = "Typed name"; }));
    f.settle();
    for (const Delivery& project : Repository(f.library.path()).loadWorkspace().projects)
        EXPECT_NE(project.name, "Typed name");
    EXPECT_EQ(f.nameOf(f.harbor.id), "Harbor Launch");
    EXPECT_EQ(f.nameOf(f.cedar.id), "Cedar Tour");
}

TEST(StoreSheets, AReloadClosesOnlyASheetWhoseProjectOrFileChanged) {
    TwoProjects f;
    auto& store = *f.store;
    store.select(f.cedar.id);
    store.setSheet(AppSheet::rename());
    // Another project changed: the sheet on Cedar Tour stays.
    WorkspaceState outside = Repository(f.library.path()).loadWorkspace();
    for (Delivery& project : outside.projects)
        if (project.id == f.harbor.id) project.name = "Harbor Launch (edited elsewhere)";
    f.replaceFromOutside(outside);
    EXPECT_EQ(f.nameOf(f.harbor.id), "Harbor Launch (edited elsewhere)");
    ASSERT_TRUE(store.sheet());
    EXPECT_EQ(store.sheet()->project(), f.cedar.id);

    // Cedar Tour itself renamed elsewhere: its sheet closes.
    outside = Repository(f.library.path()).loadWorkspace();
    for (Delivery& project : outside.projects)
        if (project.id == f.cedar.id) project.name = "Cedar Tour (edited elsewhere)";
    f.replaceFromOutside(outside);
    EXPECT_EQ(f.nameOf(f.cedar.id), "Cedar Tour (edited elsewhere)");
    EXPECT_FALSE(store.sheet());

    // A crop sheet whose file changed elsewhere closes; the edit it was making is not applied.
    store.setSheet(AppSheet::crop(f.cover.id()));
    ASSERT_TRUE(store.sheet());
    outside = Repository(f.library.path()).loadWorkspace();
    for (IndexedAsset& asset : outside.assets)
        if (asset.id() == f.cover.id()) asset.file.role = FileRole::extra;
    for (Delivery& project : outside.projects)
        for (DeliveryFile& file : project.files)
            if (file.id == f.cover.id()) file.role = FileRole::extra;
    f.replaceFromOutside(outside);
    EXPECT_FALSE(store.sheet());
}
