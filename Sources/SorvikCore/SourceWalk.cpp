#include "SorvikCore/SourceWalk.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <utility>

#include <unicode/unistr.h>

#include "SorvikCore/FileSystem.hpp"
#include "SorvikCore/FolderIndexer.hpp"
#include "SorvikCore/Inspector.hpp"
#include "SorvikCore/UnicodeText.hpp"

namespace sorvik::FolderIndexer {

namespace {

namespace fs = std::filesystem;

/// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string replacingInvalidUTF8(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).toUTF8String(out);
    return out;
}

std::string lowerExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

/// As the kernel resolves it (links before ".."), for the part that exists; no trailing slash.
std::string resolvedPath(const fs::path& url) {
    try {
        return files::resolvedPath(url);
    } catch (const std::exception&) {
        return url.lexically_normal().string();  // relative, without a working folder
    }
}

std::string describe(int error, const std::string& path) {
    return files::systemError(error, unicode::isValidUTF8(path) ? path : replacingInvalidUTF8(path), "cannot read")
        .what();
}

/// A name that is not UTF-8 cannot be stored: the file is left out with this error.
std::string unreadableNameMessage(const std::string& path) {
    return AssetReuse::unreadableFileMessage(
        std::system_error(EILSEQ, std::generic_category(), "\"" + replacingInvalidUTF8(path) + "\""));
}

bool isIgnored(std::string_view name) {
    for (const std::string& ignored : ignoredDirectories())
        if (name == ignored) return true;
    return false;
}

/// Whether the open folder lies on a local disk file system, whose folders can be walked side
/// by side; a network or user-space file system is walked by one thread.
bool isLocalDisk(int folder) {
    struct statfs info {};
    if (::fstatfs(folder, &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
        case 0x794C7630:  // overlay
            return true;
        default: return false;
    }
}

}  // namespace

std::string limitMessage(std::int64_t limit) {
    return "本次扫描超过 " + std::to_string(limit) + " 件，请选择更具体的来源文件夹。";
}

void walkFolder(WalkContext& context, const std::string& folder, const std::vector<FolderWalk::FolderID>& outer,
                std::stop_token stop, const abandonable::Beat& beat, std::vector<WalkResult::Piece>& pieces,
                bool split) {
    IdentityReader readIdentity;
    // A source alone beyond the limit puts every scan of it beyond the limit: the walk ends at
    // most a batch after the source's count passes it (the scan counts again, exactly).
    constexpr std::int64_t countBatch = 256;
    std::int64_t uncounted = 0;
    const auto count = [&] {
        const std::int64_t taken = std::exchange(uncounted, 0);
        if (taken && context.taken.fetch_add(taken, std::memory_order_relaxed) + taken > context.limit)
            throw SorvikError::message(limitMessage(context.limit));
    };
    const auto part = [&]() -> WalkPart& {
        if (pieces.empty() || pieces.back().subfolder) pieces.emplace_back();
        return pieces.back().part;
    };
    const auto visit = [&](const FolderWalk::Entry& entry) {
        if (stop.stop_requested()) throw CancellationError();
        using FolderWalk::Action;
        using FolderWalk::EntryType;
        // Hidden entries and links are never listed, nor entered.
        if (entry.name.starts_with('.') || entry.type == EntryType::symbolicLink) return Action::skipDescendants;
        // Entries are built below the resolved root and links are never followed, so every
        // path already starts with the root's prefix. Excluded folders are never entered.
        if (isIgnored(entry.name)) return Action::skipDescendants;
        if (entry.type == EntryType::directory) {
            if (!unicode::isValidUTF8(entry.name)) {
                part().nameError = unreadableNameMessage(entry.path);
                return Action::skipDescendants;
            }
            const std::string ext = lowerExtension(entry.name);
            for (const std::string& bundle : bundleExtensions())
                if (ext == bundle) return Action::skipDescendants;
            if (split && entry.depth == 1) {
                pieces.push_back({{}, entry.path});
                return Action::skipDescendants;
            }
            return Action::proceed;
        }
        if (entry.type != EntryType::regularFile) return Action::skipDescendants;
        if (!FileInspector::supported().contains(lowerExtension(entry.name))) return Action::skipDescendants;
        if (!unicode::isValidUTF8(entry.name)) {
            // Never written into the library: the name cannot be stored as text.
            part().nameError = unreadableNameMessage(entry.path);
            return Action::skipDescendants;
        }
        // The attributes are read here, on the walk's thread, never later by the scan.
        struct statx status {};
        if (entry.status) {
            status = *entry.status;
        } else if (files::statusAt(entry.folder, std::string(entry.name).c_str(), status) != 0) {
            part().nameError = AssetReuse::unreadableFileMessage(files::systemError(errno, entry.path, "cannot read"));
            return Action::skipDescendants;
        }
        const std::size_t prefix = context.prefix;
        const std::size_t slash = entry.path.rfind('/');
        const std::string_view relativeFolder =
            slash > prefix ? std::string_view(entry.path).substr(prefix, slash - prefix) : std::string_view();
        // Built in place: a candidate is large (its status), and moves again when the source's
        // stretches are joined.
        AssetReuse::Candidate& candidate = part().candidates.emplace_back();
        candidate.path = entry.path;
        candidate.sourceID = context.source.id;
        candidate.relativeFolder = std::string(relativeFolder);
        candidate.status = status;
        candidate.identity = readIdentity(status, entry.folder, entry.name);
        candidate.identityRead = true;
        candidate.listed =
            AssetReuse::Listed{context.root, files::Identity{entry.folderID.first, entry.folderID.second}};
        // Counted for the whole source in batches: every walker of the source shares the count.
        if (++uncounted == countBatch) count();
        return Action::skipDescendants;
    };
    const auto failed = [&](const std::string& path, int error) { part().walkError = describe(error, path); };
    const auto wantsStatus = [](std::string_view name) {
        return !name.starts_with('.') && FileInspector::supported().contains(lowerExtension(name));
    };
    const std::string_view relative = std::string_view(folder).substr(std::min(context.prefix, folder.size()));
    FolderWalk::walk(context.root->get(), relative, folder, visit, failed, wantsStatus, beat, outer);
    count();
}

void walkSource(const std::shared_ptr<WalkContext>& context, std::stop_token stop, const abandonable::Beat& beat,
                WalkResult& out) {
    const std::string root = resolvedPath(context->source.resolve());
    struct stat info {};
    if (::stat(root.c_str(), &info) != 0) {
        out.error = describe(errno, root);
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        out.error = "来源文件夹不可用";
        return;
    }
    if (!unicode::isValidUTF8(root)) {
        out.error = describe(EILSEQ, root);
        return;
    }
    // The resolved root holds no link: one put in its way since is refused.
    files::FileDescriptor fd = files::openWithoutLinks(root);
    if (!fd || ::fstat(fd.get(), &info) != 0) {
        out.error = describe(errno, root);
        return;
    }
    if (!S_ISDIR(info.st_mode)) {
        out.error = "来源文件夹不可用";
        return;
    }
    beat();
    context->root = std::make_shared<const files::FileDescriptor>(std::move(fd));
    out.outer = {{info.st_dev, info.st_ino}};
    out.outer.insert(out.outer.end(), context->excluded.begin(), context->excluded.end());
    context->prefix = root == "/" ? 1 : root.size() + 1;
    // A root that is excluded, or lies inside an excluded folder, yields nothing but is walked.
    for (const auto& [device, inode] : context->excluded)
        if (files::folderWithin(context->root->get(), files::Identity{device, inode})) return;
    walkFolder(*context, root, context->excluded, stop, beat, out.pieces, isLocalDisk(context->root->get()));
}

}  // namespace sorvik::FolderIndexer
