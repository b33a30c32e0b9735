#include "SorvikCore/AgentHandoff.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <dirent.h>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "SorvikCore/Exporter.hpp"
#include "SorvikCore/FileSystem.hpp"
#include "SorvikCore/FolderDescriptors.hpp"
#include "SorvikCore/Hashing.hpp"
#include "SorvikCore/JsonReader.hpp"
#include "SorvikCore/OrderedWork.hpp"

namespace sorvik::AgentHandoff {

namespace fs = std::filesystem;

namespace {

/// Manifests larger than this are refused instead of read.
constexpr std::uint64_t maxManifestBytes = 256ull << 20;

using files::resolvedPath;

SorvikError snapshotFailure(const ManifestEntry& entry) {
    return SorvikError::message("快照文件校验失败：" + entry.outputPath);
}

/// Whether an output path is one the export writes: relative, made of named components only
/// (no empty, "." or ".." one, so no trailing or doubled "/"), without NUL (the OS would cut
/// the path there). Anything else could name one file under several paths, or another file.
bool wellFormed(std::string_view path) {
    if (path.empty() || path.find('\0') != std::string_view::npos) return false;
    for (;;) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

/// Checks the entry's file at its resolved path, which lies inside the package.
void verifyEntry(const std::string& path, const ManifestEntry& entry, const std::stop_token& stop) {
    // The path holds no link now: any link put in place since is refused, not followed.
    const files::FileDescriptor fd = files::openWithoutLinks(path);
    if (!fd) {
        const int openError = errno;
        if (openError == ELOOP) throw snapshotFailure(entry);  // a link put in place since
        // The size is checked before the content: an unreadable file (or a socket) of the
        // wrong size or kind is a changed entry; only an unreadable match is the OS's failure.
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 &&
            (!S_ISREG(info.st_mode) || static_cast<std::int64_t>(info.st_size) != entry.bytes))
            throw snapshotFailure(entry);
        throw files::systemError(openError, path, "cannot open");
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw files::systemError(errno, path, "cannot read");
    // Folders, FIFOs, sockets and devices are never a listed file.
    if (!S_ISREG(info.st_mode)) throw snapshotFailure(entry);
    if (static_cast<std::int64_t>(info.st_size) != entry.bytes) throw snapshotFailure(entry);
    if (hashing::sha256Descriptor(fd.get(), path, stop) != entry.sha256) throw snapshotFailure(entry);
}

/// The kinds (dirent d_type) of the names in `folder`, read in one listing; nothing when it
/// cannot be listed or holds more than `limit` names.
std::optional<std::unordered_map<std::string, unsigned char>> namesAndKinds(const std::string& folder,
                                                                            std::size_t limit) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return std::nullopt;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(listing, ::closedir);
    std::unordered_map<std::string, unsigned char> kinds;
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (kinds.size() >= limit) return std::nullopt;
        kinds.emplace(entry->d_name, entry->d_type);
    }
    if (errno != 0) return std::nullopt;
    return kinds;
}

}  // namespace

ExportReceipt prepare(const WorkspaceState& workspace, const UUID& projectID, const std::vector<UUID>& assetIDs,
                      const Repository& repository, const fs::path& destination, std::stop_token stop) {
    const auto project = std::find_if(workspace.projects.begin(), workspace.projects.end(),
                                      [&](const Delivery& d) { return d.id == projectID; });
    if (project == workspace.projects.end()) throw SorvikError::message("项目不存在或已删除");
    if (assetIDs.empty() || std::set<UUID>(assetIDs.begin(), assetIDs.end()).size() != assetIDs.size())
        throw SorvikError::message("必须明确指定不重复的内容 ID");

    Delivery snapshot = *project;
    snapshot.files.clear();
    snapshot.templ = DeliveryTemplate::flexible();
    for (const UUID& id : assetIDs) {
        const auto file = std::find_if(project->files.begin(), project->files.end(),
                                       [&](const DeliveryFile& f) { return f.id == id; });
        if (file == project->files.end()) throw SorvikError::message("内容不属于指定项目：" + id.string());
        if (file->isSourceUpdatePending())
            throw SorvikError::message("原文件已更新，请先在应用中检查内容：" + file->name);
        snapshot.files.push_back(*file);
    }
    std::vector<fs::path> sourceFolders;
    for (const SourceFolder& source : workspace.sources) sourceFolders.push_back(source.resolve());
    return DeliveryExporter::exportDelivery(snapshot, repository, destination, false, std::move(stop), {},
                                            sourceFolders);
}

std::string readManifest(const fs::path& manifestURL) {
    struct stat info {};
    const files::FileDescriptor fd = files::openRegularFile(manifestURL, false, &info);
    if (static_cast<std::uint64_t>(info.st_size) > maxManifestBytes)
        throw files::systemError(EFBIG, manifestURL, "too large to read:");
    // Room for the whole file and the reader's padding: the text is read where it lies.
    std::string bytes = files::readUpTo(fd.get(), maxManifestBytes + 1, manifestURL,
                                        static_cast<std::size_t>(info.st_size) + 1 + json::readPadding);
    if (bytes.size() > maxManifestBytes) throw files::systemError(EFBIG, manifestURL, "too large to read:");
    return bytes;
}

ExportManifest verify(const fs::path& manifestURL) { return verify(manifestURL, readManifest(manifestURL)); }

namespace {

/// A manifest made by a hand-off: its version, its project, and every entry with an identifier of
/// its own and a path of its own.
void requireWhole(const ExportManifest& manifest) {
    const auto& entries = manifest.files;
    bool whole =
        manifest.schemaVersion == 1 && manifest.projectID.has_value() && !entries.empty() &&
        std::all_of(entries.begin(), entries.end(), [](const ManifestEntry& e) { return e.assetID.has_value(); });
    if (whole) {
        std::set<UUID> ids;
        std::unordered_set<std::string_view> paths;
        paths.reserve(entries.size());
        for (const auto& e : entries) whole = whole && ids.insert(*e.assetID).second;
        for (const auto& e : entries) whole = whole && paths.insert(e.outputPath).second;
    }
    if (!whole) throw SorvikError::message("清单缺少唯一项目或内容标识");
}

/// The folders the well-formed entries name, each once, and each entry's folder among them.
struct EntryFolders {
    std::vector<std::string_view> folders;
    std::vector<std::size_t> folderOf;    // per entry
    std::vector<std::size_t> entryCount;  // per folder
};

EntryFolders foldersOf(const std::vector<ManifestEntry>& entries) {
    EntryFolders out;
    out.folderOf.assign(entries.size(), 0);
    std::map<std::string_view, std::size_t> folderIndex;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!wellFormed(entries[i].outputPath)) continue;
        const std::string_view path = entries[i].outputPath;
        const auto slash = path.rfind('/');
        const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        const auto [at, added] = folderIndex.emplace(folder, out.folders.size());
        if (added) {
            out.folders.push_back(folder);
            out.entryCount.push_back(0);
        }
        out.folderOf[i] = at->second;
        ++out.entryCount[at->second];
    }
    return out;
}

/// Where each well-formed entry leads as the kernel resolves it (links before ".."). Each folder
/// is resolved once, however many entries it holds; then each entry's name in it.
std::vector<std::string> resolveEntries(const std::vector<ManifestEntry>& entries, const std::string& package) {
    const EntryFolders f = foldersOf(entries);
    const auto& folders = f.folders;
    // A folder that resolves to an existing folder reached without links is walked on from
    // there; anything else below it cannot exist and is named as text, as a whole walk would.
    std::vector<std::string> resolvedFolders(folders.size());
    std::vector<unsigned char> walkable(folders.size(), 0);  // bytes, not bits: written from several threads
    ordered::forEach(folders.size(), [&](std::size_t g) {
        resolvedFolders[g] = folders[g].empty() ? package : files::resolvedPathBelow(package, folders[g]);
        struct stat info {};
        walkable[g] = ::lstat(resolvedFolders[g].c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    });
    // A folder holding many entries is listed once: a name that is there and no link, or that
    // is not there at all, needs no lookup of its own.
    std::vector<std::optional<std::unordered_map<std::string, unsigned char>>> kinds(folders.size());
    ordered::forEach(folders.size(), [&](std::size_t g) {
        if (walkable[g] && f.entryCount[g] >= 32)
            kinds[g] = namesAndKinds(resolvedFolders[g], 4 * f.entryCount[g] + 1024);
    });
    std::vector<std::string> resolved(entries.size());
    ordered::forEach(entries.size(), [&](std::size_t i) {
        if (!wellFormed(entries[i].outputPath)) return;
        const std::string_view path = entries[i].outputPath;
        const std::string name(path.substr(path.rfind('/') + 1));
        const std::size_t g = f.folderOf[i];
        const std::string& folder = resolvedFolders[g];
        bool lookUp = walkable[g];
        if (lookUp && kinds[g]) {
            const auto kind = kinds[g]->find(name);
            lookUp = kind != kinds[g]->end() && (kind->second == DT_LNK || kind->second == DT_UNKNOWN);
        }
        if (lookUp) {
            resolved[i] = files::resolvedPathBelow(folder, name);
        } else {
            resolved[i] = folder == "/" ? "/" + name : folder + "/" + name;
        }
    });
    return resolved;
}

/// The entries refused before any file is read: those leading out of the package, or to a file
/// an earlier entry names already.
std::vector<bool> refusedEntries(const std::vector<std::string>& resolved, const std::string& package) {
    const std::string prefix = package == "/" ? package : package + "/";
    std::vector<bool> refused(resolved.size(), false);
    std::unordered_set<std::string_view> named;
    named.reserve(resolved.size());
    for (std::size_t i = 0; i < resolved.size(); ++i)
        refused[i] = !resolved[i].starts_with(prefix) || resolved[i].size() == prefix.size() ||
                     !named.insert(resolved[i]).second;
    return refused;
}

}  // namespace

ExportManifest verify(const fs::path& manifestURL, const std::string& manifestBytes) {
    ExportManifest manifest = decodeManifestFile(manifestBytes, manifestBytes.capacity());
    requireWhole(manifest);
    const auto& entries = manifest.files;

    const fs::path absolute = manifestURL.is_absolute() ? manifestURL : fs::absolute(manifestURL);
    const std::string package = resolvedPath(absolute.parent_path());
    // An entry that is malformed, leads out of the package or names a file an earlier entry
    // names already fails before any file is read.
    const std::vector<std::string> resolved = resolveEntries(entries, package);
    const std::vector<bool> refused = refusedEntries(resolved, package);

    // Entries are checked several at a time; the failure reported is the first in manifest
    // order, and the entries after it stop being hashed.
    ordered::forEach(entries.size(), 0, [&](std::size_t i, std::stop_token stop) {
        if (refused[i]) throw snapshotFailure(entries[i]);
        verifyEntry(resolved[i], entries[i], stop);
    });
    return manifest;
}

}  // namespace sorvik::AgentHandoff
