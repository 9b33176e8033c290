// The named tree: insertion order, lookup by path, checksums.
#include <gtest/gtest.h>

#include "core/engine.h"
#include "script/node.h"
#include "support/test_engine.h"

namespace kavrin {
namespace {

using test::AddThread;

// Names follows firstChild and nextSibling, so it lists the children in the group's stored order.
std::vector<std::string> Names(EngineNode* group) {
    std::vector<std::string> names;
    for (EngineNode* c = group->firstChild; c; c = c->nextSibling) names.push_back(c->nodeName);
    return names;
}

// Children stay sorted by ascending key. A new child goes before existing children with the same
// key: c (5) is added after b (5) but lands before it. INT64_MIN goes first and INT64_MAX goes
// last.
TEST(NodeTest, InsertKeepsKeysAscendingWithNewestFirstAmongEquals) {
    EngineNode root;
    AddThread(&root, "b", 5);
    AddThread(&root, "a", -3);
    AddThread(&root, "c", 5);
    AddThread(&root, "d", INT64_MAX);
    AddThread(&root, "e", INT64_MIN);
    EXPECT_EQ(Names(&root), (std::vector<std::string>{"e", "a", "c", "b", "d"}));
    EXPECT_EQ(root.childCount, 5);
    EXPECT_EQ(root.lastChild->nodeName, "d");
}

TEST(NodeTest, UnlinkRepairsEndsAndCount) {
    EngineNode root;
    EngineNode* a = AddThread(&root, "a", 1);
    EngineNode* b = AddThread(&root, "b", 2);
    EngineNode* c = AddThread(&root, "c", 3);
    // Removing the first and last child must move both ends onto b.
    UnlinkNode(a);
    UnlinkNode(c);
    EXPECT_EQ(root.firstChild, b);
    EXPECT_EQ(root.lastChild, b);
    UnlinkNode(b);
    EXPECT_EQ(root.firstChild, nullptr);
    EXPECT_EQ(root.lastChild, nullptr);
    EXPECT_EQ(root.childCount, 0);
    // The unlinked nodes are no longer under root, so each one is destroyed separately.
    for (EngineNode* n : {a, b, c}) DestroyTree(n);
}

TEST(NodeTest, ChecksumTakesBytesAsSigned) {
    // Bytes are added as signed chars: 0x82 counts as -126 and 0xa0 as -96.
    EXPECT_EQ(NameChecksum("AB"), 65 + 66);
    EXPECT_EQ(NameChecksum("\x82\xa0"), -126 + -96);
}

class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::MakeHeadlessEngine();
        root = &engine->threadRoot;
        // The tree is root/g1/g2/t plus a leaf g1 directly under root. The extra leaf shares its
        // name with the group, so lookups have to tell the two apart by kind.
        g1 = AddThread(root, "g1", 0, true);
        g2 = AddThread(g1, "g2", 0, true);
        leaf = AddThread(g2, "t", 0);
        sameNameLeaf = AddThread(root, "g1", 1);  // a leaf beside the group of the same name
    }
    std::unique_ptr<Engine> engine;
    EngineNode *root, *g1, *g2, *leaf, *sameNameLeaf;
};

TEST_F(PathTest, ComponentsBeforeTheLastSlashAreNestedGroups) {
    EXPECT_EQ(FindChild(*engine, root, "g1/g2/t", 0), leaf);
    EXPECT_EQ(FindChild(*engine, root, "g1/g2", 1), g2);
    // ResolveGroupPath returns the group that holds the last component, and a name without a slash
    // resolves to the starting group.
    EXPECT_EQ(ResolveGroupPath(*engine, "g1/g2/t", root), g2);
    EXPECT_EQ(ResolveGroupPath(*engine, "t", root), root);
}

TEST_F(PathTest, KindFilterChoosesBetweenNamesakes) {
    // Kind 0 selects the leaf and kind 1 the group. For kind 2 only a non-null result is checked.
    // Name matching is exact bytes.
    EXPECT_EQ(FindChild(*engine, root, "g1", 0), sameNameLeaf);
    EXPECT_EQ(FindChild(*engine, root, "g1", 1), g1);
    EXPECT_NE(FindChild(*engine, root, "g1", 2), nullptr);
    EXPECT_EQ(FindChild(*engine, root, "G1", 2), nullptr);  // case matters
}

TEST_F(PathTest, LeafGroupsAreNeverPathComponents) {
    // "g1" resolves to the group even though the leaf "g1" has the same name.
    EXPECT_EQ(FindChild(*engine, root, "g1/g2", 2), g2);
}

TEST_F(PathTest, MissingComponentIsReportedAndEndsTheEngine) {
    // The test puts the message format into entry 0 of the error table, so the report text can be
    // checked with the missing component's name filled in.
    engine->errors.table[0] = {100230, "missing [%s]"};
    EXPECT_EQ(FindChild(*engine, root, "g1/nothing/t", 0), nullptr);
    EXPECT_EQ(engine->errors.lastNumber, 100230);
    EXPECT_EQ(engine->errors.message, "missing [nothing]");
    // A failed path lookup returns null and also requests that the engine quit.
    EXPECT_TRUE(engine->run.quitRequested);
}

TEST_F(PathTest, TwoByteCharactersAreNeverSplitAtASlash) {
    // 0x2F after a lead byte is that character's second byte, not a separator.
    std::string name = "x\x81/y";
    // In "x\x81/y" the byte 0x81 is a lead byte, so the slash after it belongs to that character.
    // The whole string is looked up as one name, with no report and no quit.
    EngineNode* odd = AddThread(root, name, 0);
    EXPECT_EQ(FindChild(*engine, root, name, 0), odd);
    EXPECT_FALSE(engine->run.quitRequested);
}

}  // namespace
}  // namespace kavrin
