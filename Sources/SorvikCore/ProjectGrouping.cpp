#include "SorvikCore/ProjectMatcher.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "SorvikCore/AhoCorasick.hpp"
#include "SorvikCore/ProjectMatcherParts.hpp"
#include "SorvikCore/TermPattern.hpp"
#include "SorvikCore/TextMatching.hpp"
#include "SorvikCore/UnicodeText.hpp"

namespace sorvik::ProjectMatcher {

namespace {

using parts::characterCount;
using parts::FolderTopics;
using parts::projectKey;
using parts::TopicCleaner;

constexpr std::string_view kReasonMatched = "匹配项目名称或别名";
constexpr std::string_view kReasonSeveral = "同时匹配多个项目，需要确认";
constexpr std::string_view kReasonDeleted = "匹配已删除项目，等待手动关联";
constexpr std::string_view kReasonNoClue = "文件名与目录尚无明确项目线索";
constexpr std::string_view kReasonImageText = "图片文字匹配项目主题";
constexpr std::string_view kReasonBodyOrFolder = "正文或目录匹配项目主题";
std::string weakTopicReason(const std::string& title) { return "发现主题“" + title + "”，等待关联素材"; }

// ---------------------------------------------------------------------------------------
// Grouping's fast path. Per asset the hint, its key and the searchable text (folded, and
// keyed when a Han term needs it) are computed once; per project list the keys, the terms'
// compiled patterns and two automata: the folded pieces of Latin terms and the keys of Han
// terms. One pass of each automaton over an asset's text yields the terms it can match;
// only those run the exact pattern.

struct AssetFacts {
    std::optional<ProjectHint> hint;
    std::string hintKey;
    std::string searchable;
    std::string folded;
    std::optional<std::string> keyed;
    std::optional<icu::UnicodeString> searchable16;

    const std::string& keyedText() {
        if (!keyed) keyed = key(searchable);
        return *keyed;
    }
    const icu::UnicodeString& searchableUTF16() {
        if (!searchable16) searchable16 = text::toUTF16(searchable);
        return *searchable16;
    }
    void dropTexts() {
        searchable = {};
        folded = {};
        keyed.reset();
        searchable16.reset();
    }
};

class ProjectIndex;

/// Per-thread working memory of ProjectIndex::match.
struct MatchScratch {
    std::uint32_t stamp = 0;
    std::vector<std::uint32_t> pieceSeen, termSeen, termCount, hanSeen, projectSeen;
    std::vector<std::unique_ptr<icu::RegexMatcher>> matchers;
    std::vector<std::size_t> candidates;

    explicit MatchScratch(const ProjectIndex& index);
};

class ProjectIndex {
public:
    /// Indexes projects[begin...]; positions reported are indices into projects.
    ProjectIndex(const std::vector<Delivery>& projects, std::size_t begin = 0) : projectCount_(projects.size()) {
        std::unordered_map<std::string, std::uint32_t> pieceIDs, hanIDs;
        std::vector<std::string> pieceTexts, hanTexts;
        for (std::size_t p = begin; p < projects.size(); ++p) {
            const Delivery& project = projects[p];
            byKey_[projectKey(project)].push_back(p);
            auto addTerm = [&](const std::string& term) {
                const std::string termKey = key(term);
                if (characterCount(termKey) < 2) return;
                if (text::containsHan(term)) {
                    auto [it, added] = hanIDs.try_emplace(termKey, static_cast<std::uint32_t>(hanTexts.size()));
                    if (added) {
                        hanTexts.push_back(termKey);
                        hanUsers_.emplace_back();
                    }
                    auto& users = hanUsers_[it->second];
                    if (users.empty() || users.back() != p) users.push_back(p);
                    return;
                }
                const auto pieces = text::termPieces(text::toUTF16(term));
                const auto termIndex = static_cast<std::uint32_t>(latin_.size());
                std::vector<std::uint32_t> ids;
                for (const auto& piece : pieces) {
                    const std::string folded = text::foldCase(text::toUTF8(piece));
                    auto [it, added] = pieceIDs.try_emplace(folded, static_cast<std::uint32_t>(pieceTexts.size()));
                    if (added) {
                        pieceTexts.push_back(folded);
                        pieceUsers_.emplace_back();
                    }
                    if (std::find(ids.begin(), ids.end(), it->second) == ids.end()) ids.push_back(it->second);
                }
                for (auto id : ids) pieceUsers_[id].push_back(termIndex);
                latin_.push_back(LatinTerm{p, static_cast<std::uint32_t>(ids.size()),
                                           std::make_unique<text::Regex>(text::view(text::termPattern(pieces)))});
            };
            addTerm(project.name);
            if (project.keywords)
                for (const auto& alias : *project.keywords) addTerm(alias);
        }
        pieces_ = AhoCorasick(pieceTexts);
        han_ = AhoCorasick(hanTexts);
    }

    bool needsKeyedText() const { return !han_.empty(); }
    std::size_t projectCount() const { return projectCount_; }
    std::size_t pieceCount() const { return pieceUsers_.size(); }
    std::size_t latinCount() const { return latin_.size(); }
    std::size_t hanCount() const { return hanUsers_.size(); }

    /// Positions of the projects the asset matches, ascending.
    std::vector<std::size_t> match(AssetFacts& facts, MatchScratch& scratch) const {
        const std::uint32_t stamp = ++scratch.stamp;
        std::vector<std::size_t> found;
        auto mark = [&](std::size_t p) {
            if (scratch.projectSeen[p] == stamp) return;
            scratch.projectSeen[p] = stamp;
            found.push_back(p);
        };
        if (facts.hint)
            if (auto it = byKey_.find(facts.hintKey); it != byKey_.end())
                for (auto p : it->second) mark(p);

        if (!han_.empty()) {
            han_.scan(facts.keyedText(), [&](std::size_t id) {
                if (scratch.hanSeen[id] == stamp) return;
                scratch.hanSeen[id] = stamp;
                for (auto p : hanUsers_[id]) mark(p);
            });
        }

        scratch.candidates.clear();
        pieces_.scan(facts.folded, [&](std::size_t id) {
            if (scratch.pieceSeen[id] == stamp) return;
            scratch.pieceSeen[id] = stamp;
            for (auto t : pieceUsers_[id]) {
                if (scratch.termSeen[t] != stamp) {
                    scratch.termSeen[t] = stamp;
                    scratch.termCount[t] = 0;
                }
                if (++scratch.termCount[t] == latin_[t].piecesNeeded) scratch.candidates.push_back(t);
            }
        });
        for (auto t : scratch.candidates) {
            const LatinTerm& term = latin_[t];
            if (scratch.projectSeen[term.project] == stamp) continue;
            auto& matcher = scratch.matchers[t];
            if (!matcher) matcher = term.pattern->matcher();
            if (text::find(*matcher, facts.searchableUTF16())) mark(term.project);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

private:
    struct LatinTerm {
        std::size_t project;
        std::uint32_t piecesNeeded;
        std::unique_ptr<text::Regex> pattern;
    };

    std::size_t projectCount_;
    std::unordered_map<std::string, std::vector<std::size_t>> byKey_;
    std::vector<LatinTerm> latin_;
    std::vector<std::vector<std::uint32_t>> pieceUsers_;  // piece -> Latin terms needing it
    std::vector<std::vector<std::size_t>> hanUsers_;      // Han key -> projects
    AhoCorasick pieces_, han_;
};

MatchScratch::MatchScratch(const ProjectIndex& index)
    : pieceSeen(index.pieceCount(), 0), termSeen(index.latinCount(), 0), termCount(index.latinCount(), 0),
      hanSeen(index.hanCount(), 0), projectSeen(index.projectCount(), 0), matchers(index.latinCount()) {}

/// Everything one thread needs to compute asset facts.
struct FactsWorker {
    TopicCleaner cleaner;
    FolderTopics folderTopics;

    AssetFacts facts(const IndexedAsset& asset, bool keyed) {
        AssetFacts f;
        f.hint = parts::hintWith(asset, cleaner, &folderTopics);
        if (f.hint) f.hintKey = key(f.hint->title);
        f.searchable = asset.searchableText();
        f.folded = text::foldCase(f.searchable);
        if (keyed) f.keyedText();
        return f;
    }
};

/// Runs work(worker, i) for i in [0, count) on several threads; each thread has its own
/// worker state made by makeWorker(). Results must be written per index. A stop requested through
/// `stop` ends the work between blocks with CancellationError.
template <typename MakeWorker, typename Work>
void parallelFor(std::size_t count, const std::stop_token& stop, MakeWorker&& makeWorker, Work&& work) {
    constexpr std::size_t kBlock = 64;
    const std::size_t hardware = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    const std::size_t threads = std::min(hardware, (count + kBlock * 4 - 1) / (kBlock * 4));
    if (threads <= 1) {
        auto worker = makeWorker();
        for (std::size_t i = 0; i < count; ++i) {
            if (i % kBlock == 0 && stop.stop_requested()) throw CancellationError();
            work(worker, i);
        }
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureLock;
    auto run = [&] {
        try {
            auto worker = makeWorker();
            for (;;) {
                const std::size_t start = next.fetch_add(kBlock);
                if (start >= count) break;
                if (stop.stop_requested()) throw CancellationError();
                const std::size_t end = std::min(count, start + kBlock);
                for (std::size_t i = start; i < end; ++i) work(worker, i);
            }
        } catch (...) {
            std::lock_guard lock(failureLock);
            if (!failure) failure = std::current_exception();
            next.store(count);
        }
    };
    {
        std::vector<std::jthread> pool;
        pool.reserve(threads - 1);
        for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(run);
        run();
    }
    if (failure) std::rethrow_exception(failure);
}

// ---------------------------------------------------------------------------------------
// The four phases of one grouping.

/// What phase 1 learned of one asset it visited.
struct Visit {
    AssetFacts facts;
    std::vector<std::size_t> live, deleted;  // positions of the projects it matches
};

/// One grouping: the assets and projects it returns, and the assets it visits.
struct Round {
    std::vector<IndexedAsset> assets;
    std::vector<Delivery> projects;
    std::size_t liveCount = 0;         // the projects given; those created here follow
    std::vector<std::size_t> visited;  // positions in assets of the assets to match
    std::vector<Visit> visits;         // one per visited asset

    IndexedAsset& visitedAsset(std::size_t v) { return assets[visited[v]]; }
};

using TopicGroups = std::map<std::string, std::vector<std::size_t>>;  // key -> visits, in visiting order

/// The assets to match: present, not kept in the inbox, without a live project.
std::vector<std::size_t> assetsToMatch(const std::vector<IndexedAsset>& assets, const std::vector<Delivery>& projects) {
    std::unordered_set<UUID> liveIDs;
    for (const auto& p : projects) liveIDs.insert(p.id);
    std::vector<std::size_t> visited;
    for (std::size_t i = 0; i < assets.size(); ++i) {
        const auto& a = assets[i];
        if (a.isMissing || a.assignment == AssignmentMode::unassigned) continue;
        if (a.projectID && liveIDs.contains(*a.projectID)) continue;
        visited.push_back(i);
    }
    return visited;
}

/// Phase 1's matching, in parallel: each visited asset's facts and the live projects it matches,
/// or the deleted ones where no live project does.
void matchLiveProjects(Round& round, const std::vector<Delivery>& suppressed, const std::stop_token& stop) {
    const ProjectIndex live(round.projects);
    const ProjectIndex deleted(suppressed);
    const bool keyed = live.needsKeyedText() || deleted.needsKeyedText();
    round.visits.resize(round.visited.size());
    struct Worker {
        FactsWorker facts;
        MatchScratch live, deleted;
    };
    parallelFor(
        round.visited.size(), stop,
        [&] {
            return Worker{FactsWorker{}, MatchScratch(live), MatchScratch(deleted)};
        },
        [&](Worker& worker, std::size_t v) {
            Visit& visit = round.visits[v];
            const IndexedAsset& asset = round.visitedAsset(v);
            visit.facts = worker.facts.facts(asset, keyed);
            visit.live = live.match(visit.facts, worker.live);
            if (visit.live.empty()) visit.deleted = deleted.match(visit.facts, worker.deleted);
            // Only automatic assets left without a project can take part in the second pass.
            if (visit.live.size() == 1 || asset.assignment != AssignmentMode::automatic) visit.facts.dropTexts();
        });
}

/// Phase 1's verdicts: one live match assigns the asset; an asset with a clue and no match waits
/// in its topic's group; the others are told why they stay in the inbox.
TopicGroups assignLiveMatches(Round& round) {
    TopicGroups topicGroups;
    for (std::size_t v = 0; v < round.visits.size(); ++v) {
        Visit& visit = round.visits[v];
        IndexedAsset& asset = round.visitedAsset(v);
        if (visit.live.size() == 1) {
            asset.projectID = round.projects[visit.live.front()].id;
            asset.reason = kReasonMatched;
        } else if (visit.live.size() > 1) {
            asset.reason = kReasonSeveral;
        } else if (!visit.deleted.empty()) {
            asset.reason = kReasonDeleted;
        } else if (visit.facts.hint) {
            topicGroups[visit.facts.hintKey].push_back(v);
        } else {
            asset.reason = kReasonNoClue;
        }
    }
    return topicGroups;
}

/// Phase 2: topic groups in key order (byte order of UTF-8 is scalar order). A group of two or
/// more, or one strong clue, becomes a project named after its first asset's topic.
void createTopicProjects(Round& round, const TopicGroups& topicGroups) {
    for (const auto& [topicKey, members] : topicGroups) {
        const ProjectHint& first = *round.visits[members.front()].facts.hint;
        if (members.size() < 2 && !first.strong) {
            round.visitedAsset(members.front()).reason = weakTopicReason(first.title);
            continue;
        }
        Delivery project(UUID::make(), first.title, {}, DeliveryTemplate::flexible());
        project.discoveryKey = topicKey;
        for (auto v : members) {
            IndexedAsset& asset = round.visitedAsset(v);
            asset.projectID = project.id;
            asset.reason = round.visits[v].facts.hint->reason;
            round.visits[v].facts.dropTexts();
        }
        round.projects.push_back(std::move(project));
    }
}

/// Phase 3: automatic assets still without a project, against the whole list. Their matches
/// with the live projects are those of phase 1; only the new projects are added.
void matchCreatedProjects(Round& round, const std::stop_token& stop) {
    if (round.projects.size() == round.liveCount) return;
    const ProjectIndex created(round.projects, round.liveCount);
    std::vector<std::size_t> second;
    for (std::size_t v = 0; v < round.visits.size(); ++v) {
        const IndexedAsset& a = round.visitedAsset(v);
        if (!a.projectID && a.assignment == AssignmentMode::automatic && !a.isMissing) second.push_back(v);
    }
    std::vector<std::vector<std::size_t>> createdMatches(second.size());
    parallelFor(
        second.size(), stop, [&] { return MatchScratch(created); },
        [&](MatchScratch& scratch, std::size_t s) {
            createdMatches[s] = created.match(round.visits[second[s]].facts, scratch);
        });
    for (std::size_t s = 0; s < second.size(); ++s) {
        const Visit& visit = round.visits[second[s]];
        const std::size_t count = visit.live.size() + createdMatches[s].size();
        IndexedAsset& asset = round.visitedAsset(second[s]);
        if (count == 1) {
            const std::size_t p = visit.live.empty() ? createdMatches[s].front() : visit.live.front();
            asset.projectID = round.projects[p].id;
            asset.reason =
                asset.recognizedText && !asset.recognizedText->empty() ? kReasonImageText : kReasonBodyOrFolder;
        } else if (count > 1) {
            asset.reason = kReasonSeveral;
        }
    }
}

/// Puts a project's assets in the order of their file names (stable).
void sortByFileName(std::vector<std::size_t>& members, const std::vector<IndexedAsset>& assets,
                    std::optional<text::FileNameOrder>& order) {
    if (members.size() < 2) return;
    if (!order) order.emplace();
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(members.size());
    for (auto i : members) keyed.emplace_back(order->sortKey(assets[i].file.name), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t k = 0; k < keyed.size(); ++k) members[k] = keyed[k].second;
}

/// Phase 4: every project's files: kept files that are no indexed assets, then its assets'
/// files in file-name order. A project whose files did not change keeps its update time.
void rebuildFileLists(Round& round) {
    std::unordered_set<UUID> assetFileIDs;
    std::unordered_map<UUID, std::vector<std::size_t>> byProject;
    for (std::size_t i = 0; i < round.assets.size(); ++i) {
        assetFileIDs.insert(round.assets[i].file.id);
        if (round.assets[i].projectID) byProject[*round.assets[i].projectID].push_back(i);
    }
    std::optional<text::FileNameOrder> order;
    for (auto& project : round.projects) {
        std::vector<const DeliveryFile*> files;
        for (const auto& f : project.files)
            if (!assetFileIDs.contains(f.id)) files.push_back(&f);
        if (auto it = byProject.find(project.id); it != byProject.end()) {
            sortByFileName(it->second, round.assets, order);
            for (auto i : it->second) files.push_back(&round.assets[i].file);
        }
        const bool same = files.size() == project.files.size() &&
                          std::equal(files.begin(), files.end(), project.files.begin(),
                                     [](const DeliveryFile* a, const DeliveryFile& b) { return *a == b; });
        if (same) continue;
        std::vector<DeliveryFile> rebuilt;
        rebuilt.reserve(files.size());
        for (const auto* f : files) rebuilt.push_back(*f);
        project.files = std::move(rebuilt);
        project.updatedAt = Date::now();
    }
}

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

}  // namespace

Grouping group(std::vector<IndexedAsset> assets, std::vector<Delivery> projects,
               const std::vector<Delivery>& suppressed, std::stop_token stop) {
    throwIfStopped(stop);
    Round round;
    round.visited = assetsToMatch(assets, projects);
    round.liveCount = projects.size();
    round.assets = std::move(assets);
    round.projects = std::move(projects);

    matchLiveProjects(round, suppressed, stop);
    const TopicGroups topicGroups = assignLiveMatches(round);
    throwIfStopped(stop);
    createTopicProjects(round, topicGroups);
    matchCreatedProjects(round, stop);
    round.visits.clear();
    throwIfStopped(stop);
    rebuildFileLists(round);
    return Grouping{std::move(round.assets), std::move(round.projects)};
}

}  // namespace sorvik::ProjectMatcher
