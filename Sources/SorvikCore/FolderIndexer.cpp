#include "SorvikCore/FolderIndexer.hpp"

#include <cerrno>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "SorvikCore/AbandonableWork.hpp"
#include "SorvikCore/AssetReuse.hpp"
#include "SorvikCore/CheckEngine.hpp"
#include "SorvikCore/FileSystem.hpp"
#include "SorvikCore/FolderDescriptors.hpp"
#include "SorvikCore/FolderWalk.hpp"
#include "SorvikCore/ProjectHintFile.hpp"
#include "SorvikCore/ProjectMatcher.hpp"
#include "SorvikCore/SourceWalk.hpp"
#include "SorvikCore/StallMemory.hpp"

namespace sorvik::FolderIndexer {

const std::vector<std::string>& bundleExtensions() {
    // Linux has no bundles of its own: folders named like the usual bundles (applications, plug-ins,
    // frameworks, photo and media libraries, documents saved as folders, project bundles and
    // asset catalogues) are treated as such.
    static const std::vector<std::string> extensions{
        "app",  "bundle", "framework", "photoslibrary", "fcpbundle", "imovielibrary", "logicx", "band",
        "rtfd", "pages",  "numbers",   "key",           "xcodeproj", "xcassets",      "plugin", "kext"};
    return extensions;
}

namespace {

namespace fs = std::filesystem;

std::string parentFolder(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

/// Candidates inspected ahead together: enough to keep every thread busy, few enough for
/// steady progress.
constexpr std::size_t inspectionBatch = 200;

std::string unresponsiveMessage() { return "来源文件夹没有响应，本次扫描已跳过。"; }

/// Whether a linked file exists (a final link followed) and its own attributes (lstat).
struct LinkedFile {
    bool exists = false;
    std::optional<struct statx> status;
    std::optional<std::string> identity;
};

LinkedFile checkLinkedFile(const std::string& path) {
    LinkedFile file;
    file.exists = AssetReuse::linkedFileExists(path);
    struct statx status {};
    if (file.exists && files::statusAt(AT_FDCWD, path.c_str(), status) == 0) {
        file.status = status;
        file.identity = IdentityReader()(status, path);
    }
    return file;
}

/// The group of paths one hang puts out of reach: their mount.
abandonable::Batch<std::string, std::string>::GroupOf byMount() {
    auto table = std::make_shared<std::optional<abandonable::MountTable>>();
    return [table](const std::string& path) {
        if (!*table) table->emplace();
        return (*table)->mountOf(path);
    };
}

/// The folders walks listed files in, by path: a "project.json" in one is read below its
/// source's root, and only while it is still the folder listed.
using ListedFolders = std::unordered_map<std::string, AssetReuse::Candidate>;

std::optional<std::string> readProjectHint(const ListedFolders& listed, const std::string& folder) {
    const auto it = listed.find(folder);
    if (it == listed.end()) return ProjectHintFile::read(folder);
    try {
        const files::FileDescriptor fd = AssetReuse::openFolderOf(it->second);
        return ProjectHintFile::readAt(fd.get(), folder);
    } catch (...) {
        return std::nullopt;
    }
}

/// Hints for the assets whose folder names no topic: the one title topic of the copy texts
/// beside them, replaced by the name in a "project.json" of their folder.
void addFolderHints(std::vector<IndexedAsset>& assets, const std::shared_ptr<const ListedFolders>& listed,
                    abandonable::Pool& pool, std::stop_token stop) {
    // Title topics matter only in folders that hold an asset still without a hint.
    std::unordered_map<std::string, std::set<std::string>> titleTopics;
    for (const IndexedAsset& asset : assets)
        if (!asset.folderHint && asset.file.reference && !asset.relativeFolder.empty())
            titleTopics.try_emplace(parentFolder(asset.file.reference->path));
    if (!titleTopics.empty()) {
        for (const IndexedAsset& asset : assets) {
            if (asset.file.role != FileRole::copy || !asset.file.reference) continue;
            const auto& text = asset.file.effectiveText();
            if (!text) continue;
            const auto folder = titleTopics.find(parentFolder(asset.file.reference->path));
            if (folder == titleTopics.end()) continue;
            if (auto topic = ProjectMatcher::topic(CheckEngine::titleAndBody(*text).first))
                folder->second.insert(std::move(*topic));
        }
    }
    // Every folder of an asset without a hint is probed once; a folder that does not answer
    // gives no hint.
    std::vector<std::string> folders;
    std::unordered_map<std::string, std::optional<std::string>> projectHints;
    for (const IndexedAsset& asset : assets)
        if (!asset.folderHint && asset.file.reference) {
            std::string folder = parentFolder(asset.file.reference->path);
            if (projectHints.try_emplace(folder).second) folders.push_back(std::move(folder));
        }
    if (!folders.empty()) {
        abandonable::Batch<std::string, std::optional<std::string>> probes(
            pool, folders, [listed](const std::string& folder) { return readProjectHint(*listed, folder); }, byMount());
        const auto read = std::move(probes).finish(stop);
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (read[i]) projectHints[folders[i]] = *read[i];
    }
    for (IndexedAsset& asset : assets) {
        if (asset.folderHint || !asset.file.reference) continue;
        const std::string folder = parentFolder(asset.file.reference->path);
        if (!asset.relativeFolder.empty())
            if (const auto it = titleTopics.find(folder); it != titleTopics.end() && it->second.size() == 1)
                asset.folderHint = *it->second.begin();
        if (const auto& hint = projectHints[folder]) asset.folderHint = hint;
    }
}

/// The folders never entered, by identity: the library's own folder, whatever the caller passes,
/// and the excluded ones; no other name of them (a link, a bind mount) is entered either.
std::vector<FolderWalk::FolderID> setAsideExcludedFolders(const std::filesystem::path& libraryRoot,
                                                          const std::vector<std::filesystem::path>& excluded,
                                                          abandonable::Pool& fileSystem, std::stop_token stop) {
    std::vector<std::string> toResolve;
    if (!libraryRoot.empty()) toResolve.push_back(libraryRoot.string());
    for (const auto& folder : excluded)
        if (!folder.empty()) toResolve.push_back(folder.string());
    std::vector<FolderWalk::FolderID> excludedFolders;
    abandonable::Batch<std::string, std::optional<FolderWalk::FolderID>> identifying(
        fileSystem, toResolve,
        [](const std::string& path) -> std::optional<FolderWalk::FolderID> {
            struct stat info {};
            if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
            return FolderWalk::FolderID{info.st_dev, info.st_ino};
        },
        byMount());
    for (const auto& folder : std::move(identifying).finish(stop))
        if (folder && *folder) excludedFolders.push_back(**folder);
    return excludedFolders;
}

/// The walk of one source: its first job, then the jobs of its folders.
struct Walk {
    const SourceFolder* source;
    std::shared_ptr<WalkContext> context;
    std::shared_ptr<WalkResult> result;
    abandonable::Pool::Handle job;
    std::vector<abandonable::Pool::Handle> folderJobs;  // by piece; none for a stretch of the root
    std::vector<std::shared_ptr<std::vector<WalkResult::Piece>>> folderPieces;
    bool hung = false;
    // Each job's comeback; the one given up on tells when the source answers again.
    StallMemory::Answer answer;
    std::vector<StallMemory::Answer> folderAnswers;
    StallMemory::Answer hungAnswer;
};

struct Walks {
    std::vector<Walk> walks;
    std::vector<UUID> silent;  // sources whose walk of an earlier scan has not come back
};

/// Starts the first job of the walk of every enabled source that is not remembered as silent.
Walks startWalks(const std::vector<SourceFolder>& sources, const std::vector<FolderWalk::FolderID>& excludedFolders,
                 std::int64_t limit, abandonable::Pool& fileSystem, StallMemory* memory) {
    Walks started;
    for (const SourceFolder& source : sources) {
        if (!source.enabled) continue;
        if (memory && memory->skipsSource(source.id, source.path)) {
            started.silent.push_back(source.id);
            continue;
        }
        auto context = std::make_shared<WalkContext>();
        context->source = source;
        context->excluded = excludedFolders;
        context->limit = limit;
        auto result = std::make_shared<WalkResult>();
        auto comeback = std::make_shared<StallMemory::Comeback>();
        StallMemory::Answer answer = comeback->answer();
        auto job = fileSystem.submit([context, result, comeback](std::stop_token token, const abandonable::Beat& beat) {
            walkSource(context, token, beat, *result);
        });
        started.walks.push_back(
            {&source, std::move(context), std::move(result), std::move(job), {}, {}, false, std::move(answer), {}, {}});
    }
    return started;
}

/// The previous records of linked files, whose checks run beside the walks.
struct LinkedFiles {
    LinkedFiles(const std::vector<IndexedAsset>& previous, abandonable::Pool& fileSystem)
        : paths(pathsOf(previous, records)), checks(fileSystem, paths, checkLinkedFile, byMount()) {}

    std::vector<const IndexedAsset*> records;
    std::vector<std::string> paths;
    abandonable::Batch<std::string, LinkedFile> checks;

private:
    static std::vector<std::string> pathsOf(const std::vector<IndexedAsset>& previous,
                                            std::vector<const IndexedAsset*>& records) {
        std::vector<std::string> paths;
        for (const IndexedAsset& asset : previous) {
            if (asset.sourceID || !asset.file.reference) continue;
            records.push_back(&asset);
            paths.push_back(asset.file.reference->resolve(false).string());
        }
        return paths;
    }
};

/// The candidates so far, each path once: the set holds indices into `list`.
struct Candidates {
    struct PathHash {
        const std::vector<AssetReuse::Candidate>* list;
        std::size_t operator()(std::size_t i) const { return std::hash<std::string>()((*list)[i].path); }
    };
    struct SamePath {
        const std::vector<AssetReuse::Candidate>* list;
        bool operator()(std::size_t a, std::size_t b) const { return (*list)[a].path == (*list)[b].path; }
    };

    Candidates() = default;
    Candidates(const Candidates&) = delete;
    Candidates& operator=(const Candidates&) = delete;

    /// One walk lists each path once: the set is filled only once a second walk or a linked file
    /// may repeat a path.
    void fillSeen(std::size_t more) {
        seen.reserve(list.size() + more);
        if (seenFilled) return;
        for (std::size_t i = 0; i < list.size(); ++i) seen.insert(i);
        seenFilled = true;
    }

    std::vector<AssetReuse::Candidate> list;
    std::unordered_set<std::size_t, PathHash, SamePath> seen{0, PathHash{&list}, SamePath{&list}};
    bool seenFilled = false;
};

/// What the walks found: the candidates, the sources' errors and the sources walked whole.
struct Findings {
    std::map<UUID, std::string> sourceErrors;
    std::set<UUID> walked;
    Candidates candidates;
    std::int64_t fromSources = 0;
};

/// Each source's first job hands its folders to jobs of their own, which run side by side.
void startFolderWalks(std::vector<Walk>& walks, abandonable::Pool& fileSystem, std::stop_token stop) {
    for (Walk& walk : walks) {
        if (fileSystem.wait(walk.job, stop) == abandonable::Pool::Outcome::abandoned) {
            walk.hung = true;
            walk.hungAnswer = walk.answer;
            continue;
        }
        for (WalkResult::Piece& piece : walk.result->pieces) {
            if (!piece.subfolder) {
                walk.folderJobs.emplace_back();
                walk.folderPieces.emplace_back();
                walk.folderAnswers.emplace_back();
                continue;
            }
            auto pieces = std::make_shared<std::vector<WalkResult::Piece>>();
            auto comeback = std::make_shared<StallMemory::Comeback>();
            walk.folderAnswers.push_back(comeback->answer());
            walk.folderJobs.push_back(
                fileSystem.submit([context = walk.context, folder = *piece.subfolder, outer = walk.result->outer,
                                   pieces, comeback](std::stop_token token, const abandonable::Beat& beat) {
                    walkFolder(*context, folder, outer, token, beat, *pieces, false);
                }));
            walk.folderPieces.push_back(std::move(pieces));
        }
    }
}

/// Waits for the jobs of a walk's folders; once one is given up on, so is every later one.
void waitForFolderWalks(Walk& walk, abandonable::Pool& fileSystem, std::stop_token stop) {
    for (std::size_t k = 0; k < walk.folderJobs.size() && !walk.hung; ++k)
        if (walk.folderJobs[k] && fileSystem.wait(walk.folderJobs[k], stop) == abandonable::Pool::Outcome::abandoned) {
            walk.hung = true;
            walk.hungAnswer = walk.folderAnswers[k];
            for (std::size_t later = k + 1; later < walk.folderJobs.size(); ++later)
                if (walk.folderJobs[later]) fileSystem.abandon(walk.folderJobs[later]);
        }
}

/// Takes the candidates of a walk that came back whole, in discovery order, and its errors; the
/// last error of each kind is the one kept.
void takeWalk(Walk& walk, std::int64_t limit, Findings& found) {
    const UUID& id = walk.source->id;
    WalkResult& result = *walk.result;
    std::vector<WalkPart*> parts;
    std::size_t listed = 0;
    for (std::size_t k = 0; k < result.pieces.size(); ++k) {
        if (!result.pieces[k].subfolder) parts.push_back(&result.pieces[k].part);
        else
            for (WalkResult::Piece& piece : *walk.folderPieces[k]) parts.push_back(&piece.part);
    }
    for (const WalkPart* part : parts) listed += part->candidates.size();
    std::vector<AssetReuse::Candidate>& candidates = found.candidates.list;
    // Room for the whole source at once: the candidates move once, the set grows once.
    candidates.reserve(candidates.size() + listed);
    const bool first = candidates.empty();
    if (!first) found.candidates.fillSeen(listed);
    std::optional<std::string> nameError;
    std::optional<std::string> walkError;
    for (WalkPart* part : parts) {
        if (part->nameError) nameError = std::move(part->nameError);
        if (part->walkError) walkError = std::move(part->walkError);
        // A path already taken is dropped.
        for (AssetReuse::Candidate& candidate : part->candidates) {
            candidates.push_back(std::move(candidate));
            if (!first && !found.candidates.seen.insert(candidates.size() - 1).second) {
                candidates.pop_back();
                continue;
            }
            if (++found.fromSources > limit) throw SorvikError::message(limitMessage(limit));
        }
        part->candidates = {};
    }
    if (walkError) {
        found.sourceErrors[id] = *walkError;
    } else {
        if (nameError) found.sourceErrors[id] = *nameError;
        found.walked.insert(id);
    }
}

/// Walks the enabled sources to their end: every source's candidates in the order of the
/// sources, or its error.
void takeWalks(std::vector<Walk>& walks, abandonable::Pool& fileSystem, std::int64_t limit, StallMemory* memory,
               std::stop_token stop, Findings& found) {
    startFolderWalks(walks, fileSystem, stop);
    for (Walk& walk : walks) {
        const UUID& id = walk.source->id;
        waitForFolderWalks(walk, fileSystem, stop);
        if (walk.hung) {
            // Nothing of it is indexed, nothing of it is marked missing; while the job given up
            // on stays stuck, later scans skip the source at once.
            found.sourceErrors[id] = unresponsiveMessage();
            if (memory) memory->sourceSilent(id, walk.source->path, walk.hungAnswer);
            continue;
        }
        if (walk.result->error) {
            found.sourceErrors[id] = *walk.result->error;
            continue;
        }
        takeWalk(walk, limit, found);
    }
}

/// Adds the linked files that exist and were not walked; gives the paths of those gone. A
/// linked file that did not answer is neither indexed nor marked missing.
std::unordered_set<std::string> recheckLinkedFiles(LinkedFiles& linked, Candidates& candidates, std::stop_token stop) {
    std::unordered_set<std::string> missingLinked;
    const auto checked = std::move(linked.checks).finish(stop);
    if (!linked.records.empty()) candidates.fillSeen(linked.records.size());
    for (std::size_t i = 0; i < linked.records.size(); ++i) {
        if (!checked[i]) continue;
        std::string& path = linked.paths[i];
        if (!checked[i]->exists) {
            missingLinked.insert(path);
            continue;
        }
        if (!checked[i]->status) continue;
        candidates.list.push_back(AssetReuse::Candidate{std::move(path), std::nullopt,
                                                        linked.records[i]->relativeFolder, checked[i]->status,
                                                        checked[i]->identity, true, std::nullopt});
        if (!candidates.seen.insert(candidates.list.size() - 1).second) candidates.list.pop_back();
    }
    return missingLinked;
}

/// The folders the walks listed files in, each with its first candidate.
std::shared_ptr<ListedFolders> listedFoldersOf(const std::vector<AssetReuse::Candidate>& candidates) {
    auto listedFolders = std::make_shared<ListedFolders>();
    // Files of one folder come together: each folder is looked up once per run of them.
    std::string_view lastFolder;
    for (const AssetReuse::Candidate& candidate : candidates) {
        if (!candidate.listed) continue;
        const std::string_view path = candidate.path;
        const std::string_view folder = path.substr(0, path.rfind('/'));
        if (!lastFolder.empty() && folder == lastFolder) continue;
        lastFolder = folder;
        listedFolders->try_emplace(parentFolder(candidate.path), candidate);
    }
    return listedFolders;
}

/// Reuses the record of every unchanged file and inspects the others, in candidate order.
void reuseOrInspect(AssetReuse::Reuser& reuser, const std::vector<AssetReuse::Candidate>& candidates,
                    std::map<UUID, std::string>& sourceErrors, unsigned threads, const Progress& progress,
                    std::stop_token stop) {
    const std::size_t total = candidates.size();
    reuser.results().reserve(total);
    reuser.expect(candidates);
    // Inspections run ahead a batch at a time, so that progress keeps coming; everything else
    // runs here, in candidate order.
    const bool ahead = threads != 1;
    for (std::size_t i = 0; i < total; ++i) {
        if (stop.stop_requested()) throw CancellationError();
        if (ahead && i % inspectionBatch == 0)
            reuser.inspectAhead(std::span(candidates).subspan(i, std::min(inspectionBatch, total - i)), threads, stop);
        if (i % 20 == 0 && progress)
            progress("正在索引 " + std::to_string(i + 1) + " / " + std::to_string(total) + " 件素材…");
        reuser.process(candidates[i], sourceErrors, stop);
    }
}

}  // namespace

void keepLargeBlocksInHeap() {
    static std::once_flag once;
    std::call_once(once, [] {
        ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 512 << 20);
    });
}

const std::vector<std::string>& ignoredDirectories() {
    static const std::vector<std::string> names{".git",        ".build", "node_modules",
                                                "__pycache__", ".Trash", "DerivedData"};
    return names;
}

ScanResult scan(const std::vector<SourceFolder>& sources, const std::vector<IndexedAsset>& previous,
                const std::vector<std::filesystem::path>& excluded, const std::filesystem::path& libraryRoot,
                bool recognizeText, std::int64_t limit, const Progress& progress, std::stop_token stop,
                unsigned threads, std::chrono::milliseconds quietLimit, StallMemory* memory) {
    // Walks, checks of linked files and folder probes run here, a few at a time; the scan never
    // waits for one that stops answering.
    abandonable::Pool fileSystem(4, quietLimit);
    if (memory) memory->beginScan();
    const std::vector<FolderWalk::FolderID> excludedFolders =
        setAsideExcludedFolders(libraryRoot, excluded, fileSystem, stop);
    Walks walks = startWalks(sources, excludedFolders, limit, fileSystem, memory);
    // Its lookups are built while the walks run.
    AssetReuse::Reuser reuser(previous, recognizeText, quietLimit, memory);
    LinkedFiles linked(previous, fileSystem);
    Findings found;
    for (const UUID& id : walks.silent) found.sourceErrors[id] = unresponsiveMessage();
    takeWalks(walks.walks, fileSystem, limit, memory, stop, found);
    const std::unordered_set<std::string> missingLinked = recheckLinkedFiles(linked, found.candidates, stop);
    auto listedFolders = listedFoldersOf(found.candidates.list);
    reuseOrInspect(reuser, found.candidates.list, found.sourceErrors, threads, progress, stop);
    addFolderHints(reuser.results(), std::move(listedFolders), fileSystem, stop);
    reuser.keepUnclaimed(found.walked, missingLinked);
    return std::move(reuser).finish(std::move(found.sourceErrors));
}

}  // namespace sorvik::FolderIndexer
