#pragma once
// The walk of one source folder, on threads the scan may give up on.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "SorvikCore/AbandonableWork.hpp"
#include "SorvikCore/AssetReuse.hpp"
#include "SorvikCore/FolderDescriptors.hpp"
#include "SorvikCore/FolderWalk.hpp"
#include "SorvikCore/WorkspaceModels.hpp"

namespace sorvik::FolderIndexer {

/// The error of a scan beyond `limit` files from sources.
std::string limitMessage(std::int64_t limit);

/// One stretch of a source's walk, in discovery order: its candidates and the last error of
/// each kind met in it.
struct WalkPart {
    std::vector<AssetReuse::Candidate> candidates;
    std::optional<std::string> nameError;  // a name that cannot be stored
    std::optional<std::string> walkError;  // a folder that could not be read
};

/// What the first job of a source's walk gives: the source's errors before any entry, else its
/// stretches in order. A stretch with `subfolder` set is walked by a job of its own, below the
/// folders `outer`.
struct WalkResult {
    struct Piece {
        WalkPart part;
        std::optional<std::string> subfolder;
    };
    std::optional<std::string> error;
    std::vector<Piece> pieces;
    std::vector<FolderWalk::FolderID> outer;
};

/// What a walk of a source shares between its jobs: the settings, the open root and the count
/// of files taken.
struct WalkContext {
    SourceFolder source;
    std::vector<FolderWalk::FolderID> excluded;  // folders never entered, by identity
    files::SharedFolder root;                    // every folder and file is opened below it
    std::int64_t limit = 0;
    std::size_t prefix = 0;  // of the root, with its slash
    std::atomic<std::int64_t> taken{0};
};

/// Walks `folder` of a source (the root or a folder directly in it) into `part`, below the
/// source's open root. With `split`, the folders directly in it are not entered but left to
/// jobs of their own, as pieces.
void walkFolder(WalkContext& context, const std::string& folder, const std::vector<FolderWalk::FolderID>& outer,
                std::stop_token stop, const abandonable::Beat& beat, std::vector<WalkResult::Piece>& pieces,
                bool split);

/// The first job of a source's walk; runs on a thread of its own, which the scan may give up
/// on, as do the jobs of its folders. Every file system access of a source happens on them, so
/// the status of each candidate is taken.
void walkSource(const std::shared_ptr<WalkContext>& context, std::stop_token stop, const abandonable::Beat& beat,
                WalkResult& out);

}  // namespace sorvik::FolderIndexer
