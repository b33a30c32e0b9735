// Sheets and what they were opened for: a sheet edits the project (or file) it was opened for,
// never whatever is selected when it saves, and closes once that is gone or was replaced.
#include <algorithm>

#include "Sorvik/Stores/AppStore.hpp"

namespace sorvik::app {

namespace {

const Delivery* findProject(const std::vector<Delivery>& projects, const UUID& id) {
    const auto found =
        std::find_if(projects.begin(), projects.end(), [&](const Delivery& project) { return project.id == id; });
    return found == projects.end() ? nullptr : &*found;
}

/// The record of a file as the index or the projects hold it.
std::optional<DeliveryFile> findFile(const std::vector<Delivery>& projects, const std::vector<IndexedAsset>& assets,
                                     const UUID& id) {
    for (const IndexedAsset& asset : assets) {
        if (asset.id() == id) return asset.file;
    }
    for (const Delivery& project : projects) {
        for (const DeliveryFile& file : project.files) {
            if (file.id == id) return file;
        }
    }
    return std::nullopt;
}

/// Whether a project is the same one with the same content: what a sheet shows and edits.
bool sameProject(const Delivery* a, const Delivery* b) {
    if (!a || !b) return a == b;
    return a->name == b->name && a->files == b->files && a->templ == b->templ && a->keywords == b->keywords &&
           a->exports.size() == b->exports.size();
}

}  // namespace

const Delivery* AppStore::project(const UUID& id) const { return findProject(*deliveries_, id); }

bool AppStore::updateOpened(const std::optional<UUID>& project, const std::function<void(Delivery&)>& change) {
    if (project && update(*project, change)) return true;
    if (recoveryMode_) return false;
    closeSheetsFor("项目已不存在，这次更改没有保存。");
    return false;
}

void AppStore::closeSheetsFor(std::optional<std::string> notice) {
    ChangeBatch batch(*this);
    setSheet(std::nullopt);
    setShowWarnings(false);
    if (notice) setNotice(std::move(notice));
}

void AppStore::settleSheets() {
    if (sheet_ && sheet_->project()) {
        const bool gone = !project(*sheet_->project());
        // The delivery sheet shows the selected project: another selection ends it.
        const bool elsewhere = sheet_->kind() == AppSheet::Kind::delivery && selectedID_ != sheet_->project();
        if (gone || elsewhere) setSheet(std::nullopt);
    }
    if (showWarnings_ && warningsProject_ != selectedID_) setShowWarnings(false);
}

bool AppStore::closeReplacedSheets(const std::vector<Delivery>& projects, const std::vector<IndexedAsset>& assets) {
    bool replaced = false;
    if (sheet_ && sheet_->project()) {
        replaced = !sameProject(findProject(projects, *sheet_->project()), project(*sheet_->project()));
    }
    if (sheet_ && sheet_->fileID()) {
        replaced = replaced || findFile(projects, assets, *sheet_->fileID()) !=
                                   findFile(*deliveries_, workspace_->assets, *sheet_->fileID());
    }
    if (showWarnings_ && warningsProject_) {
        replaced = replaced || !sameProject(findProject(projects, *warningsProject_), project(*warningsProject_));
    }
    if (!replaced) return false;
    closeSheetsFor(std::nullopt);
    return true;
}

}  // namespace sorvik::app
