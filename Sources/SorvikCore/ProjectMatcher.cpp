#include "SorvikCore/ProjectMatcher.hpp"
#include "SorvikCore/ProjectMatcherParts.hpp"

#include <algorithm>
#include <memory>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "SorvikCore/CheckEngine.hpp"
#include "SorvikCore/TermPattern.hpp"
#include "SorvikCore/TextMatching.hpp"
#include "SorvikCore/UnicodeText.hpp"

namespace sorvik::ProjectMatcher {

namespace {

using parts::characterCount;
using parts::FolderTopics;
using parts::projectKey;
using parts::TopicCleaner;

constexpr std::size_t kMaxTopicCharacters = 70;
constexpr std::size_t kMaxCopyTitleCharacters = 60;
constexpr std::size_t kMaxRecordBytes = 262144;
constexpr int kMaxSuffixPasses = 8;

constexpr std::string_view kReasonFolder = "项目目录或同目录说明";
constexpr std::string_view kReasonRecord = "生成记录中的项目字段";
constexpr std::string_view kReasonFileName = "共同文件名主题";
constexpr std::string_view kReasonCopyTitle = "文案标题";

// A leading date or date-time, then a leading sequence number.
constexpr std::u16string_view kDatePattern =
    u"^\\d{4}[-_.]?\\d{2}[-_.]?\\d{2}(?:[T_ -]\\d{2}[-_:]?\\d{2}(?:[-_:]?\\d{2})?)?[-_ .]*";
constexpr std::u16string_view kSequencePattern = u"^\\d{1,3}[-_. ]+";

// One role, version or size suffix at the end. A match can only start where a run of
// separators (or, with no separators, a run of digits) starts, and the runs are taken
// possessively: the leftmost match is the same as with plain greedy runs, but the search
// stays linear on long runs of "-_ ." or digits instead of retrying every suffix of them.
constexpr std::u16string_view kSuffixPattern =
    u"(?i)(?<![-_ .])[-_ .]*+(?:封面|成片|视频|字幕|发布文案|文案|口播稿|脚本|终稿|定稿|竖版|横版|图文|图片|导出"
    u"|版本\\d++|第\\d++版|第\\d++张|(?<!\\d)\\d++[x×]\\d++)$"
    u"|(?<![-_ .])[-_ .]++(?:v\\d++(?:\\.\\d++)*+|final|draft|export|render|cover|thumbnail|video|subtitle[s]?"
    u"|copy|script|image[s]?|\\d{1,3})$";

// Tests on the key of a cleaned name.
constexpr std::u16string_view kDigitsPattern = u"^[0-9]+$";
constexpr std::u16string_view kDefaultNamePattern =
    u"^(?:img|dsc|dscf|pxl|image|video|render|screenshot|chatgptimage|未命名|屏幕截图)[0-9a-f]*$";
constexpr std::u16string_view kHashPattern = u"^[0-9a-f]{16,}$";

struct Patterns {
    text::Regex date{kDatePattern};
    text::Regex sequence{kSequencePattern};
    text::Regex suffix{kSuffixPattern};
    text::Regex digits{kDigitsPattern};
    text::Regex defaultName{kDefaultNamePattern, UREGEX_CASE_INSENSITIVE};
    text::Regex hash{kHashPattern, UREGEX_CASE_INSENSITIVE};
};

const Patterns& patterns() {
    static const Patterns shared;
    return shared;
}

bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t codePointCount(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

/// The first count user-perceived characters.
std::string characterPrefix(std::string_view s, std::size_t count) {
    if (codePointCount(s) <= count) return std::string(s);
    return unicode::graphemePrefix(s, count);
}

bool isTopicSeparator(char16_t c) { return c == u'-' || c == u'_' || c == u' ' || c == u'.'; }

void trimTopicSeparators(icu::UnicodeString& s) {
    int32_t end = s.length();
    while (end > 0 && isTopicSeparator(s.charAt(end - 1))) --end;
    int32_t begin = 0;
    while (begin < end && isTopicSeparator(s.charAt(begin))) ++begin;
    if (begin > 0 || end < s.length()) s = icu::UnicodeString(s, begin, end - begin);
}

/// The part of a file name before its last extension.
std::string_view withoutExtension(const DeliveryFile& file) {
    if (file.fileExtension().empty()) return file.name;
    return std::string_view(file.name).substr(0, file.name.rfind('.'));
}

std::optional<std::string> folderHintTopic(const std::string& folderHint, TopicCleaner& cleaner,
                                           FolderTopics* folderTopics) {
    if (!folderTopics) return cleaner.topic(folderHint);
    auto [it, added] = folderTopics->try_emplace(folderHint);
    if (added) it->second = cleaner.topic(folderHint);
    return it->second;
}

}  // namespace

namespace parts {

std::size_t characterCount(std::string_view s) {
    if (isASCII(s)) return s.size();
    for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
        UChar32 c;
        U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(s.data()), i, static_cast<int32_t>(s.size()), c);
        if (u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_OTHER) return unicode::graphemeCount(s);
    }
    return codePointCount(s);
}

TopicCleaner::TopicCleaner()
    : date_(patterns().date.matcher()), sequence_(patterns().sequence.matcher()), suffix_(patterns().suffix.matcher()),
      digits_(patterns().digits.matcher()), defaultName_(patterns().defaultName.matcher()),
      hash_(patterns().hash.matcher()) {}

TopicCleaner::~TopicCleaner() = default;

std::optional<std::string> TopicCleaner::topic(std::string_view name) {
    icu::UnicodeString s = text::toUTF16(unicode::trimWhitespaceAndNewlines(name));
    s = text::removeAll(*date_, s);
    s = text::removeAll(*sequence_, s);
    for (int pass = 0; pass < kMaxSuffixPasses; ++pass) {
        icu::UnicodeString next = text::removeAll(*suffix_, s);
        trimTopicSeparators(next);
        if (next == s) break;
        s = std::move(next);
    }
    const std::string cleaned = text::toUTF8(s);
    const std::string k = key(cleaned);
    if (operationalFolders().contains(k)) return std::nullopt;
    if (k.starts_with("chatgptimage") || k.starts_with("geminigeneratedimage")) return std::nullopt;
    const std::size_t count = characterCount(k);
    if (count < 2) return std::nullopt;
    if (generic().contains(k)) return std::nullopt;
    const icu::UnicodeString k16 = text::toUTF16(k);
    if (text::find(*digits_, k16) || text::find(*defaultName_, k16) || text::find(*hash_, k16)) return std::nullopt;
    if (count < 4 && !text::containsHan(k16)) return std::nullopt;
    return characterPrefix(cleaned, kMaxTopicCharacters);
}

std::optional<ProjectHint> hintWith(const IndexedAsset& asset, TopicCleaner& cleaner, FolderTopics* folderTopics) {
    if (asset.folderHint)
        if (auto t = folderHintTopic(*asset.folderHint, cleaner, folderTopics))
            return ProjectHint{*t, true, std::string(kReasonFolder)};

    const DeliveryFile& file = asset.file;
    const auto& body = file.effectiveText();
    if (body && body->size() < kMaxRecordBytes && file.fileExtension() == "json") {
        std::optional<Json> record;
        try {
            record = json::parse(*body);
        } catch (const std::exception&) {
            record.reset();
        }
        if (record && record->is_object()) {
            for (const char* field : {"projectName", "project_name", "project", "topic"}) {
                auto it = record->find(field);
                if (it == record->end() || !it->is_string()) continue;
                if (auto t = cleaner.topic(it->get_ref<const std::string&>()))
                    return ProjectHint{*t, true, std::string(kReasonRecord)};
            }
        }
    }

    if (auto t = cleaner.topic(withoutExtension(file))) return ProjectHint{*t, false, std::string(kReasonFileName)};

    if (file.role == FileRole::copy && body) {
        const auto title = CheckEngine::titleAndBody(*body).first;
        if (auto t = cleaner.topic(title); t && characterCount(*t) <= kMaxCopyTitleCharacters)
            return ProjectHint{*t, true, std::string(kReasonCopyTitle)};
    }
    return std::nullopt;
}

std::string projectKey(const Delivery& project) {
    return project.discoveryKey ? *project.discoveryKey : key(project.name);
}

}  // namespace parts

const std::unordered_set<std::string>& operationalFolders() {
    static const std::unordered_set<std::string> words{
        "release",    "releases",  "generated",     "generation",  "generations", "generatedassets", "generatedimages",
        "references", "reference", "prompts",       "prompt",      "source",      "sources",         "raw",
        "rawfiles",   "rendered",  "renderedmedia", "outputfiles", "finalvideo",  "finalimages",     "finaloutput",
        "model",      "models",    "texture",       "textures",    "成品",        "成品包",          "发布包",
        "交付包",     "视频成品",  "图片成品",      "参考",        "原始素材",    "中间文件",        "工作文件",
        "模型",       "贴图"};
    return words;
}

const std::unordered_set<std::string>& generic() {
    static const std::unordered_set<std::string> words = [] {
        const char* list[] = {
            "output",     "outputs", "input",   "inputs",   "assets",   "asset",     "media",      "images",
            "image",      "videos",  "video",   "audio",    "files",    "file",      "downloads",  "download",
            "documents",  "desktop", "exports", "export",   "renders",  "render",    "final",      "finalcards",
            "cards",      "draft",   "drafts",  "cover",    "covers",   "thumbnail", "thumbnails", "subtitles",
            "subtitle",   "copy",    "text",    "script",   "scripts",  "sample",    "samples",    "project",
            "projects",   "demo",    "temp",    "tmp",      "chatgpt",  "imagegen",  "seedance",   "sora",
            "素材",       "素材库",  "文件",    "项目",     "输出",     "产出",      "生成",       "下载",
            "图片",       "图像",    "视频",    "音频",     "成片",     "封面",      "文案",       "发布文案",
            "口播稿",     "字幕",    "脚本",    "图文",     "归档",     "草稿",      "未命名",     "未命名交付",
            "未命名项目", "即梦",    "剪映",    "视频输出", "图片输出", "文案输出",  "AI素材",     "AI输出"};
        std::unordered_set<std::string> out;
        for (const char* word : list) {
            std::string lower(word);
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            out.insert(std::move(lower));
        }
        return out;
    }();
    return words;
}

std::string key(std::string_view text) { return text::comparisonKey(text); }

std::optional<std::string> topic(std::string_view name) { return TopicCleaner().topic(name); }

std::optional<std::string> folderTopic(std::string_view path) {
    TopicCleaner cleaner;
    std::size_t end = path.size();
    while (end > 0) {
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
        if (start < end)
            if (auto t = cleaner.topic(path.substr(start, end - start))) return t;
        if (slash == std::string_view::npos) break;
        end = slash;
    }
    return std::nullopt;
}

std::optional<ProjectHint> hint(const IndexedAsset& asset) {
    TopicCleaner cleaner;
    return parts::hintWith(asset, cleaner, nullptr);
}

bool matches(std::string_view term, std::string_view text) {
    const std::string termKey = key(term);
    if (characterCount(termKey) < 2) return false;
    if (text::containsHan(term)) return key(text).find(termKey) != std::string::npos;
    const icu::UnicodeString pattern = text::termPattern(text::termPieces(text::toUTF16(term)));
    return text::Regex(text::view(pattern)).find(text::toUTF16(text));
}

std::vector<UUID> matchingProjects(const IndexedAsset& asset, const std::vector<Delivery>& projects) {
    const auto clue = hint(asset);
    const std::string clueKey = clue ? key(clue->title) : std::string();
    const std::string text = asset.searchableText();
    std::vector<UUID> out;
    for (const auto& project : projects) {
        bool matched = clue && clueKey == projectKey(project);
        if (!matched) matched = matches(project.name, text);
        if (!matched && project.keywords)
            matched = std::any_of(project.keywords->begin(), project.keywords->end(),
                                  [&](const std::string& alias) { return matches(alias, text); });
        if (matched) out.push_back(project.id);
    }
    return out;
}

}  // namespace sorvik::ProjectMatcher
