#include "index_ONCE.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace motifloom {

namespace {

// Numbers the distinct texts among slices of the targets. A plan's products nest up to the
// whole target, so hashing their texts afresh would cost the square of its length: slices are
// hashed from prefix fingerprints in constant time, and texts compared only when those agree.
class TextIds {
public:
    explicit TextIds(const std::vector<std::string>& targets) : targets_(targets) {
        std::size_t longest = 0;
        for (const std::string& t : targets) {
            std::vector<std::uint64_t>& h = prefix_.emplace_back(t.size() + 1, 0);
            for (std::size_t i = 0; i < t.size(); ++i)
                h[i + 1] = add(mul(h[i], kBase), static_cast<unsigned char>(t[i]) + 1);
            longest = std::max(longest, t.size());
        }
        power_.assign(longest + 1, 1);
        for (std::size_t i = 1; i < power_.size(); ++i) power_[i] = mul(power_[i - 1], kBase);
    }

    // The id of targets[target][start, end). A text not seen before gets a new id when `addNew`,
    // else SIZE_MAX.
    std::size_t id(std::uint64_t target, std::uint64_t start, std::uint64_t end, bool addNew) {
        const std::vector<std::uint64_t>& h = prefix_[target];
        const std::uint64_t hash = add(h[end], kMod - mul(h[start], power_[end - start]));
        const std::uint64_t key = hash ^ ((end - start) * 0x9e3779b97f4a7c15ULL);
        const auto found = first_.find(key);
        const std::string_view text = view(target, start, end);
        if (found != first_.end()) {
            for (std::size_t known = found->second; known != SIZE_MAX; known = slices_[known].next) {
                const Slice& s = slices_[known];
                if (view(s.target, s.start, s.end) == text) return known;
            }
        }
        if (!addNew) return SIZE_MAX;
        // Texts that share a key are chained through the slices, newest first.
        const std::size_t added = slices_.size();
        slices_.push_back({target, start, end, found == first_.end() ? SIZE_MAX : found->second});
        first_[key] = added;
        return added;
    }

    std::size_t size() const { return slices_.size(); }
    void reserve(std::size_t texts) {
        first_.reserve(texts);
        slices_.reserve(texts);
    }

private:
    struct Slice {
        std::uint64_t target, start, end;
        std::size_t next;  // the previous text with the same key, or SIZE_MAX
    };
    static constexpr std::uint64_t kMod = (1ULL << 61) - 1;
    static constexpr std::uint64_t kBase = 1000003;
    static std::uint64_t add(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t c = a + b;
        return c >= kMod ? c - kMod : c;
    }
    static std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
        const unsigned __int128 c = static_cast<unsigned __int128>(a) * b;
        return add(static_cast<std::uint64_t>(c & kMod), static_cast<std::uint64_t>(c >> 61));
    }
    std::string_view view(std::uint64_t target, std::uint64_t start, std::uint64_t end) const {
        return std::string_view(targets_[target]).substr(start, end - start);
    }

    const std::vector<std::string>& targets_;
    std::vector<std::vector<std::uint64_t>> prefix_;
    std::vector<std::uint64_t> power_;
    std::unordered_map<std::uint64_t, std::size_t> first_;
    std::vector<Slice> slices_;
};

}  // namespace

std::vector<std::pair<std::string, std::uint64_t>> reusedOfPlan(const std::vector<std::string>& targets,
                                                                const PLAN& plan, RunContext& ctx) {
    TextIds ids(targets);
    ids.reserve(plan.size());
    std::vector<std::size_t> product(plan.size());
    for (std::size_t k = 0; k < plan.size(); ++k) {
        ctx.tickToEnd();
        product[k] = ids.id(plan[k].target, plan[k].start, plan[k].end, true);
    }
    std::vector<std::uint64_t> uses(ids.size(), 0);
    auto use = [&](std::size_t known) {
        if (known != SIZE_MAX) ++uses[known];
    };
    for (std::size_t t = 0; t < targets.size(); ++t) use(ids.id(t, 0, targets[t].size(), false));
    for (const JOIN& j : plan) {
        ctx.tickToEnd(2);
        use(ids.id(j.target, j.start, j.split, false));
        use(ids.id(j.target, j.split, j.end, false));
    }
    std::vector<std::pair<std::string, std::uint64_t>> reused;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const JOIN& j = plan[k];
        if (uses[product[k]] >= 2)
            reused.emplace_back(targets[j.target].substr(j.start, j.end - j.start), uses[product[k]] - 1);
    }
    return reused;
}

bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan) {
    RunContext uninterrupted;
    return buildEachOnce(targets, plan, uninterrupted);
}

bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan, RunContext& ctx) {
    TextIds ids(targets);
    ids.reserve(plan.size());
    std::vector<std::size_t> product(plan.size());
    std::vector<bool> built;
    std::vector<bool> keep(plan.size(), false);
    for (std::size_t k = 0; k < plan.size(); ++k) {
        ctx.tickToEnd();
        const JOIN& j = plan[k];
        product[k] = ids.id(j.target, j.start, j.end, true);
        if (product[k] >= built.size()) built.resize(product[k] + 1, false);
        keep[k] = !built[product[k]];
        built[product[k]] = true;
    }
    std::vector<bool> needed(ids.size(), false);
    for (std::size_t t = 0; t < targets.size(); ++t) {
        const std::size_t known = ids.id(t, 0, targets[t].size(), false);
        if (known != SIZE_MAX) needed[known] = true;
    }
    for (std::size_t k = plan.size(); k-- > 0;) {
        if (!keep[k]) continue;
        keep[k] = needed[product[k]];
        if (!keep[k]) continue;
        ctx.tickToEnd(2);
        const JOIN& j = plan[k];
        for (const std::size_t part :
             {ids.id(j.target, j.start, j.split, false), ids.id(j.target, j.split, j.end, false)}) {
            if (part != SIZE_MAX) needed[part] = true;
        }
    }
    if (std::all_of(keep.begin(), keep.end(), [](bool b) { return b; })) return false;
    PLAN kept;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        if (keep[k]) kept.push_back(plan[k]);
    }
    plan = std::move(kept);
    return true;
}

}  // namespace motifloom
