#include "index_ONCE.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace motifloom {

namespace {

constexpr std::uint32_t kNoId = UINT32_MAX;

// Numbers the distinct texts among slices of the targets. A plan's products nest up to the
// whole target, so hashing their texts afresh would cost the square of its length: slices are
// hashed from prefix fingerprints in constant time, and texts compared only when those agree.
// The table is open (a std::unordered_map took three times as long on ten million bytes), and
// everything it holds is held against the run's budget.
class TextIds {
public:
    TextIds(const std::vector<std::string>& targets, std::size_t texts, RunContext& ctx)
        : targets_(targets), held_(ctx) {
        std::uint64_t bytes = 0, longest = 0;
        for (const std::string& t : targets) {
            bytes += blockBytes((t.size() + 1) * sizeof(std::uint64_t));
            longest = std::max<std::uint64_t>(longest, t.size());
        }
        std::size_t slots = 16;
        while (slots < 2 * texts) slots *= 2;
        const std::size_t low = std::min<std::uint64_t>(kLow, longest + 1);
        held_.addWithin(bytes + blockBytes(slots * (sizeof(std::uint64_t) + sizeof(std::uint32_t))) +
                        blockBytes(texts * sizeof(Slice)) + blockBytes(low * sizeof(std::uint64_t)));
        prefix_.reserve(targets.size());
        for (const std::string& t : targets) {
            std::vector<std::uint64_t>& h = prefix_.emplace_back(t.size() + 1, 0);
            for (std::size_t i = 0; i < t.size(); ++i) {
                ctx.tick();
                h[i + 1] = add(mul(h[i], kBase), static_cast<unsigned char>(t[i]) + 1);
            }
        }
        low_.assign(low, 1);
        for (std::size_t i = 1; i < low; ++i) low_[i] = mul(low_[i - 1], kBase);
        const std::uint64_t step = mul(low_[low - 1], kBase);  // kBase^kLow, when needed
        high_.assign(longest / kLow + 1, 1);
        for (std::size_t i = 1; i < high_.size(); ++i) high_[i] = mul(high_[i - 1], step);
        keys_.assign(slots, 0);
        heads_.assign(slots, kNoId);
        slices_.reserve(texts);
    }

    // The id of targets[target][start, end). A text not seen before gets a new id when `addNew`,
    // else kNoId.
    std::uint32_t id(std::uint64_t target, std::uint64_t start, std::uint64_t end, bool addNew) {
        const std::vector<std::uint64_t>& h = prefix_[target];
        const std::uint64_t length = end - start;
        const std::uint64_t hash = add(h[end], kMod - mul(h[start], power(length)));
        const std::uint64_t key = (hash ^ (length * 0x9e3779b97f4a7c15ULL)) | 1;  // 0 marks a free slot
        const std::string_view text = view(target, start, end);
        std::size_t slot = (key * 0x9e3779b97f4a7c15ULL) >> shift();
        for (; keys_[slot] != 0; slot = (slot + 1) & (keys_.size() - 1)) {
            if (keys_[slot] != key) continue;
            // Texts that share a key are chained through the slices, newest first.
            for (std::uint32_t known = heads_[slot]; known != kNoId; known = slices_[known].next) {
                const Slice& s = slices_[known];
                if (view(s.target, s.start, s.end) == text) return known;
            }
            break;
        }
        if (!addNew) return kNoId;
        const auto added = static_cast<std::uint32_t>(slices_.size());
        slices_.push_back(
            {start, end, static_cast<std::uint32_t>(target), keys_[slot] == 0 ? kNoId : heads_[slot]});
        keys_[slot] = key;
        heads_[slot] = added;
        return added;
    }

    std::size_t size() const { return slices_.size(); }

private:
    struct Slice {
        std::uint64_t start, end;
        std::uint32_t target;
        std::uint32_t next;  // the previous text with the same key, or kNoId
    };
    static constexpr std::uint64_t kMod = (1ULL << 61) - 1;
    static constexpr std::uint64_t kBase = 1000003;
    static constexpr std::size_t kLow = std::size_t{1} << 16;  // powers kept for every length below
    static std::uint64_t add(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t c = a + b;
        return c >= kMod ? c - kMod : c;
    }
    static std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
        const unsigned __int128 c = static_cast<unsigned __int128>(a) * b;
        return add(static_cast<std::uint64_t>(c & kMod), static_cast<std::uint64_t>(c >> 61));
    }
    // kBase^length from two short tables, not one as long as the targets.
    std::uint64_t power(std::uint64_t length) const {
        const std::uint64_t low = low_[length % kLow];
        return length < kLow ? low : mul(low, high_[length / kLow]);
    }
    int shift() const { return 64 - __builtin_ctzll(keys_.size()); }
    std::string_view view(std::uint64_t target, std::uint64_t start, std::uint64_t end) const {
        return std::string_view(targets_[target]).substr(start, end - start);
    }

    const std::vector<std::string>& targets_;
    HeldBytes held_;
    std::vector<std::vector<std::uint64_t>> prefix_;
    std::vector<std::uint64_t> low_, high_;
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> heads_;
    std::vector<Slice> slices_;
};

// A plan's products and parts by text: `product[k]` is join k's, `left[k]` and `right[k]` its
// parts' (kNoId for a single byte).
struct PLAN_IDS {
    PLAN_IDS(const std::vector<std::string>& targets, const PLAN& plan, RunContext& ctx)
        : ids(targets, plan.size(), ctx), held(ctx) {
        held.addWithin(3 * blockBytes(plan.size() * sizeof(std::uint32_t)));
        product.resize(plan.size());
        left.resize(plan.size());
        right.resize(plan.size());
        for (std::size_t k = 0; k < plan.size(); ++k) {
            ctx.tick();
            product[k] = ids.id(plan[k].target, plan[k].start, plan[k].end, true);
        }
        // Every part of two bytes or more is a product.
        auto part = [&](std::uint64_t target, std::uint64_t start, std::uint64_t end) {
            return end - start < 2 ? kNoId : ids.id(target, start, end, false);
        };
        for (std::size_t k = 0; k < plan.size(); ++k) {
            ctx.tick(2);
            const JOIN& j = plan[k];
            left[k] = part(j.target, j.start, j.split);
            right[k] = part(j.target, j.split, j.end);
        }
        for (std::size_t t = 0; t < targets.size(); ++t) whole.push_back(part(t, 0, targets[t].size()));
    }

    TextIds ids;
    HeldBytes held;
    std::vector<std::uint32_t> product, left, right;
    std::vector<std::uint32_t> whole;  // each target's
};

// The times each text of `ids` serves beyond its first, for the joins `keep` says, in build order.
REUSED reusedOf(const std::vector<std::string>& targets, const PLAN& plan, const PLAN_IDS& ids,
                const std::vector<bool>& keep, RunContext& ctx) {
    HeldBytes held(ctx);
    held.addWithin(blockBytes(ids.ids.size() * sizeof(std::uint64_t)));
    std::vector<std::uint64_t> uses(ids.ids.size(), 0);
    auto use = [&](std::uint32_t known) {
        if (known != kNoId) ++uses[known];
    };
    for (const std::uint32_t w : ids.whole) use(w);
    for (std::size_t k = 0; k < plan.size(); ++k) {
        if (!keep[k]) continue;
        ctx.tick();
        use(ids.left[k]);
        use(ids.right[k]);
    }
    REUSED reused;
    for (std::size_t k = 0; k < plan.size(); ++k) {
        const std::uint64_t n = uses[ids.product[k]];
        if (!keep[k] || n < 2) continue;
        const JOIN& j = plan[k];
        reused.emplace_back(targets[j.target].substr(j.start, j.end - j.start), n - 1);
        uses[ids.product[k]] = 0;  // listed once, at its builder
    }
    return reused;
}

}  // namespace

REUSED reusedOfPlan(const std::vector<std::string>& targets, const PLAN& plan, RunContext& ctx) {
    const PLAN_IDS ids(targets, plan, ctx);
    return reusedOf(targets, plan, ids, std::vector<bool>(plan.size(), true), ctx);
}

bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan) {
    RunContext uninterrupted;
    return buildEachOnce(targets, plan, uninterrupted);
}

bool buildEachOnce(const std::vector<std::string>& targets, PLAN& plan, RunContext& ctx, REUSED* reused) {
    const PLAN_IDS ids(targets, plan, ctx);
    std::vector<bool> built(ids.ids.size(), false);
    std::vector<bool> keep(plan.size(), false);
    for (std::size_t k = 0; k < plan.size(); ++k) {
        keep[k] = !built[ids.product[k]];
        built[ids.product[k]] = true;
    }
    std::vector<bool> needed(ids.ids.size(), false);
    for (const std::uint32_t w : ids.whole) {
        if (w != kNoId) needed[w] = true;
    }
    for (std::size_t k = plan.size(); k-- > 0;) {
        if (!keep[k]) continue;
        keep[k] = needed[ids.product[k]];
        if (!keep[k]) continue;
        ctx.tick();
        if (ids.left[k] != kNoId) needed[ids.left[k]] = true;
        if (ids.right[k] != kNoId) needed[ids.right[k]] = true;
    }
    if (std::all_of(keep.begin(), keep.end(), [](bool b) { return b; })) return false;
    if (reused != nullptr) *reused = reusedOf(targets, plan, ids, keep, ctx);
    PLAN kept;
    const auto left = static_cast<std::size_t>(std::count(keep.begin(), keep.end(), true));
    HeldBytes held(ctx);
    held.addWithin(blockBytes(left * sizeof(JOIN)));
    kept.reserve(left);
    for (std::size_t k = 0; k < plan.size(); ++k) {
        if (keep[k]) kept.push_back(plan[k]);
    }
    plan = std::move(kept);
    return true;
}

}  // namespace motifloom
