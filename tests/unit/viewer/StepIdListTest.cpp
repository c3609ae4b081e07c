// The page's step IDs kept small: the same IDs back, in every form the list
// takes, and the room each form takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "viewer/window/PageJob.h"

namespace ruvaro::viewer {
namespace {

std::vector<std::int64_t> All(const StepIdList& list) {
    std::vector<std::int64_t> out;
    list.CopyOut(0, list.size(), out);
    return out;
}

// Pages as the tape gives them: the whole tape unsorted (one run), a filter
// (runs with holes), a sort (IDs all over), IDs beyond 32 bits, and a long
// run that meets a jump after it.
TEST(StepIdList, GivesBackWhatItWasGiven) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> ids;
    };
    std::vector<Case> cases;
    {
        Case c{"one run", {}};
        for (std::int64_t i = 1; i <= 100000; ++i) c.ids.push_back(i);
        cases.push_back(c);
    }
    {
        Case c{"runs with holes", {}};
        for (std::int64_t i = 1; i <= 100000; ++i)
            if (i % 7 != 0) c.ids.push_back(i);
        cases.push_back(c);
    }
    {
        Case c{"sorted", {}};
        for (std::int64_t i = 0; i < 100000; ++i) c.ids.push_back((i * 7919) % 100003 + 1);
        cases.push_back(c);
    }
    {
        Case c{"beyond 32 bits", {}};
        for (std::int64_t i = 0; i < 50000; ++i) c.ids.push_back((i * 7919) % 100003 + 1);
        c.ids.push_back(INT64_C(5000000000));
        c.ids.push_back(-3);
        for (std::int64_t i = 0; i < 50000; ++i) c.ids.push_back(i * 3);
        cases.push_back(c);
    }
    {
        Case c{"run, then jumps", {}};
        for (std::int64_t i = 10; i < 60000; ++i) c.ids.push_back(i);
        for (std::int64_t i = 0; i < 60000; ++i) c.ids.push_back(200000 - 2 * i);
        cases.push_back(c);
    }
    cases.push_back({"empty", {}});
    cases.push_back({"one", {42}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepIdList list;
        for (const std::int64_t id : c.ids) list.Add(id);
        list.Shrink();
        ASSERT_EQ(list.size(), c.ids.size());
        EXPECT_EQ(All(list), c.ids);
        if (c.ids.empty()) continue;
        EXPECT_EQ(list.back(), c.ids.back());
        for (std::size_t p : {std::size_t{0}, c.ids.size() / 2, c.ids.size() - 1}) {
            EXPECT_EQ(list[p], c.ids[p]);
            // Find gives the first position of an ID.
            std::size_t first = 0;
            while (c.ids[first] != c.ids[p]) ++first;
            EXPECT_EQ(list.Find(c.ids[p]), first);
        }
        std::vector<std::int64_t> part;
        list.CopyOut(c.ids.size() / 3, 250, part);
        const auto from = c.ids.begin() + static_cast<std::ptrdiff_t>(c.ids.size() / 3);
        EXPECT_EQ(part, std::vector<std::int64_t>(
                            from, from + std::min<std::ptrdiff_t>(250, c.ids.end() - from)));
        EXPECT_EQ(list.Find(INT64_C(7000000000)), list.size());
    }
}

// A whole tape unsorted takes next to nothing; a sorted one 4 bytes a row.
TEST(StepIdList, TakesLittleRoom) {
    StepIdList whole;
    StepIdList sorted;
    for (std::int64_t i = 1; i <= 1000000; ++i) {
        whole.Add(i);
        sorted.Add((i * 7919) % 1000003 + 1);
    }
    whole.Shrink();
    sorted.Shrink();
    EXPECT_LT(whole.Bytes(), 64u);
    EXPECT_LE(sorted.Bytes(), 4u * 1000000 + 64);
}

}  // namespace
}  // namespace ruvaro::viewer
