// What the store works out from its state for the views: the selected project, its checks and
// signature, and the assets by identifier.
#include <unordered_set>

#include "Sorvik/Stores/AppStore.hpp"
#include "SorvikCore/CheckEngine.hpp"
#include "SorvikCore/Exporter.hpp"

namespace sorvik::app {

const Delivery* AppStore::selected() const {
    if (!selectedID_) return nullptr;
    for (const Delivery& delivery : *deliveries_) {
        if (delivery.id == *selectedID_) return &delivery;
    }
    return nullptr;
}

AppStore::Derived& AppStore::derivedFor(const Delivery& project) const {
    // Projects not taken for editing since the last comparison outside an operation (an export's
    // record aside) are not compared again: every view asks several times per change.
    if (derived_ && derived_->project == project.id && derived_->revision == contentRevision()) return *derived_;
    // Thousands of files are compared rather than checked, encoded and hashed again: the menus,
    // the delivery sheet and the export command all ask on every change.
    if (!derived_ || derived_->project != project.id || derived_->name != project.name ||
        !(derived_->templ == project.templ) || derived_->files != project.files) {
        derived_ = Derived{project.id, project.name, project.files, project.templ, {}, {}, {}};
    }
    // Within an operation a project taken for editing may still change.
    derived_->revision = changeDepth_ == 0 ? std::optional(contentRevision()) : std::nullopt;
    return *derived_;
}

const std::vector<DeliveryCheck>& AppStore::checks() const {
    static const std::vector<DeliveryCheck> none;
    const Delivery* project = selected();
    if (!project) return none;
    Derived& derived = derivedFor(*project);
    if (!derived.checks) {
        derived.checks = CheckEngine::checks(*project);
        ++checksRevision_;
    }
    return *derived.checks;
}

std::uint64_t AppStore::checksRevision() const {
    checks();
    return checksRevision_;
}

bool AppStore::hasErrors() const {
    for (const DeliveryCheck& check : checks()) {
        if (check.level == CheckLevel::error) return true;
    }
    return false;
}

std::vector<DeliveryCheck> AppStore::issues() const {
    std::vector<DeliveryCheck> result;
    for (const DeliveryCheck& check : checks()) {
        if (check.level != CheckLevel::pass) result.push_back(check);
    }
    return result;
}

bool AppStore::latestIsCurrent() const {
    const Delivery* project = selected();
    if (!project || project->exports.empty()) return false;
    // Equal records sign alike (but for a zero's sign, which changes nothing exported).
    Derived& derived = derivedFor(*project);
    if (!derived.signature) derived.signature = DeliveryExporter::signature(*project);
    return project->exports.back().signature == *derived.signature;
}

void AppStore::knowSignature(const UUID& project, std::uint64_t content, const std::string& signature) {
    const Delivery* current = selected();
    if (!current || current->id != project || contentRevision() != content) return;
    Derived& derived = derivedFor(*current);
    if (!derived.signature) derived.signature = signature;
}

bool AppStore::canUndo() const { return removalUndo_ && selectedID_ && removalUndo_->deliveryID() == *selectedID_; }

const AssetIdIndex& AppStore::assetIndex() const {
    if (!assetIndexValid_) {
        assetIndex_.build(workspace_->assets);
        assetIndexValid_ = true;
    }
    return assetIndex_;
}

const IndexedAsset* AppStore::assetFor(const UUID& id) const {
    const std::optional<std::size_t> place = assetIndex().find(workspace_->assets, id);
    return place ? &workspace_->assets[*place] : nullptr;
}

std::size_t AppStore::distinctAssetCount() const {
    if (distinctAssets_ && distinctAssets_->first == searchRevision_) return distinctAssets_->second;
    const AssetIdIndex& assets = assetIndex();
    // Files are nearly always indexed assets too: only the others are collected.
    std::unordered_set<UUID> others;
    for (const Delivery& project : deliveries()) {
        for (const DeliveryFile& file : project.files) {
            if (!assets.find(workspace_->assets, file.id)) others.insert(file.id);
        }
    }
    distinctAssets_.emplace(searchRevision_, assets.size() + others.size());
    return distinctAssets_->second;
}

IndexedAsset* AppStore::assetFor(const UUID& id) {
    // Only for a change: a snapshot held elsewhere keeps the asset as it was.
    const IndexedAsset* found = std::as_const(*this).assetFor(id);
    if (!found) return nullptr;
    const std::size_t position = static_cast<std::size_t>(found - workspace_->assets.data());
    return &workspace_.edit().assets[position];
}

}  // namespace sorvik::app
