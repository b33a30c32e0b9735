// Arrays decoded apart, in batches on several threads, against one thread: the same records,
// and for damaged text the same error, word for word, wherever the batches' edges fall and
// whichever batch ends first.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "SorvikCore/Repository.hpp"
#include "Support/ApartReading.hpp"
#include "Support/JsonSupport.hpp"
#include "Support/TestSupport.hpp"

using namespace sorvik;

namespace {

const std::vector<std::string> awkward{"a \"quoted\" name", "C:\\folder\\", "\\\\\"\\", "é 项目 😀", "tab\there",
                                       "line\nbreak",       "]}",           "\\",       "\x01\x1f"};

WorkspaceState sample() {
    WorkspaceState state;
    state.sources.push_back(SourceFolder::make("/home/editor/来源"));
    for (std::size_t p = 0; p < 8; ++p) {
        Delivery project(UUID::make(), awkward[p % awkward.size()], {}, DeliveryTemplate::video());
        project.keywords = std::vector<std::string>{awkward[(p + 3) % awkward.size()], "k"};
        for (std::size_t f = 0; f < 8; ++f) {
            DeliveryFile file(UUID::make(), awkward[(f + p) % awkward.size()] + ".txt", "", FileRole::copy,
                              static_cast<std::int64_t>(1000 + f), std::string(64, 'a'));
            file.text = awkward[(f + 1) % awkward.size()];
            project.files.push_back(file);
            IndexedAsset asset(file, state.sources[0].id, awkward[(f + 2) % awkward.size()], awkward[f % 9]);
            asset.projectID = project.id;
            state.assets.push_back(std::move(asset));
        }
        state.projects.push_back(std::move(project));
    }
    return state;
}

struct Outcome {
    enum { ok, decoding, syntax } kind;
    std::string text;
};

Outcome outcome(const std::string& text, std::size_t batch, std::size_t window = 4096) {
    try {
        return {Outcome::ok, test::readLists(text, batch, window)};
    } catch (const json::SyntaxError& e) {
        return {Outcome::syntax, e.what()};
    } catch (const DecodingError& e) {
        return {Outcome::decoding, e.what()};
    }
}

/// The same outcome as one thread, to the word, in batches of every given size.
void expectSame(const std::string& text, std::initializer_list<std::size_t> batches) {
    const Outcome expected = outcome(text, 0);
    for (const std::size_t batch : batches) {
        const Outcome got = outcome(text, batch);
        ASSERT_EQ(got.kind, expected.kind) << "batch " << batch << "\n" << got.text << "\n" << expected.text;
        ASSERT_EQ(got.text, expected.text) << "batch " << batch;
    }
}

}  // namespace

TEST(JsonApart, BatchesOfEverySizeReadTheSameRecordsAsOneThread) {
    WorkspaceState state = sample();
    const std::string text = coding::text(state);
    state.sources.clear();
    const std::string expected = coding::text(state);
    ASSERT_EQ(outcome(text, 0).text, expected);
    // An element a batch, a few, and all of them in one.
    for (const std::size_t batch : {1, 300, 2000, 1 << 20}) {
        EXPECT_EQ(test::readLists(text, batch), expected) << batch;
        EXPECT_EQ(test::readLists(text, batch, 64, 7), expected) << batch;
    }
    // Empty arrays, and whitespace around every element.
    const std::string empty = coding::text(WorkspaceState{});
    EXPECT_EQ(outcome(empty, 1).text, outcome(empty, 0).text);
    expectSame(test::encode(sample()).dump(2), {1, 500});
}

TEST(JsonApart, TheFirstErrorInTheTextWinsWhicheverBatchEndsFirst) {
    const Json document = test::encode(sample());
    // Decoding errors in two elements far apart: the first one's, as one thread reads it.
    Json twice = document;
    twice["assets"][2].erase("reason");
    twice["assets"][60]["file"]["bytes"] = "many";
    const Outcome first = outcome(twice.dump(), 1);
    ASSERT_EQ(first.kind, Outcome::decoding);
    EXPECT_NE(first.text.find("workspace.json.assets[2]"), std::string::npos) << first.text;
    expectSame(twice.dump(), {1, 700});

    // A syntax error in a later element wins over the decoding error, and a syntax error inside
    // an element over one between the elements further on.
    std::string text = twice.dump();
    const std::size_t late = text.find("\"isMissing\":false", text.find("\"assets\"") + text.size() / 3);
    ASSERT_NE(late, std::string::npos);
    text.replace(late, 17, "\"isMissing\":fals");
    ASSERT_EQ(outcome(text, 1).kind, Outcome::syntax);
    expectSame(text, {1, 700});
    std::string cut = text;
    const std::size_t gap = cut.rfind("},{\"assignment\"");
    ASSERT_GT(gap, late);
    cut.replace(gap, 2, "} {");
    expectSame(cut, {1, 700});
    EXPECT_EQ(outcome(cut, 1).text, outcome(text, 1).text);

    // Brackets that pair in number but not in kind: where the parser finds the fault depends on
    // the bytes after the element, which it reads there as apart.
    const std::string whole = document.dump();
    const auto after = [&](std::string_view list, std::string_view key, char c) {
        const std::size_t at = whole.find(c, whole.find(key, whole.find(list)));
        EXPECT_NE(at, std::string::npos) << list << " " << key;
        return at;
    };
    for (const std::size_t close :
         {after("\"projects\":[", "\"requiredRoles\":[", ']'), after("\"projects\":[", "\"template\":{", '}'),
          after("\"assets\":[", "\"file\":{", '}')}) {
        ASSERT_NE(close, std::string::npos);
        std::string text = whole;
        text[close] = text[close] == ']' ? '}' : ']';
        ASSERT_EQ(outcome(text, 0).kind, Outcome::syntax) << text.substr(close - 40, 80);
        expectSame(text, {1, 700});
    }
    // A member in an array that an object's brace closes, in the last project: the parser
    // meets the fault at the byte after the project (a ']') or at the project's end.
    WorkspaceState exported = sample();
    exported.projects.back().exports.push_back(ExportReceipt::make(Date{3}, "/out", 1, "s"));
    std::string member = coding::text(exported);
    const std::size_t receipt = member.find("}]", member.find("\"exports\":[{"));
    ASSERT_NE(receipt, std::string::npos);
    member.replace(receipt, 2, "},\"late\":true}");
    ASSERT_EQ(outcome(member, 0).kind, Outcome::syntax);
    expectSame(member, {1, 700});
}

TEST(JsonApart, DamagedTextGivesTheSameOutcomeAsOneThread) {
    const std::string base = coding::text(sample());
    static const std::vector<std::string> inserts{
        "\"", "\\", "\\u", "]",    "}", ",",   ":",   "[",       "{",        "-",
        "0",  "e",  " ",   "\xff", "n", "tru", "[[[", "{\"a\":", "\"\\\\\"", std::string(1, '\0')};
    std::mt19937_64 random(2718);
    const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    for (int round = 0; round < 300; ++round) {
        std::string text = base;
        const std::size_t at = below(text.size() + 1);
        switch (below(3)) {
            case 0: text.insert(at, inserts[below(inserts.size())]); break;
            case 1: text.erase(at, 1 + below(3)); break;
            default: text.resize(at); break;
        }
        expectSame(text, {1, 1 + below(4000)});
    }
    // Elements damaged as documents: members removed or of another type.
    for (int round = 0; round < 150; ++round) {
        Json document = test::encode(sample());
        const char* list = below(2) ? "assets" : "projects";
        Json& element = document[list][below(document[list].size())];
        auto member = element.begin();
        std::advance(member, static_cast<std::ptrdiff_t>(below(element.size())));
        if (below(2)) element.erase(member);
        else *member = Json::array({1});
        expectSame(document.dump(), {1, 1 + below(4000)});
    }
}

TEST(JsonApart, ALibraryOfManyBatchesLoadsAsItWasSaved) {
    test::TempDir tmp;
    const Repository repository(tmp / "Library");
    WorkspaceState state = sample();
    while (state.assets.size() < 6000) state.assets.push_back(state.assets[state.assets.size() % 64]);
    for (int p = 0; p < 300; ++p) {
        Delivery project = state.projects[static_cast<std::size_t>(p) % 8];
        project.id = UUID::make();
        state.projects.push_back(std::move(project));
    }
    repository.saveWorkspace(state);
    const std::string text = test::readFile(repository.root() / Repository::workspaceFileName);
    ASSERT_GT(text.size(), 8 * json::apartBatchBytes);
    EXPECT_EQ(coding::text(repository.loadWorkspace()), text);
    EXPECT_EQ(repository.loadProjectSummaries().size(), 308u);
}
