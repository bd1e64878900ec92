// The lists and maps whose copies share their storage: after any mix of writes, each copy holds exactly what a
// plain container given the same writes holds, and a copy taken before a write never sees it.
#include "base/copy_on_write.h"
#include "base/shared_chunked_map.h"
#include "base/shared_ordered_set.h"
#include "base/shared_vector.h"
#include "base/uncopied.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace quellix::base {
namespace {

// unshare returns the holder's value for writing: a sole owner keeps its object, while an object
// shared with another holder is first replaced by whatever the copy function returns.
TEST(Unshare, CopiesWhatAnotherHolderSharesAndWritesItsOwnInPlace)
{
    auto holder = std::make_shared<std::vector<int>>(std::vector { 1, 2 });
    auto const* const first = holder.get();
    int copies = 0;
    auto const counted_copy = [&](std::vector<int> const& shared) {
        ++copies;
        return std::make_shared<std::vector<int>>(shared);
    };
    EXPECT_EQ(&unshare(holder, counted_copy), first) << "the only holder writes in place";

    auto other = holder;
    unshare(holder, counted_copy).push_back(3);
    EXPECT_EQ(copies, 1);
    EXPECT_NE(holder.get(), first);
    EXPECT_EQ(*other, (std::vector { 1, 2 })) << "the other holder saw the write";
    EXPECT_EQ(*holder, (std::vector { 1, 2, 3 }));

    // Once the other holder lets go, the copy is the writer's alone.
    auto const* const copied = holder.get();
    other.reset();
    // The copy now has holder as its only owner, so the one-argument form returns it without
    // copying.
    EXPECT_EQ(&unshare(holder), copied);
    EXPECT_EQ(copies, 1);
}

// Reads a list by iteration and by index and checks that the two agree at every position.
template <typename T, unsigned BITS>
std::vector<T> contents(SharedVector<T, BITS> const& list)
{
    std::vector<T> out;
    for (auto const& item : list)
        out.push_back(item);
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i], out[i]) << "indexing agrees with iteration at " << i;
    return out;
}

template <unsigned BITS>
void check_copies_keep_what_they_held()
{
    // Sizes across the depths of the tree (32, 1,024, 32,768 elements at the default width), with copies taken
    // along the way.
    std::mt19937 random(7);
    SharedVector<uint32_t, BITS> list;
    std::vector<uint32_t> plain;
    std::vector<std::pair<SharedVector<uint32_t, BITS>, std::vector<uint32_t>>> taken;
    // Of every hundred steps about 60 push, 15 pop and 25 overwrite, so the list grows by about
    // 0.45 x 80,000 = 36,000 elements, past 32,768.
    for (int step = 0; step < 80'000; ++step) {
        uint32_t const roll = random() % 100;
        // Pushing when the list is empty keeps pop_back and the random index below from running on
        // an empty list.
        if (roll < 60 || plain.empty()) {
            list.push_back(static_cast<uint32_t>(step));
            plain.push_back(static_cast<uint32_t>(step));
        } else if (roll < 75) {
            list.pop_back();
            plain.pop_back();
        } else {
            std::size_t const at = random() % plain.size();
            list.mut(at) = static_cast<uint32_t>(step);
            plain[at] = static_cast<uint32_t>(step);
        }
        // Twenty snapshots are taken, each with a plain vector of the same contents, so every
        // later write has copies it must leave untouched.
        if (step % 4000 == 0)
            taken.emplace_back(list, plain);
    }
    EXPECT_EQ(contents(list), plain);
    for (auto const& [copy, expected] : taken)
        EXPECT_EQ(contents(copy), expected);

    // Emptied by pops, the list starts again.
    while (!list.empty())
        list.pop_back();
    list.push_back(5);
    EXPECT_EQ(contents(list), std::vector<uint32_t> { 5 });
}

TEST(SharedVector, CopiesKeepWhatTheyHeldWhateverTheOriginalDoesAfter)
{
    {
        SCOPED_TRACE("nodes of 32");
        check_copies_keep_what_they_held<5>();
    }
    {
        // Narrow nodes: the same writes make a tree of eight levels.
        SCOPED_TRACE("nodes of 4");
        check_copies_keep_what_they_held<2>();
    }
}

TEST(SharedVector, ACopySharesUntilAWriteAndCompares)
{
    SharedVector<std::string> list { "a", "b" };
    auto copy = list;
    // A fresh copy shares storage; mut on one element ends the sharing for the writer, and
    // equality compares contents.
    EXPECT_TRUE(copy.shares_storage_with(list));
    EXPECT_EQ(copy, list);
    copy.mut(1) = "c";
    EXPECT_FALSE(copy.shares_storage_with(list));
    EXPECT_NE(copy, list);
    EXPECT_EQ(list[1], "b");
}

struct Low4 {
    // Takes the top four bits of a 16-bit key, giving 0 to 15, one value for each of the map's 16
    // chunks.
    std::size_t operator()(uint16_t key) const { return key >> 12; }
};

TEST(SharedChunkedMap, CopiesKeepWhatTheyHeldAndIterateInKeyOrder)
{
    std::mt19937 random(11);
    SharedChunkedMap<uint16_t, uint32_t, 16, Low4> map;
    std::map<uint16_t, uint32_t> plain;
    std::vector<std::pair<SharedChunkedMap<uint16_t, uint32_t, 16, Low4>, std::map<uint16_t, uint32_t>>> taken;
    for (uint32_t step = 0; step < 20'000; ++step) {
        // Keys are random 16-bit values; a third of the steps erase, and the rest overwrite
        // through find_mut or insert.
        auto const key = static_cast<uint16_t>(random());
        if (random() % 3 == 0) {
            // erase returns how many entries it removed, 0 or 1, as std::map::erase does.
            EXPECT_EQ(map.erase(key), plain.erase(key));
        } else if (auto* value = map.find_mut(key)) {
            *value = step;
            plain[key] = step;
        } else {
            map.insert_or_assign(key, step);
            plain[key] = step;
        }
        if (step % 2000 == 0)
            taken.emplace_back(map, plain);
    }
    taken.emplace_back(map, plain);
    for (auto const& [copy, expected] : taken) {
        ASSERT_EQ(copy.size(), expected.size());
        std::map<uint16_t, uint32_t> seen;
        uint16_t previous = 0;
        bool first = true;
        for (auto const& [key, value] : copy) {
            // Keys must rise strictly across the whole walk, chunk after chunk, and at() must
            // agree with iteration.
            EXPECT_TRUE(first || key > previous) << "key order";
            first = false;
            previous = key;
            seen[key] = value;
            EXPECT_EQ(copy.at(key), value);
        }
        EXPECT_EQ(seen, expected);
    }
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(map.begin(), map.end());
}

TEST(SharedChunkedMap, EqualContentsCompareEqualWhetherOrNotTheyShare)
{
    SharedChunkedMap<uint16_t, int, 16, Low4> a;
    // Key 1 falls in chunk 0 and 0x9000 in chunk 9.
    a.insert_or_assign(1, 10);
    a.insert_or_assign(0x9000, 20);
    auto b = a;
    EXPECT_TRUE(b.shares_storage_with(a));
    b.insert_or_assign(1, 11);
    EXPECT_NE(a, b);
    b.insert_or_assign(1, 10);
    // Writing the old value back leaves b unshared yet equal to a, because equality compares
    // contents.
    EXPECT_FALSE(b.shares_storage_with(a));
    EXPECT_EQ(a, b);
    b.erase(0x9000);
    a.erase(0x9000);
    EXPECT_EQ(a, b);
}

// Every key of the set, walked through lower_bound, as its users walk it.
std::set<uint64_t> keys_of(SharedOrderedSet<uint64_t> const& set)
{
    std::set<uint64_t> keys;
    // lower_bound(*key + 1) finds the next key; the break stops the walk at UINT64_MAX, where *key
    // + 1 would wrap to 0 and restart the walk.
    for (auto key = set.lower_bound(0); key; key = set.lower_bound(*key + 1)) {
        keys.insert(*key);
        if (*key == UINT64_MAX)
            break;
    }
    return keys;
}

TEST(SharedOrderedSet, CopiesKeepWhatTheyHeldWhateverTheOriginalDoesAfter)
{
    // Keys from a small range (so that inserts meet keys already there and erases find theirs) and the largest.
    std::mt19937_64 random(13);
    SharedOrderedSet<uint64_t> set;
    std::set<uint64_t> plain;
    std::vector<std::pair<SharedOrderedSet<uint64_t>, std::set<uint64_t>>> taken;
    for (uint32_t step = 0; step < 30'000; ++step) {
        // Every thousandth step uses UINT64_MAX, the one key outside the small range, so both the
        // walk's last step and the large probes meet it.
        uint64_t const key = step % 1000 == 999 ? UINT64_MAX : random() % 8192;
        if (random() % 3 == 0)
            EXPECT_EQ(set.erase(key), plain.erase(key) == 1);
        else
            EXPECT_EQ(set.insert(key), plain.insert(key).second);
        uint64_t const probe = random() % 8200;
        auto const expected = plain.lower_bound(probe);
        // Probes reach 8199, past every small key, where the answer is UINT64_MAX if it is present
        // and nullopt otherwise.
        EXPECT_EQ(set.lower_bound(probe), expected == plain.end() ? std::nullopt : std::optional { *expected });
        if (step % 3000 == 0)
            taken.emplace_back(set, plain);
    }
    taken.emplace_back(set, plain);
    for (auto const& [copy, expected] : taken) {
        EXPECT_EQ(keys_of(copy), expected);
    }
    auto const before = set;
    EXPECT_FALSE(set.insert(*plain.begin())) << "a key already there";
    // Keys are drawn from 0 to 8191, so 8192 is never in the set.
    EXPECT_FALSE(set.erase(8191 + 1)) << "a key not there";
    set.clear();
    EXPECT_EQ(set.lower_bound(0), std::nullopt);
    EXPECT_EQ(keys_of(before), plain);
}

TEST(Uncopied, ACopyStartsWithoutTheValueAndTheOriginalKeepsIt)
{
    // A new Uncopied holds a default-built value. Copying or assigning gives an empty one whatever
    // the source holds, and the source keeps its value.
    Uncopied<std::vector<int>> kept;
    ASSERT_NE(kept.get(), nullptr) << "a new one starts with its value";
    kept.get()->push_back(3);
    Uncopied<std::vector<int>> copy = kept;
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_EQ(*kept.get(), std::vector<int> { 3 });
    copy.emplace({ 4 });
    kept = copy;
    // Assignment leaves kept empty even though copy holds a value by then.
    EXPECT_EQ(kept.get(), nullptr);
}

}
}
