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
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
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
  // The largest size a creator may ask for: the counters are 32 bits.
  static constexpr int32_t kMaxRequestedSize = INT32_MAX;
  // Tables of more slots than this keep their roots in an ordered map until
  // they hold a sixteenth of their size in pairs, so a huge table costs
  // memory in proportion to its pairs, not to its size.
  static constexpr int32_t kDenseSlotLimit = 1 << 16;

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
  // Removes every pair; keeps the size (and the slot array unless growth
  // was still pending).
  bool clear();
  // Releases everything; afterwards `set` fails and the size is 0.
  void destroy();

  int32_t count() const { return bucket_count_; }
  int32_t table_size() const { return table_size_; }
  int32_t used_buckets() const { return used_buckets_; }
  int32_t total_nodes() const { return total_nodes_; }
  int32_t max_depth() const {
    settle();
    return max_depth_;
  }
  int32_t grow_step() const { return grow_step_; }
  double load_limit() const { return load_limit_; }
  bool ignore_case() const { return ignore_case_; }
  bool is_binary() const { return is_binary_; }

  // The root of a slot with its chain linked through `next` (the root's
  // `count` is the chain length), or null for an empty slot, a slot out of
  // range or a destroyed table.
  const hash_node* root(int32_t slot) const;
  // Where the slots are kept (the layout printer shows it); null after
  // destroy.
  const void* slot_array() const;
  // The non-empty slots in ascending order with their roots, chains linked
  // as for root().
  std::vector<std::pair<uint32_t, const hash_node*>> roots() const;

  // Calls fn(const hash_node&) for every pair in walk order. fn must not
  // add or remove pairs.
  template <class Fn>
  void walk(Fn&& fn) const {
    settle();
    if (packed_) {
      for (size_t b = 0; b < table_.size(); ++b) {
        scan_packed(uint32_t(b), [&](const hash_node* n, uint32_t) {
          fn(*n);
          return false;
        });
      }
      return;
    }
    each_root([&](uint32_t, const hash_node* root) {
      for (const hash_node* n = root; n != nullptr; n = n->next) fn(*n);
      return true;
    });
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
  const std::string* find_by_value(std::string_view value, bool nocase, int32_t prefix_len, int32_t occurrence) const;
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

  // Growth is recorded and the walk order brought up to date when read
  // (see the notes on the slot structure below). This sets how every
  // table does that: choosing the cheaper way (the default), always by
  // replaying each recorded growth as a rebuild, or always by deriving the
  // order from the slot indices when it can. The results are the same,
  // which is what tests compare.
  enum class settle_mode { choose, replay, derive };
  static void set_settle_mode(settle_mode mode);

 private:
  // One entry of the key index: the key's hash beside its node, so most
  // probes never touch a node.
  struct key_slot {
    uint32_t hash = 0;
    hash_node* node = nullptr;
  };

  void swap_state(hash_table& other) noexcept;
  int32_t grown_size(int32_t size) const;
  bool should_grow() const;
  bool allocate(int32_t size);
  bool grow();
  bool rebuild() const;
  void place(hash_node* n) const;
  int32_t count_used_slots(uint32_t new_size);
  bool count_watched_slots(uint32_t new_size);
  void split_by_class();
  void watch_class(uint32_t residue);
  void settle() const;
  bool settle_by_plan() const;
  void replay() const;
  void drop_deferral() const;
  void give_up_plan() const;
  // Calls fn(node, hash) for every pair of the settled slot structure (a
  // slot array, linked or packed) in walk order.
  template <class Fn>
  void each_settled(Fn&& fn) const;
  void release_nodes();
  bool densify();
  // The root of slot b of a linked table (dense or sparse), or null.
  hash_node* linked_root(uint32_t b) const;
  // Calls fn(slot, root) for every non-empty slot of a linked table in
  // ascending order while fn returns true.
  template <class Fn>
  void each_root(Fn&& fn) const;
  // Writes the chains of a packed table into the nodes' next pointers and
  // the roots' counts, and drops the packed order.
  void link_chains() const;
  void drop_packed() const;
  bool pack() const;
  // Calls fn(node, hash) for every node of slot b of a packed table in
  // chain order until fn returns true; returns the chain length visited.
  template <class Fn>
  int32_t scan_packed(uint32_t b, Fn&& fn) const;

  hash_node* new_node(uint32_t h, std::string_view key, std::string_view value);
  void free_node(hash_node* n);
  void free_blocks();

  // The node of key, or null; *same_hash (when given) is set true if
  // another key of the same hash is held.
  const hash_node* index_find(uint32_t h, std::string_view key, bool* same_hash = nullptr) const;
  // Whether at least two held keys have hash h.
  bool index_shared(uint32_t h) const;
  bool index_reserve(size_t pairs);
  void index_add(hash_node* n);
  void index_erase(const hash_node* n);

  // Nodes are carved from blocks that double in size up to 1024 nodes, so
  // adding a pair rarely allocates and a table frees its nodes a block at a
  // time. Freed nodes wait on free_nodes_ (linked through their first word,
  // poisoned for the address sanitizer) for reuse.
  std::vector<hash_node*> node_blocks_;
  hash_node* free_nodes_ = nullptr;
  size_t block_used_ = 0;
  size_t block_size_ = 0;

  // Every pair is found through index_, an open-addressing table over the
  // key hashes (power-of-two size, at most three quarters full), whatever
  // shape the slots are in.
  std::vector<key_slot> index_;
  size_t index_count_ = 0;

  // The slots. A table is "linked" (table_ holds each slot's root and the
  // chains run through the nodes' next pointers), "sparse" (a linked table
  // whose roots live in sparse_ instead of a slot array) or "packed".
  //
  // Growth rebuilds a table many times, so the chains are kept packed after
  // a rebuild instead of being written into the nodes: order_node_ /
  // order_hash_ hold the nodes and their hashes slot by slot, and for slot b
  // the range [slot_start_[b], slot_start_[b + 1]) is its chain with the
  // root last (the chain reads root, then the rest of the range in
  // ascending position). Keys added behind a root since then are linked
  // from extra_[b], newest first, and come right after the root. Roots are
  // always in table_. While packed, the nodes' next pointers (except within
  // extra_) and counts are stale; anything that needs them or removes a
  // node links the chains first. A rebuild is then a counting sort
  // streaming through these arrays, never touching a node.
  //
  // The order is derived only when something reads it. A growth whose
  // order nobody has read yet only records that it happened (a zero in
  // events_, and in growth_pairs_ how many pairs it moved) and counts the
  // used slots of the new size over the kept hashes (pending_hash_, one
  // byte per slot in occupied_); pairs added afterwards are recorded in
  // events_ too. The slot structure stays as it was (its size is
  // table_.size(), while table_size_ is already the new size) until
  // settle() brings it up to date. A removal settles first.
  //
  // Number the pairs in the order they arrived in the deferral: the pairs
  // of the settled structure in its walk order, then each added pair.
  // pending_hash_ holds their hashes in that order, so the pairs a growth
  // moves are a prefix of it. After a rebuild a slot's chain is its first
  // arrival, then the rest newest first, and the rebuild took the pairs in
  // the walk order of the size before. So settle() sorts the pairs by
  // their final slot and, within a slot, by their slot at the size before;
  // only pairs that shared a slot at that size too need the order of that
  // size, which asks which pair was the first to arrive in that slot, and
  // so on down. Between different hashes such double sharing is rare and
  // resolved lazily (settle_by_plan). Keys of one hash share a slot at
  // every size, so their order depends on every growth since the second
  // arrived: for them each growth records who else landed in their slot
  // (watch_*), which is all that is needed to tell the first arrival
  // there. If that bookkeeping is given up (too many shared hashes, no
  // memory) the growths are replayed one by one as rebuilds, the slow
  // equivalent; after only one or two growths the replay is the cheaper
  // way and is chosen.
  // The keys digested last and their hashes: a loop that looks the same
  // subscripts up again and again runs MD5 once per key text. Slots are
  // picked by the key's length and end bytes; a key of more than
  // kMemoKeyMax bytes is not kept.
  static constexpr size_t kMemoSlots = 8;
  static constexpr size_t kMemoKeyMax = 23;
  struct HashMemo {
    uint32_t hash = 0;
    uint8_t size = 0xff;  // no key
    char key[kMemoKeyMax];
  };
  mutable HashMemo memo_[kMemoSlots];
  uint32_t hash_of(std::string_view key) const;

  mutable std::vector<hash_node*> table_;
  mutable std::map<uint32_t, hash_node*> sparse_;
  bool sparse_mode_ = false;
  bool has_slots_ = false;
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

  // Deferred growth (see above): the events since the structure was last
  // settled, the hashes of every pair, the used-slot marks of the current
  // size, and the structure's own counters when the deferral began.
  mutable std::vector<uintptr_t> events_;
  mutable std::vector<uint32_t> pending_hash_;
  mutable std::vector<uint8_t> occupied_;
  mutable int32_t settled_used_ = 0;
  mutable int32_t settled_nodes_ = 0;
  mutable int32_t settled_max_depth_ = 0;
  // For settle_by_plan: the pairs present at each recorded growth; for
  // each growth and each slot of the new size holding a shared hash, the
  // pairs (by arrival number) that landed there, keyed (growth << 32) |
  // slot in ascending order with their ranges in watch_ids_; and whether
  // all of that is complete for the deferral under way.
  mutable std::vector<uint32_t> growth_pairs_;
  mutable std::vector<uint64_t> watch_key_;
  mutable std::vector<uint32_t> watch_start_;
  mutable std::vector<uint32_t> watch_ids_;
  mutable bool plan_ok_ = false;
  // Every size of a deferral is a multiple of class_modulus_, so a pair
  // can land on a shared hash's slot only if its hash has the shared
  // hash's residue (its class). For the growth count while shared hashes
  // are watched, the kept hashes are held again with their arrival
  // numbers: first the split_at_ pairs of classes holding no shared hash,
  // which need no watching, then the rest.
  mutable uint32_t class_modulus_ = 1;
  mutable std::vector<uint8_t> watched_class_;
  mutable std::vector<uint32_t> split_hash_;
  mutable std::vector<uint32_t> split_id_;
  mutable size_t split_at_ = 0;
  // Hashes held by at least two keys, kept up to date by `set` and
  // remove whether or not growth is deferred.
  std::unordered_set<uint32_t> shared_hashes_;
  static settle_mode settle_mode_;

  mutable int32_t used_buckets_ = 0;
  mutable int32_t total_nodes_ = 0;
  mutable int32_t table_size_ = 0;
  mutable int32_t bucket_count_ = 0;
  mutable int32_t max_depth_ = 0;
  int32_t grow_step_ = kGrowStep;
  double load_limit_ = kLoadLimit;
  bool ignore_case_ = true;
  bool is_binary_ = false;
};

template <class Fn>
inline void hash_table::each_root(Fn&& fn) const {
  if (sparse_mode_) {
    for (const auto& [slot, root] : sparse_) {
      if (root->count > 0 && !fn(slot, root)) return;
    }
    return;
  }
  for (size_t b = 0; b < table_.size(); ++b) {
    const hash_node* root = table_[b];
    if (root != nullptr && root->count > 0 && !fn(uint32_t(b), root)) return;
  }
}

template <class Fn>
inline void hash_table::each_settled(Fn&& fn) const {
  for (size_t b = 0; b < table_.size(); ++b) {
    if (packed_) {
      scan_packed(uint32_t(b), [&](hash_node* n, uint32_t h) {
        fn(n, h);
        return false;
      });
    } else {
      for (hash_node* n = table_[b]; n != nullptr; n = n->next) fn(n, n->hash);
    }
  }
}

template <class Fn>
inline int32_t hash_table::scan_packed(uint32_t b, Fn&& fn) const {
  hash_node* root = table_[b];
  if (root == nullptr) return 0;
  const uint32_t start = slot_start_[b];
  const uint32_t end = slot_start_[b + 1];
  int32_t len = 1;
  if (fn(root, start < end ? order_hash_[end - 1] : root->hash)) return len;
  for (hash_node* n = extra_[b]; n != nullptr; n = n->next) {
    ++len;
    if (fn(n, n->hash)) return len;
  }
  for (uint32_t p = start; p + 1 < end; ++p) {
    ++len;
    if (fn(order_node_[p], order_hash_[p])) return len;
  }
  return len;
}
