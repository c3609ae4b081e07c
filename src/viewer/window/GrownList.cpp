#include "viewer/window/GrownList.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tape/TapeReader.h"

namespace ruvaro::viewer {

namespace {

using Key = tape::TapeReader::SortKey;

// The highest ID the list holds (0 for none).
std::int64_t LastId(const StepIdList& ids) {
    std::int64_t last = 0;
    std::vector<std::int64_t> block;
    constexpr std::size_t kBlock = 1 << 16;
    for (std::size_t at = 0; at < ids.size(); at += kBlock) {
        block.clear();
        ids.CopyOut(at, kBlock, block);
        for (const std::int64_t id : block) last = std::max(last, id);
    }
    return last;
}

// A listed step's number, as the page was ordered by it; false when the step
// is gone or its value is not a plain number.
bool ListedKey(tape::TapeReader& reader, std::int64_t id, Key& key) {
    std::vector<Key> keys;
    bool numeric = true;
    if (!reader.ReadSortKeys(
            {"SELECT ID,fdata FROM MyData WHERE ID=?", {tape::BoundValue::Integer(id)}}, keys,
            numeric) ||
        !numeric || keys.size() != 1)
        return false;
    key = keys.front();
    return true;
}

}  // namespace

PageIds GrownList(tape::TapeReader& reader, const Query& query, const StepIdList& ids,
                  std::vector<std::int64_t>& added) {
    if (query.statement.sql.empty()) return nullptr;
    const tape::Statement newer = Newer(query.statement, LastId(ids));
    // Each new row with the place it goes before: the count of listed rows
    // that come before it.
    std::vector<std::pair<std::size_t, std::int64_t>> places;
    if (query.order == Order::None) {
        std::vector<std::int64_t> newIds;
        if (!reader.ReadIds(IdList(newer), newIds)) return nullptr;
        std::sort(newIds.begin(), newIds.end());
        for (const std::int64_t id : newIds) places.emplace_back(ids.size(), id);
    } else {
        std::vector<Key> newKeys;
        bool numeric = true;
        if (!reader.ReadSortKeys(SortKeys(newer), newKeys, numeric) || !numeric) return nullptr;
        // The page's order: the number, then the ID; the new steps' IDs are
        // above all listed ones, so they come after the listed rows of the
        // same number.
        const bool desc = query.order == Order::Desc;
        auto before = [desc](const Key& a, const Key& b) {
            if (a.value != b.value) return desc ? a.value > b.value : a.value < b.value;
            return a.id < b.id;
        };
        std::sort(newKeys.begin(), newKeys.end(), before);
        std::size_t low = 0;
        for (const Key& key : newKeys) {
            // The new rows in order go at places that only grow.
            std::size_t high = ids.size();
            while (low < high) {
                const std::size_t mid = low + (high - low) / 2;
                Key listed{};
                if (!ListedKey(reader, ids[mid], listed)) return nullptr;
                if (before(listed, key)) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            places.emplace_back(low, key.id);
        }
    }
    auto grown = std::make_shared<StepIdList>();
    std::vector<std::int64_t> block;
    std::size_t at = 0;
    auto copyUpTo = [&](std::size_t end) {
        while (at < end) {
            block.clear();
            ids.CopyOut(at, std::min<std::size_t>(end - at, 1 << 16), block);
            for (const std::int64_t id : block) grown->Add(id);
            at += block.size();
        }
    };
    for (const auto& [place, id] : places) {
        copyUpTo(place);
        grown->Add(id);
        added.push_back(id);
    }
    copyUpTo(ids.size());
    grown->Shrink();
    return grown;
}

}  // namespace ruvaro::viewer
