// Node names and what a selection pattern matches.
#include <gtest/gtest.h>

#include "host_test.h"

namespace {

class SceneMatch : public HostTest {
  protected:
    // The five nodes are created in the order that the expected lists below follow: fluid1, its
    // child fluidShape1, ns:fluid2, ns:inner:fluid3, other:fluid4. A node added here shows up in
    // every wildcard test whose pattern fits it.
    SceneMatch() {
        hostsim::Scene& scene = session().scene();
        scene.createNode("transform", "fluid1");
        const unsigned int transform = scene.findByName("fluid1")->id;
        scene.createNode("fluidShape", "fluidShape1", transform);
        scene.createNode("transform", "ns:fluid2");
        scene.createNode("transform", "ns:inner:fluid3");
        scene.createNode("transform", "other:fluid4");
    }
    std::vector<std::string> names(const std::string& pattern, bool children = false) {
        std::vector<std::string> found;
        // match() returns ids, and each one is looked up again and dereferenced without a null
        // check, so a match must be a node that is still in the scene. The order of the matches is
        // kept, since the tests compare whole lists.
        for (unsigned int id : session().scene().match(pattern, children))
            found.push_back(session().scene().find(id)->name);
        return found;
    }
    using Names = std::vector<std::string>;
};

TEST_F(SceneMatch, NamesAndPatternsStayInTheirNamespace) {
    EXPECT_EQ(names("fluidShape1"), Names{"fluidShape1"});
    EXPECT_EQ(names("fluid*"), (Names{"fluid1", "fluidShape1"}));  // creation order
    // A question mark stands for exactly one character: fluidShape1 has six after "fluid" and
    // stays out.
    EXPECT_EQ(names("fluid?"), Names{"fluid1"});
    EXPECT_EQ(names("ns:fluid*"), Names{"ns:fluid2"});
    // The star before the colon covers one namespace level, so ns:inner:fluid3 is not found.
    EXPECT_EQ(names("*:fluid*"), (Names{"ns:fluid2", "other:fluid4"}));
    EXPECT_EQ(names(":fluid1"), Names{"fluid1"});
    EXPECT_EQ(names(""), Names{});
    EXPECT_EQ(names("nothing"), Names{});
}

TEST_F(SceneMatch, ChildNamespacesAreSearchedOnlyWhenAsked) {
    EXPECT_EQ(names("fluid3"), Names{});
    EXPECT_EQ(names("fluid3", true), Names{"ns:inner:fluid3"});
    EXPECT_EQ(names("ns:fluid*", true), (Names{"ns:fluid2", "ns:inner:fluid3"}));
    EXPECT_EQ(names("fluid*", true),
              (Names{"fluid1", "fluidShape1", "ns:fluid2", "ns:inner:fluid3", "other:fluid4"}));
}

TEST_F(SceneMatch, DagPaths) {
    EXPECT_EQ(names("fluid1|fluidShape1"), Names{"fluidShape1"});
    EXPECT_EQ(names("|fluid1|fluidShape1"), Names{"fluidShape1"});
    EXPECT_EQ(names("|fluidShape1"), Names{});  // not a root node
    EXPECT_EQ(names("*|fluidShape*"), Names{"fluidShape1"});
}

TEST_F(SceneMatch, ATakenNameGetsTheNextFreeNumber) {
    hostsim::Scene& scene = session().scene();
    // Numbers are counted per namespace: ns:fluid2 exists, yet the root name fluid2 is still free.
    EXPECT_EQ(scene.createNode("transform", "fluid1").name, "fluid2");
    EXPECT_EQ(scene.createNode("transform", "ns:fluid2").name, "ns:fluid3");
    EXPECT_EQ(scene.createNode("transform", "bFluidRTnode").name, "bFluidRTnode");
    EXPECT_EQ(scene.createNode("transform", "bFluidRTnode").name, "bFluidRTnode1");
    // An empty name falls back on the node type, which then gets a number.
    EXPECT_EQ(scene.createNode("transform", "").name, "transform1");
}

// Removed names are free again, the lowest free number first; the same number written with
// a leading zero is another name.
TEST(SceneNames, AFreedNameIsTakenAgainLowestNumberFirst) {
    hostsim::Scene scene;
    std::vector<unsigned int> ids;
    // All five ask for the same name and end up as particleShape1 to particleShape5.
    for (int i = 0; i < 5; ++i) ids.push_back(scene.createNode("particle", "particleShape1").id);
    EXPECT_EQ(scene.find(ids[4])->name, "particleShape5");
    const unsigned int parent = scene.createNode("transform", "group1").id;
    scene.createNode("particle", "particleShape1", parent);  // particleShape6
    scene.removeNode(ids[1]);
    scene.removeNode(ids[3]);
    scene.removeNode(parent);  // with its child
    EXPECT_EQ(scene.findByName("particleShape6"), nullptr);
    // 2, 4 and 6 are gone by now, which leaves 1, 3 and 5.
    EXPECT_EQ(scene.match("particleShape*", false).size(), 3u);
    const char* const expected[] = {"particleShape2", "particleShape4", "particleShape6",
                                    "particleShape7"};
    for (const char* name : expected)
        EXPECT_EQ(scene.createNode("particle", "particleShape1").name, name);
    EXPECT_EQ(scene.createNode("particle", "particleShape3").name, "particleShape8");
    EXPECT_EQ(scene.createNode("transform", "node007").name, "node007");
    EXPECT_EQ(scene.createNode("transform", "node7").name, "node7");
    // Counting goes on from the number asked for, not from 1: node1 is free, but 007 is read as 7,
    // node7 is taken, and the result is node8 without the zeros.
    EXPECT_EQ(scene.createNode("transform", "node007").name, "node8");
    EXPECT_EQ(scene.findByName("node7")->name, "node7");
}

TEST(Glob, StarAndQuestionMark) {
    EXPECT_TRUE(hostsim::globMatch("a*c", "abbbc"));
    EXPECT_TRUE(hostsim::globMatch("*", ""));
    EXPECT_TRUE(hostsim::globMatch("a?c", "abc"));
    EXPECT_FALSE(hostsim::globMatch("a?c", "ac"));
    // The first star may not swallow "aba", or no b would be left for the second one.
    EXPECT_TRUE(hostsim::globMatch("*b*b", "abab"));
    EXPECT_FALSE(hostsim::globMatch("*b*b", "abba_"));
}

}  // namespace
