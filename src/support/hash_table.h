// hash_table: chained hash table from text keys to text values.
//
// Every array and dictionary variable is one of these. The bucket index comes
// from the MD5 digest of the key, so numeric subscripts spread as well as long
// names. A new key for a non-empty bucket is linked directly behind the
// bucket's root node, so a chain reads root, newest, ..., oldest. Slot numbers
// and the walk order (slots ascending, root then chain) are visible to scripts
// through `array names`, `foreach` and the printers, so they must not change.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct hash_node {
    hash_node* next = nullptr;
    int32_t count = 0;  // on a root node: nodes in the bucket, root included
    uint32_t hash = 0;  // key_hash(key), kept so a rebuild never digests the key again
    std::string key;
    std::string value;
};

// Where the printers send their text. A null write drops the text, a null
// colour ignores colour changes, a null escape_pressed never stops a dump.
struct hash_output {
    void (*write)(std::string_view text) = nullptr;
    void (*colour)(uint16_t attribute) = nullptr;
    // Asked before each slot of a dump; true (an Escape key was waiting and
    // has been consumed) ends the dump there.
    bool (*escape_pressed)() = nullptr;
};

// The hash of key, before it is reduced to a slot: folded from the hexadecimal
// text of the key's MD5 digest.
uint32_t key_hash(std::string_view key);
// The bucket index of key in a table of size slots (size must be positive).
inline uint32_t hash_index(std::string_view key, uint32_t size) { return key_hash(key) % size; }

class hash_table {
public:
    static constexpr int32_t kDefaultSize = 250;
    static constexpr int32_t kGrowStep = 100;
    static constexpr double kLoadLimit = 2.5;
    static constexpr int32_t kMinResizeSize = 200;
    // The largest slot array a table is given on request (128 MiB of slot
    // pointers); a creator asked for more refuses instead of trying.
    static constexpr int32_t kMaxRequestedSize = 1 << 24;

    // size 0 or negative means 250 slots.
    explicit hash_table(int32_t size = kDefaultSize, bool is_binary = false);
    ~hash_table();
    hash_table(const hash_table&) = delete;
    hash_table& operator=(const hash_table&) = delete;
    hash_table(hash_table&& other) noexcept;
    hash_table& operator=(hash_table&& other) noexcept;

    // Insert or replace. Fails (false) when the table has been destroyed or
    // memory runs out; the table is then unchanged.
    bool set(std::string_view key, std::string_view value, bool rebalance = true);
    // The node holding key (exact, case-sensitive), or null.
    hash_node* find(std::string_view key);
    const hash_node* find(std::string_view key) const;
    // True and the stored value (owned by the table, valid until the pair
    // changes) when key is present; false and an empty view otherwise.
    bool get(std::string_view key, std::string_view* value = nullptr) const;
    bool remove(std::string_view key);
    // Removes every pair; keeps the slot array and its size.
    bool clear();
    // Releases everything; afterwards `set` fails and the size is 0.
    void destroy();

    int32_t count() const { return bucket_count_; }
    // The slot array (table_size() entries, null for an empty slot), for
    // callers that walk it themselves; null after destroy.
    hash_node* const* buckets() const {
        link_chains();
        return table_.empty() ? nullptr : table_.data();
    }
    int32_t table_size() const { return table_size_; }
    int32_t used_buckets() const { return used_buckets_; }
    int32_t total_nodes() const { return total_nodes_; }
    int32_t max_depth() const { return max_depth_; }
    int32_t grow_step() const { return grow_step_; }
    double load_limit() const { return load_limit_; }
    bool ignore_case() const { return ignore_case_; }
    bool is_binary() const { return is_binary_; }

    // Calls fn(const hash_node&) for every pair in walk order. fn must not
    // add or remove pairs.
    template <class Fn>
    void walk(Fn&& fn) const {
        link_chains();
        for (hash_node* root : table_) {
            if (root == nullptr || root->count <= 0) continue;
            for (const hash_node* n = root; n != nullptr; n = n->next) fn(*n);
        }
    }

    // Copies in walk order; empty for a binary table.
    std::vector<std::string> values() const;
    std::vector<std::string> keys() const;
    // Appends every key to keys and every value to values, pairwise in walk
    // order, and returns the number of keys. Both must be empty on entry
    // (otherwise nothing is added and the result is 0).
    int32_t keys_and_values(std::vector<std::string>& keys, std::vector<std::string>& values) const;

    // Walks every bucket for the first key equal to key (ignoring ASCII case
    // when nocase). False for an empty key or a binary table.
    bool find_key_scan(std::string_view key, std::string* value, bool nocase) const;
    // The key of a pair whose value matches value: prefix_len > 0 compares only
    // that many leading characters; occurrence 0 or 1 gives the first match,
    // n the n-th. Null when none matches, value is empty or the table is binary.
    const std::string* find_by_value(std::string_view value, bool nocase, int32_t prefix_len,
                                     int32_t occurrence) const;
    // Trims every value in place: mode 0 both ends, 1 leading only, 2 trailing
    // only. Empty chars means tab and space.
    bool trim_values(std::string_view chars, int mode);

    // Diagnostic printers.
    void statistics(const hash_output& out) const;
    void dump(long limit, bool html, bool plain, const hash_output& out) const;
    void layout(long limit, const hash_output& out) const;
    // The same texts, colours left out.
    std::string statistics() const;
    std::string dump(long limit, bool html, bool plain) const;
    std::string layout(long limit) const;

private:
    bool should_grow() const;
    bool rebuild(int32_t requested);
    void release_nodes();
    // Writes the chains of a packed table into the nodes' next pointers and
    // the roots' counts, and drops the packed order.
    void link_chains() const;
    bool pack();
    // Calls fn(node, hash) for every node of slot b of a packed table in
    // chain order until fn returns true; returns the chain length visited.
    template <class Fn>
    int32_t scan_packed(uint32_t b, Fn&& fn) const;

    // Growth rebuilds a table many times, so the chains are kept "packed"
    // after a rebuild instead of being written into the nodes: order_node_ /
    // order_hash_ hold the nodes and their hashes slot by slot, and for slot b
    // the range [slot_start_[b], slot_start_[b + 1]) is its chain with the
    // root last (the chain reads root, then the rest of the range in
    // ascending position). Keys added behind a root since then are linked
    // from extra_[b], newest first, and come right after the root. Roots are
    // always in table_. While packed, the nodes' next pointers (except within
    // extra_) and counts are stale; anything that walks the nodes or removes
    // one links the chains first. A rebuild is then a counting sort streaming
    // through these arrays, never touching a node.
    std::vector<hash_node*> table_;
    mutable bool packed_ = false;
    mutable std::vector<hash_node*> order_node_;
    mutable std::vector<uint32_t> order_hash_;
    mutable std::vector<uint32_t> slot_start_;
    mutable std::vector<hash_node*> extra_;
    // Hashes of the nodes added since the last rebuild (roots of slots that
    // were empty and extra_ nodes), and the buffers the next rebuild fills.
    mutable std::vector<uint32_t> added_hash_;
    mutable std::vector<hash_node*> spare_node_;
    mutable std::vector<uint32_t> spare_hash_;
    mutable std::vector<uint32_t> spare_start_;
    mutable std::vector<hash_node*> spare_table_;
    int32_t used_buckets_ = 0;
    int32_t total_nodes_ = 0;
    int32_t table_size_ = 0;
    int32_t bucket_count_ = 0;
    int32_t max_depth_ = 0;
    int32_t grow_step_ = kGrowStep;
    double load_limit_ = kLoadLimit;
    bool ignore_case_ = true;
    bool is_binary_ = false;
};
