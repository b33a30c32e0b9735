#pragma once
// What the topic cleaning and the grouping of ProjectMatcher share; not for other callers.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <unicode/regex.h>

#include "SorvikCore/ProjectMatcher.hpp"

namespace sorvik::ProjectMatcher::parts {

/// User-perceived characters. When no code point joins a cluster (break class Other
/// throughout, as for plain letters and Han), they are the code points.
std::size_t characterCount(std::string_view s);

/// The cleaning of names into topics, with matchers of its own (matchers are not shareable).
class TopicCleaner {
public:
    TopicCleaner();
    ~TopicCleaner();
    TopicCleaner(TopicCleaner&&) noexcept = default;
    TopicCleaner& operator=(TopicCleaner&&) noexcept = default;

    std::optional<std::string> topic(std::string_view name);

private:
    std::unique_ptr<icu::RegexMatcher> date_, sequence_, suffix_, digits_, defaultName_, hash_;
};

/// Folder hints already cleaned into topics, by hint.
using FolderTopics = std::unordered_map<std::string, std::optional<std::string>>;

/// hint(asset) with the caller's cleaner; each folder hint is cleaned once into `folderTopics`
/// when one is given (many assets share a folder hint).
std::optional<ProjectHint> hintWith(const IndexedAsset& asset, TopicCleaner& cleaner, FolderTopics* folderTopics);

/// The key a project is known by: its discovery key, else the key of its name.
std::string projectKey(const Delivery& project);

}  // namespace sorvik::ProjectMatcher::parts
