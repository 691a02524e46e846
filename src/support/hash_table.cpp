#include "support/hash_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "support/ascii.h"
#include "support/hex.h"
#include "support/md5.h"
#include "support/poison.h"
#include "support/strprintf.h"

namespace {

constexpr uint16_t kNormal = 0x07;
constexpr uint16_t kYellow = 0x0E;
constexpr uint16_t kLightCyan = 0x0B;

std::string address(const void* p) {
  return strprintf("0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
}

const std::string kRule = std::string(70, '-') + "\n";

// Printer target: either a caller's output functions or a string.
struct Emitter {
  const hash_output* out;
  std::string* text;
  void write(std::string_view s) const {
    if (text != nullptr) {
      text->append(s);
    } else if (out->write != nullptr) {
      out->write(s);
    }
  }
  void colour(uint16_t attr) const {
    if (text == nullptr && out->colour != nullptr) out->colour(attr);
  }
  bool escape_pressed() const { return text == nullptr && out->escape_pressed != nullptr && out->escape_pressed(); }
};

// h % d without a division, exact for every 32-bit h and d > 0.
struct FastMod {
  uint64_t m;
  uint32_t d;
  explicit FastMod(uint32_t divisor) : m(UINT64_MAX / divisor + 1), d(divisor) {}
  uint32_t operator()(uint32_t h) const {
    __extension__ typedef unsigned __int128 u128;
    return uint32_t((u128(m * h) * d) >> 64);
  }
  // Whether h % d == r (r < d) with one multiplication: h - r is a
  // multiple of d exactly when (h - r) * m wraps below m.
  bool holds(uint32_t h, uint32_t r) const { return h >= r && uint64_t(h - r) * m <= m - 1; }
};

// Makes sure one push_back cannot throw, so a node is never half recorded.
template <class T>
void room_for_one(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.capacity() * 2 + 64);
}

// Where a hash starts probing in an index of mask + 1 entries.
size_t index_home(uint32_t h, size_t mask) { return size_t((uint64_t(h) * 0x9E3779B97F4A7C15ull) >> 32) & mask; }

// What one digest byte adds to the fold of the digest's hexadecimal text: its
// two characters, the first shifted once more.
struct HexFold {
  uint32_t of[256];
  constexpr HexFold() : of() {
    for (int b = 0; b < 256; ++b) {
      of[b] = (uint32_t(uint8_t(kHexDigitsLower[b >> 4])) << 1) ^ uint32_t(uint8_t(kHexDigitsLower[b & 15]));
    }
  }
};
constexpr HexFold kHexFold;

}  // namespace

// Folds the 32 hexadecimal characters of the digest, h = (h << 1) ^ c for
// each, two characters (one byte) at a time.
uint32_t key_hash(std::string_view key) {
  Md5Digest d = md5_digest(key);
  uint32_t h = 0;
  for (uint8_t byte : d) h = (h << 2) ^ kHexFold.of[byte];
  return h;
}

hash_table::hash_table(int32_t size, bool is_binary) : is_binary_(is_binary) {
  allocate(size > 0 ? size : kDefaultSize);
}

hash_table::~hash_table() { destroy(); }

void hash_table::swap_state(hash_table& o) noexcept {
  std::swap(node_blocks_, o.node_blocks_);
  std::swap(free_nodes_, o.free_nodes_);
  std::swap(block_used_, o.block_used_);
  std::swap(block_size_, o.block_size_);
  std::swap(index_, o.index_);
  std::swap(index_count_, o.index_count_);
  std::swap(table_, o.table_);
  std::swap(sparse_, o.sparse_);
  std::swap(sparse_mode_, o.sparse_mode_);
  std::swap(has_slots_, o.has_slots_);
  std::swap(packed_, o.packed_);
  std::swap(order_node_, o.order_node_);
  std::swap(order_hash_, o.order_hash_);
  std::swap(slot_start_, o.slot_start_);
  std::swap(extra_, o.extra_);
  std::swap(added_hash_, o.added_hash_);
  std::swap(spare_node_, o.spare_node_);
  std::swap(spare_hash_, o.spare_hash_);
  std::swap(spare_start_, o.spare_start_);
  std::swap(spare_table_, o.spare_table_);
  std::swap(events_, o.events_);
  std::swap(pending_hash_, o.pending_hash_);
  std::swap(occupied_, o.occupied_);
  std::swap(settled_used_, o.settled_used_);
  std::swap(settled_nodes_, o.settled_nodes_);
  std::swap(settled_max_depth_, o.settled_max_depth_);
  std::swap(growth_pairs_, o.growth_pairs_);
  std::swap(watch_key_, o.watch_key_);
  std::swap(watch_start_, o.watch_start_);
  std::swap(watch_ids_, o.watch_ids_);
  std::swap(plan_ok_, o.plan_ok_);
  std::swap(class_modulus_, o.class_modulus_);
  std::swap(watched_class_, o.watched_class_);
  std::swap(split_hash_, o.split_hash_);
  std::swap(split_id_, o.split_id_);
  std::swap(split_at_, o.split_at_);
  std::swap(shared_hashes_, o.shared_hashes_);
  std::swap(used_buckets_, o.used_buckets_);
  std::swap(total_nodes_, o.total_nodes_);
  std::swap(table_size_, o.table_size_);
  std::swap(bucket_count_, o.bucket_count_);
  std::swap(max_depth_, o.max_depth_);
  std::swap(grow_step_, o.grow_step_);
  std::swap(load_limit_, o.load_limit_);
  std::swap(ignore_case_, o.ignore_case_);
  std::swap(is_binary_, o.is_binary_);
}

// The moved-from table is left destroyed: it holds nothing and takes no pair.
hash_table::hash_table(hash_table&& other) noexcept : is_binary_(other.is_binary_) { swap_state(other); }

hash_table& hash_table::operator=(hash_table&& other) noexcept {
  if (this != &other) {
    destroy();
    swap_state(other);
  }
  return *this;
}

// ---- nodes -----------------------------------------------------------------------

hash_node* hash_table::new_node(uint32_t h, std::string_view key, std::string_view value) {
  void* place;
  if (free_nodes_ != nullptr) {
    place = free_nodes_;
    unpoison_memory(place, sizeof(hash_node));
    free_nodes_ = *static_cast<hash_node**>(place);
  } else {
    if (block_used_ == block_size_) {
      const size_t size = block_size_ == 0 ? 4 : (block_size_ < 1024 ? block_size_ * 2 : 1024);
      room_for_one(node_blocks_);
      node_blocks_.push_back(static_cast<hash_node*>(::operator new(size * sizeof(hash_node))));
      block_size_ = size;
      block_used_ = 0;
    }
    place = node_blocks_.back() + block_used_;
    ++block_used_;
  }
  try {
    return new (place) hash_node{nullptr, 0, h, std::string(key), std::string(value)};
  } catch (...) {
    *static_cast<hash_node**>(place) = free_nodes_;
    free_nodes_ = static_cast<hash_node*>(place);
    poison_memory(place, sizeof(hash_node));
    throw;
  }
}

void hash_table::free_node(hash_node* n) {
  n->~hash_node();
  *reinterpret_cast<hash_node**>(n) = free_nodes_;
  free_nodes_ = n;
  poison_memory(n, sizeof(hash_node));
}

void hash_table::free_blocks() {
  size_t size = 4;
  for (hash_node* block : node_blocks_) {
    unpoison_memory(block, size * sizeof(hash_node));
    ::operator delete(block);
    if (size < 1024) size *= 2;
  }
  std::vector<hash_node*>().swap(node_blocks_);
  free_nodes_ = nullptr;
  block_used_ = block_size_ = 0;
}

// ---- the key index ---------------------------------------------------------------

// Entries of one hash share their home, and linear probing keeps every entry
// between its home and the next empty entry, so the probe meets them all.
const hash_node* hash_table::index_find(uint32_t h, std::string_view key, bool* same_hash) const {
  if (index_.empty()) return nullptr;
  const size_t mask = index_.size() - 1;
  for (size_t i = index_home(h, mask);; i = (i + 1) & mask) {
    const key_slot& e = index_[i];
    if (e.node == nullptr) return nullptr;
    if (e.hash == h) {
      if (e.node->key == key) return e.node;
      if (same_hash != nullptr) *same_hash = true;
    }
  }
}

bool hash_table::index_shared(uint32_t h) const {
  if (index_.empty()) return false;
  const size_t mask = index_.size() - 1;
  int seen = 0;
  for (size_t i = index_home(h, mask); index_[i].node != nullptr; i = (i + 1) & mask) {
    if (index_[i].hash == h && ++seen == 2) return true;
  }
  return false;
}

// Room for pairs entries without passing three quarters; false (index
// unchanged) when memory runs out.
bool hash_table::index_reserve(size_t pairs) {
  if (pairs * 4 <= index_.size() * 3) return true;
  size_t size = index_.empty() ? 16 : index_.size();
  while (pairs * 4 > size * 3) size *= 2;
  std::vector<key_slot> fresh;
  try {
    fresh.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t mask = size - 1;
  for (const key_slot& e : index_) {
    if (e.node == nullptr) continue;
    size_t i = index_home(e.hash, mask);
    while (fresh[i].node != nullptr) i = (i + 1) & mask;
    fresh[i] = e;
  }
  index_.swap(fresh);
  return true;
}

// The caller has reserved room.
void hash_table::index_add(hash_node* n) {
  const size_t mask = index_.size() - 1;
  size_t i = index_home(n->hash, mask);
  while (index_[i].node != nullptr) i = (i + 1) & mask;
  index_[i] = key_slot{n->hash, n};
  ++index_count_;
}

// Linear probing: the entries after the removed one that would no longer be
// reached are moved back into the gap.
void hash_table::index_erase(const hash_node* n) {
  const size_t mask = index_.size() - 1;
  size_t i = index_home(n->hash, mask);
  while (index_[i].node != n) i = (i + 1) & mask;
  size_t gap = i;
  for (size_t j = (gap + 1) & mask; index_[j].node != nullptr; j = (j + 1) & mask) {
    size_t home = index_home(index_[j].hash, mask);
    // j may fill the gap unless its home lies cyclically in (gap, j].
    bool stays = gap < j ? (home > gap && home <= j) : (home > gap || home <= j);
    if (!stays) {
      index_[gap] = index_[j];
      gap = j;
    }
  }
  index_[gap] = key_slot{};
  --index_count_;
}

// ---- slot structure --------------------------------------------------------------

// An empty slot structure of size slots: a slot array, or for a large size
// the ordered map of roots.
bool hash_table::allocate(int32_t size) {
  if (size > kDenseSlotLimit) {
    sparse_mode_ = true;
  } else {
    try {
      table_.assign(size_t(size), nullptr);
    } catch (const std::bad_alloc&) {
      return false;
    }
    sparse_mode_ = false;
  }
  has_slots_ = true;
  table_size_ = size;
  bucket_count_ = max_depth_ = used_buckets_ = 0;
  return true;
}

// Moves the roots of a sparse table into a slot array; false (still sparse)
// when memory runs out.
bool hash_table::densify() {
  try {
    table_.assign(size_t(table_size_), nullptr);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const auto& [slot, root] : sparse_) table_[slot] = root;
  sparse_.clear();
  sparse_mode_ = false;
  return true;
}

hash_node* hash_table::linked_root(uint32_t b) const {
  if (!sparse_mode_) return b < table_.size() ? table_[b] : nullptr;
  auto it = sparse_.find(b);
  return it == sparse_.end() ? nullptr : it->second;
}

// The size a growth gives a table of size slots: grow_step_ more, or twice
// as many when the step is not positive; 0 when that passes the 32-bit size.
int32_t hash_table::grown_size(int32_t size) const {
  const int64_t grown = grow_step_ > 0 ? int64_t(size) + grow_step_ : int64_t(size) * 2;
  return grown > INT32_MAX ? 0 : int32_t(grown);
}

bool hash_table::should_grow() const {
  if (table_size_ < kMinResizeSize || !has_slots_) return false;
  if (used_buckets_ == 0 || table_size_ >= 2 * used_buckets_) return false;
  return double(total_nodes_) / double(used_buckets_) > load_limit_;
}

void hash_table::link_chains() const {
  if (!packed_) return;
  const size_t size = table_.size();
  for (size_t b = 0; b < size; ++b) {
    hash_node* root = table_[b];
    if (root == nullptr) continue;
    hash_node* tail = root;
    int32_t len = 1;
    if (hash_node* e = extra_[b]) {
      root->next = e;
      for (; e != nullptr; e = e->next) {
        e->count = 0;
        tail = e;
        ++len;
      }
    }
    const uint32_t end = slot_start_[b + 1];
    for (uint32_t p = slot_start_[b]; p + 1 < end; ++p) {
      hash_node* n = order_node_[p];
      n->count = 0;
      tail->next = n;
      tail = n;
      ++len;
    }
    tail->next = nullptr;
    root->count = len;
  }
  drop_packed();
}

void hash_table::drop_packed() const {
  packed_ = false;
  std::vector<hash_node*>().swap(order_node_);
  std::vector<uint32_t>().swap(order_hash_);
  std::vector<uint32_t>().swap(slot_start_);
  std::vector<hash_node*>().swap(extra_);
  std::vector<uint32_t>().swap(added_hash_);
  std::vector<hash_node*>().swap(spare_node_);
  std::vector<uint32_t>().swap(spare_hash_);
  std::vector<uint32_t>().swap(spare_start_);
  std::vector<hash_node*>().swap(spare_table_);
}

// Takes the linked chains into the packed order (each chain's rest, then its
// root). Fails only for want of memory, leaving the table linked.
bool hash_table::pack() const {
  const size_t n = size_t(total_nodes_);
  const size_t size = table_.size();
  try {
    order_node_.resize(n);
    order_hash_.resize(n);
    slot_start_.resize(size + 1);
    extra_.assign(size, nullptr);
  } catch (const std::bad_alloc&) {
    drop_packed();
    return false;
  }
  uint32_t p = 0;
  for (size_t b = 0; b < size; ++b) {
    if (b + 8 < size && table_[b + 8] != nullptr) __builtin_prefetch(table_[b + 8]);
    slot_start_[b] = p;
    hash_node* root = table_[b];
    if (root == nullptr) continue;
    for (hash_node* node = root->next; node != nullptr; node = node->next) {
      order_node_[p] = node;
      order_hash_[p] = node->hash;
      ++p;
    }
    order_node_[p] = root;
    order_hash_[p] = root->hash;
    ++p;
  }
  slot_start_[size] = p;
  added_hash_.clear();
  packed_ = true;
  return true;
}

// Moves every node into a slot array grow_step_ slots larger. On allocation
// failure the table keeps its slots and pairs.
//
// Nodes are taken in walk order; the first to reach a slot becomes its root
// and each later one is linked directly behind the root, so a chain reads
// first arrival, last arrival, ..., second arrival. That is a counting sort by
// new slot over the nodes' kept hashes: each slot's range is filled from its
// end backwards, which puts the first arrival (the root) last and the others
// in chain order before it. The result stays packed (see the header), so no
// node is touched and no key is digested again.
bool hash_table::rebuild() const {
  const size_t old_size = table_.size();
  const int32_t new_size = grown_size(int32_t(old_size));
  if (new_size == 0) return false;
  const size_t n = size_t(total_nodes_);
  if (!packed_ && !pack()) return false;
  try {
    spare_table_.resize(size_t(new_size));
    spare_start_.assign(size_t(new_size) + 1, 0);
    spare_node_.resize(n);
    spare_hash_.resize(n);
    extra_.reserve(size_t(new_size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  const FastMod mod{uint32_t(new_size)};
  uint32_t* ends = spare_start_.data();
  const uint32_t packed_count = slot_start_[old_size];
  for (uint32_t p = 0; p < packed_count; ++p) ++ends[mod(order_hash_[p])];
  for (uint32_t h : added_hash_) ++ends[mod(h)];
  uint32_t sum = 0;
  int32_t deepest = 0;
  int32_t used = 0;
  for (size_t b = 0; b < size_t(new_size); ++b) {
    uint32_t c = ends[b];
    if (c > 0) {
      ++used;
      if (int32_t(c) > deepest) deepest = int32_t(c);
    }
    sum += c;
    ends[b] = sum;
  }
  ends[new_size] = sum;
  hash_node** out_node = spare_node_.data();
  uint32_t* out_hash = spare_hash_.data();
  for (size_t b = 0; b < old_size; ++b) {
    scan_packed(uint32_t(b), [&](hash_node* node, uint32_t h) {
      uint32_t p = --ends[mod(h)];
      out_node[p] = node;
      out_hash[p] = h;
      return false;
    });
    extra_[b] = nullptr;
  }
  // ends[b] is now the start of slot b's range; its root is the last entry.
  for (size_t b = 0; b < size_t(new_size); ++b) {
    spare_table_[b] = ends[b + 1] > ends[b] ? out_node[ends[b + 1] - 1] : nullptr;
  }
  table_.swap(spare_table_);
  order_node_.swap(spare_node_);
  order_hash_.swap(spare_hash_);
  slot_start_.swap(spare_start_);
  // Every slot's added nodes were taken above, so only the new slots need
  // clearing.
  extra_.resize(size_t(new_size), nullptr);
  added_hash_.clear();
  table_size_ = new_size;
  used_buckets_ = used;
  bucket_count_ = int32_t(sum);
  max_depth_ = deepest;
  return true;
}

// Puts a new node into the slot structure: into an empty slot as its root,
// else directly behind the root. A packed table needs one free entry in
// added_hash_ (the caller makes room).
void hash_table::place(hash_node* n) const {
  const uint32_t b = n->hash % uint32_t(table_size_);
  hash_node* root;
  if (sparse_mode_) {
    auto [it, fresh] = sparse_.try_emplace(b, n);
    root = fresh ? nullptr : it->second;
  } else {
    root = table_[b];
    if (root == nullptr) table_[b] = n;
  }
  ++total_nodes_;
  ++bucket_count_;
  if (root == nullptr) {
    n->next = nullptr;
    n->count = 1;
    if (packed_) added_hash_.push_back(n->hash);
    ++used_buckets_;
    return;
  }
  n->count = 0;
  if (packed_) {
    int32_t len = scan_packed(b, [](const hash_node*, uint32_t) { return false; });
    n->next = extra_[b];
    extra_[b] = n;
    added_hash_.push_back(n->hash);
    if (len + 1 > max_depth_) max_depth_ = len + 1;
    return;
  }
  n->next = root->next;
  root->next = n;
  ++root->count;
  if (root->count > max_depth_) max_depth_ = root->count;
}

hash_table::settle_mode hash_table::settle_mode_ = hash_table::settle_mode::choose;

void hash_table::set_settle_mode(settle_mode mode) { settle_mode_ = mode; }

namespace {

// Makes sure n more push_backs cannot throw, growing geometrically.
template <class T>
void room_for(std::vector<T>& v, size_t n) {
  if (v.capacity() - v.size() < n) v.reserve(std::max(v.capacity() * 2, v.size() + n) + 64);
}

// With more shared hashes than this the watching stops and the growths are
// replayed: each growth would note too many pairs.
constexpr size_t kMaxWatchedHashes = 4096;
// Tables grown by doubling have sizes that are multiples of the first one:
// more classes than this are not kept apart.
constexpr uint32_t kMaxClasses = 1u << 16;

}  // namespace

// Records a growth without rebuilding (see the header): the new size and its
// used slots, counted over the kept hashes. False, and no growth, when
// memory runs out.
bool hash_table::grow() {
  const int32_t grown = grown_size(table_size_);
  if (grown == 0) return false;
  // A sparse table that could not be given its slot array stays as it is.
  if (sparse_mode_ && !densify()) return false;
  const uint32_t new_size = uint32_t(grown);
  const bool first = events_.empty();
  try {
    room_for_one(events_);
    if (first) {
      // The settled pairs in walk order: arrival numbers 0, 1, ...
      // Packed (as the first rebuild would pack them anyway), they are
      // read from arrays here and again when the order is settled.
      if (!packed_) pack();
      pending_hash_.clear();
      pending_hash_.reserve(index_count_);
      each_settled([&](const hash_node*, uint32_t h) { pending_hash_.push_back(h); });
    }
    occupied_.assign((size_t(new_size) + 7) & ~size_t(7), 0);
  } catch (const std::bad_alloc&) {
    if (first) std::vector<uint32_t>().swap(pending_hash_);
    return false;
  }
  if (first) {
    settled_used_ = used_buckets_;
    settled_nodes_ = total_nodes_;
    settled_max_depth_ = max_depth_;
    give_up_plan();
    plan_ok_ = true;
  }
  if (plan_ok_) {
    try {
      room_for_one(growth_pairs_);
      growth_pairs_.push_back(uint32_t(pending_hash_.size()));
    } catch (const std::bad_alloc&) {
      give_up_plan();
    }
  }
  const int32_t used = count_used_slots(new_size);
  events_.push_back(0);
  table_size_ = int32_t(new_size);
  used_buckets_ = used;
  bucket_count_ = total_nodes_;
  return true;
}

// The used slots of new_size slots over the kept hashes, marked in occupied_
// (zeroed by the caller). The cost of deferred growth is this loop: it runs
// over every pair at every growth, so it only stores (one byte per slot, no
// read) unless shared hashes are watched.
int32_t hash_table::count_used_slots(uint32_t new_size) {
  if (!plan_ok_ || shared_hashes_.empty() || !count_watched_slots(new_size)) {
    const FastMod mod{new_size};
    uint8_t* used_slot = occupied_.data();
#pragma GCC unroll 8
    for (uint32_t h : pending_hash_) used_slot[mod(h)] = 1;
  }
  // Each byte is 0 or 1: multiplying eight of them by 0x0101010101010101
  // sums them into the top byte.
  int32_t used = 0;
  for (size_t i = 0; i < occupied_.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, occupied_.data() + i, 8);
    used += int32_t((word * 0x0101010101010101ull) >> 56);
  }
  return used;
}

// Puts the kept hashes, with their arrival numbers, in split_hash_ and
// split_id_: the classes holding no shared hash first. Throws std::bad_alloc.
void hash_table::split_by_class() {
  const uint32_t size = uint32_t(table_.size());
  uint32_t modulus = grow_step_ > 0 ? std::gcd(size, uint32_t(grow_step_)) : size;
  if (modulus > kMaxClasses) modulus = 1;
  watched_class_.assign(modulus, 0);
  class_modulus_ = modulus;
  split_hash_.resize(pending_hash_.size());
  split_id_.resize(pending_hash_.size());
  for (uint32_t h : shared_hashes_) watched_class_[h % modulus] = 1;
  size_t low = 0;
  size_t high = pending_hash_.size();
  for (size_t i = 0; i < pending_hash_.size(); ++i) {
    const uint32_t h = pending_hash_[i];
    const size_t at = watched_class_[h % modulus] ? --high : low++;
    split_hash_[at] = h;
    split_id_[at] = uint32_t(i);
  }
  split_at_ = low;
}

// A class that now holds a shared hash: its pairs move behind split_at_.
void hash_table::watch_class(uint32_t residue) {
  watched_class_[residue] = 1;
  size_t i = 0;
  while (i < split_at_) {
    if (split_hash_[i] % class_modulus_ == residue) {
      --split_at_;
      std::swap(split_hash_[i], split_hash_[split_at_]);
      std::swap(split_id_[i], split_id_[split_at_]);
    } else {
      ++i;
    }
  }
}

// The growth count while shared hashes are watched: besides marking the used
// slots, every pair landing on a slot of the new size that holds a shared
// hash is noted as one of the pairs this growth moves there. Only the pairs
// of watched classes are tested, with a bit of a map of those slots read
// beside the store. False, with occupied_ zeroed and the watching given up,
// when there is too much of it or memory runs out.
bool hash_table::count_watched_slots(uint32_t new_size) {
  const size_t pairs = pending_hash_.size();
  if (shared_hashes_.size() > kMaxWatchedHashes || watch_ids_.size() > 8 * pairs + 4096) {
    give_up_plan();
    return false;
  }
  const FastMod mod{new_size};
  uint8_t* used_slot = occupied_.data();
  try {
    if (split_hash_.size() != pairs) split_by_class();
    std::vector<uint64_t> watched((size_t(new_size) + 63) / 64, 0);
    for (uint32_t h : shared_hashes_) {
      const uint32_t m = mod(h);
      watched[m / 64] |= uint64_t(1) << (m % 64);
    }
    // Locals, which the byte stores cannot be taken to change.
    const uint32_t* hash = split_hash_.data();
    const size_t unwatched = split_at_;
#pragma GCC unroll 8
    for (size_t i = 0; i < unwatched; ++i) used_slot[mod(hash[i])] = 1;
    std::vector<uint32_t> hits(shared_hashes_.size() * 8 + 64);
    size_t found = 0;
    const uint64_t* bits = watched.data();
    size_t i = unwatched;
    while (i < pairs) {
      // Stops early when hits is full, to grow it.
      const size_t room = hits.size() - found;
      uint32_t* out = hits.data() + found;
      size_t got = 0;
#pragma GCC unroll 8
      for (; i < pairs; ++i) {
        const uint32_t m = mod(hash[i]);
        used_slot[m] = 1;
        if (__builtin_expect((bits[m / 64] >> (m % 64)) & 1, 0)) {
          out[got++] = uint32_t(i);
          if (got == room) {
            ++i;
            break;
          }
        }
      }
      found += got;
      if (found == hits.size()) hits.resize(hits.size() * 2);
    }
    // Slot by slot, each slot's pairs in arrival order.
    std::vector<uint64_t> noted;
    noted.reserve(found);
    for (size_t k = 0; k < found; ++k) noted.push_back(uint64_t(mod(hash[hits[k]])) << 32 | split_id_[hits[k]]);
    std::sort(noted.begin(), noted.end());
    room_for(watch_key_, noted.size());
    room_for(watch_start_, noted.size() + 1);
    room_for(watch_ids_, noted.size());
    if (watch_start_.empty()) watch_start_.push_back(0);
    const uint64_t growth = growth_pairs_.size();
    for (size_t k = 0; k < noted.size(); ++k) {
      const uint32_t slot = uint32_t(noted[k] >> 32);
      const bool new_slot = k == 0 || uint32_t(noted[k - 1] >> 32) != slot;
      if (new_slot && k > 0) watch_start_.push_back(uint32_t(watch_ids_.size()));
      if (new_slot) watch_key_.push_back(growth << 32 | slot);
      watch_ids_.push_back(uint32_t(noted[k]));
    }
    if (!noted.empty()) watch_start_.push_back(uint32_t(watch_ids_.size()));
  } catch (const std::bad_alloc&) {
    std::fill(occupied_.begin(), occupied_.end(), uint8_t(0));
    give_up_plan();
    return false;
  }
  return true;
}

void hash_table::give_up_plan() const {
  plan_ok_ = false;
  std::vector<uint32_t>().swap(split_hash_);
  std::vector<uint32_t>().swap(split_id_);
  std::vector<uint8_t>().swap(watched_class_);
  split_at_ = 0;
  std::vector<uint32_t>().swap(growth_pairs_);
  std::vector<uint64_t>().swap(watch_key_);
  std::vector<uint32_t>().swap(watch_start_);
  std::vector<uint32_t>().swap(watch_ids_);
}

void hash_table::drop_deferral() const {
  std::vector<uintptr_t>().swap(events_);
  std::vector<uint32_t>().swap(pending_hash_);
  std::vector<uint8_t>().swap(occupied_);
  give_up_plan();
}

namespace {

// Sorts the few entries of one slot: insertion sort, which beats the
// general sort on the two or three entries a slot usually holds.
template <class Less>
void sort_small(uint64_t* v, uint32_t n, Less&& less) {
  if (n > 16) {
    std::sort(v, v + n, less);
    return;
  }
  for (uint32_t i = 1; i < n; ++i) {
    const uint64_t x = v[i];
    uint32_t j = i;
    for (; j > 0 && less(x, v[j - 1]); --j) v[j] = v[j - 1];
    v[j] = x;
  }
}

// Thrown when resolving an order would recurse too deep (only keys made to
// share slots size after size get there); the growths are replayed instead.
struct OrderTooDeep {};

// The walk order of a table at each size of a deferral, asked for pair by
// pair (see the header). Pairs are arrival numbers. Level 0 is the settled
// structure, whose walk order is the numbering itself; level j >= 1 is the
// size after growth j as it stood when growth j + 1 came (the last level:
// now). At level j the pairs below arrived[j] were moved there by growth j,
// in the walk order of level j - 1; those from arrived[j] up to
// arrived[j + 1] were added afterwards, in number order.
class OrderPlan {
 public:
  OrderPlan(const uint32_t* hash, const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& arrived,
            const std::vector<uint64_t>& watch_key, const std::vector<uint32_t>& watch_start,
            const std::vector<uint32_t>& watch_ids)
      : hash_(hash),
        arrived_(arrived),
        watch_key_(watch_key),
        watch_start_(watch_start),
        watch_ids_(watch_ids),
        watch_root_(watch_key.size(), kNone) {
    mod_.reserve(sizes.size());
    uint32_t common = 0;
    for (uint32_t s : sizes) {
      mod_.emplace_back(s);
      common = std::gcd(common, s);
    }
    common_ = common;
  }

  // Whether pair x comes before pair y in the walk order of level j (both
  // present there, x != y). Within a slot the root comes first and the
  // rest read latest arrival first; two pairs moved by growth j arrived in
  // the order of level j - 1, so the question goes down a level with the
  // pairs swapped.
  bool before(uint32_t j, uint32_t x, uint32_t y) {
    for (;;) {
      if (j == 0) return x < y;
      const uint32_t sx = mod_[j](hash_[x]);
      const uint32_t sy = mod_[j](hash_[y]);
      if (sx != sy) return sx < sy;
      const uint32_t r = root(j, sx);
      if (r == x) return true;
      if (r == y) return false;
      const bool x_added = x >= arrived_[j];
      const bool y_added = y >= arrived_[j];
      if (x_added && y_added) return x > y;
      if (x_added || y_added) return x_added;
      std::swap(x, y);
      --j;
    }
  }

  // The root of slot s at level j >= 1: the first pair to arrive there,
  // that is the first in the order of level j - 1 of the pairs growth j
  // moved there, or when it moved none the first added.
  uint32_t root(uint32_t j, uint32_t s) {
    const uint64_t key = uint64_t(j) << 32 | s;
    const auto w = std::lower_bound(watch_key_.begin(), watch_key_.end(), key);
    const bool watched = w != watch_key_.end() && *w == key;
    const size_t e = size_t(w - watch_key_.begin());
    if (watched) {
      if (watch_root_[e] != kNone) return watch_root_[e];
    } else if (auto it = roots_.find(key); it != roots_.end()) {
      return it->second;
    }
    if (++depth_ > kMaxDepth) throw OrderTooDeep{};
    const uint32_t* ids;
    size_t count;
    std::vector<uint32_t> scanned;
    if (watched) {
      ids = watch_ids_.data() + watch_start_[e];
      count = watch_start_[e + 1] - watch_start_[e];
    } else if (const LevelIndex* index = index_of(j)) {
      ids = index->ids.data() + index->start[s];
      count = index->start[s + 1] - index->start[s];
    } else {
      collect(j, s, 0, arrived_[j], false, scanned);
      ids = scanned.data();
      count = scanned.size();
    }
    uint32_t best = kNone;
    if (count > 0) {
      best = first_of(j - 1, ids, count);
    } else {
      collect(j, s, arrived_[j], arrived_[j + 1], true, scanned);
      if (scanned.empty()) throw OrderTooDeep{};  // asked about an empty slot: never happens
      best = scanned[0];
    }
    --depth_;
    if (watched) {
      watch_root_[e] = best;
    } else {
      roots_.emplace(key, best);
    }
    return best;
  }

  // Settles the roots of the watched slots from the lowest level up. Keys
  // of one hash are told apart by the roots of their slot at every level
  // since the second arrived; with the lower ones known, each is found
  // without recursing down all the levels.
  void resolve_watched() {
    for (uint64_t key : watch_key_) root(uint32_t(key >> 32), uint32_t(key));
  }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static constexpr int kMaxDepth = 256;
  static constexpr uint32_t kScansBeforeIndex = 16;
  static constexpr size_t kMaxIndexes = 16;
  static constexpr uint32_t kMaxResidues = 1u << 22;

  struct LevelIndex {
    std::vector<uint32_t> start;  // slot s holds ids[start[s], start[s + 1])
    std::vector<uint32_t> ids;
  };

  // The first in the order of level j of ids (ascending, all present at
  // level j). Only the pairs at the lowest slot of level j compete.
  uint32_t first_of(uint32_t j, const uint32_t* ids, size_t count) {
    if (j == 0 || count == 1) return ids[0];
    const FastMod& mod = mod_[j];
    uint32_t low = UINT32_MAX;
    for (size_t k = 0; k < count; ++k) low = std::min(low, mod(hash_[ids[k]]));
    uint32_t best = kNone;
    for (size_t k = 0; k < count; ++k) {
      if (mod(hash_[ids[k]]) != low) continue;
      if (best == kNone || before(j, ids[k], best)) best = ids[k];
    }
    return best;
  }

  // Appends to out the pairs numbered from lo below hi that are in slot s
  // at level j, ascending (only the first when first_only). Every size is
  // a multiple of common_, so only pairs whose hash is s modulo common_
  // can be there: those are listed once, by that residue.
  void collect(uint32_t j, uint32_t s, uint32_t lo, uint32_t hi, bool first_only, std::vector<uint32_t>& out) {
    const FastMod& mod = mod_[j];
    if (common_ < 2 || common_ > kMaxResidues) {
      for (uint32_t i = lo; i < hi; ++i) {
        if (mod.holds(hash_[i], s)) {
          out.push_back(i);
          if (first_only) return;
        }
      }
      return;
    }
    if (residue_start_.empty()) {
      const FastMod by{common_};
      const uint32_t pairs = arrived_.back();
      residue_start_.assign(size_t(common_) + 1, 0);
      residue_ids_.resize(pairs);
      for (uint32_t i = 0; i < pairs; ++i) ++residue_start_[by(hash_[i])];
      uint32_t sum = 0;
      for (uint32_t& c : residue_start_) {
        sum += c;
        c = sum;
      }
      for (uint32_t i = pairs; i-- > 0;) residue_ids_[--residue_start_[by(hash_[i])]] = i;
    }
    const uint32_t r = s % common_;
    const uint32_t* begin = residue_ids_.data() + residue_start_[r];
    const uint32_t* end = residue_ids_.data() + residue_start_[r + 1];
    for (const uint32_t* p = std::lower_bound(begin, end, lo); p != end && *p < hi; ++p) {
      if (mod.holds(hash_[*p], s)) {
        out.push_back(*p);
        if (first_only) return;
      }
    }
  }

  // The pairs growth j moved, by slot; built for a level once scanning it
  // has cost about as much: dealing a pair into an index costs some
  // kScansBeforeIndex times testing it, and a scan tests a common_-th of
  // the pairs when the residue lists serve. Null before that.
  const LevelIndex* index_of(uint32_t j) {
    if (auto it = indexes_.find(j); it != indexes_.end()) return &it->second;
    const uint32_t part = common_ >= 2 && common_ <= kMaxResidues ? common_ : 1;
    if (++scans_[j] <= kScansBeforeIndex * part || indexes_.size() >= kMaxIndexes) return nullptr;
    const FastMod& mod = mod_[j];
    const uint32_t moved = arrived_[j];
    LevelIndex index;
    index.start.assign(size_t(mod.d) + 1, 0);
    index.ids.resize(moved);
    for (uint32_t i = 0; i < moved; ++i) ++index.start[mod(hash_[i])];
    uint32_t sum = 0;
    for (uint32_t& c : index.start) {
      sum += c;
      c = sum;
    }
    for (uint32_t i = moved; i-- > 0;) index.ids[--index.start[mod(hash_[i])]] = i;
    return &indexes_.emplace(j, std::move(index)).first->second;
  }

  const uint32_t* hash_;
  std::vector<FastMod> mod_;
  uint32_t common_ = 0;  // the greatest common divisor of the sizes
  std::vector<uint32_t> residue_start_;
  std::vector<uint32_t> residue_ids_;
  const std::vector<uint32_t>& arrived_;
  const std::vector<uint64_t>& watch_key_;
  const std::vector<uint32_t>& watch_start_;
  const std::vector<uint32_t>& watch_ids_;
  std::vector<uint32_t> watch_root_;
  std::unordered_map<uint64_t, uint32_t> roots_;
  std::unordered_map<uint32_t, uint32_t> scans_;
  std::unordered_map<uint32_t, LevelIndex> indexes_;
  int depth_ = 0;
};

}  // namespace

// Brings the slot structure up to date with the recorded growths and
// additions (see the header).
void hash_table::settle() const {
  if (events_.empty()) return;
  // Deriving the order costs about as much as replaying three growths
  // (each rebuild streams once through the packed order).
  constexpr size_t kReplayedGrowths = 2;
  bool done = false;
  const bool derive = settle_mode_ == settle_mode::derive ||
                      (settle_mode_ == settle_mode::choose && growth_pairs_.size() > kReplayedGrowths);
  if (plan_ok_ && derive) {
    try {
      done = settle_by_plan();
    } catch (const std::bad_alloc&) {
      done = false;
    }
  }
  if (done) {
    drop_deferral();
  } else {
    replay();
  }
}

// Builds the packed structure of the current size directly: the pairs sorted
// by slot, each slot's range holding them latest arrival first with the
// first arrival (the root) last, as a rebuild and the additions after it
// leave them. False (nothing changed) when the order cannot be settled this
// way.
bool hash_table::settle_by_plan() const {
  const uint32_t growths = uint32_t(growth_pairs_.size());
  const size_t pairs = pending_hash_.size();
  if (growths == 0 || pairs != size_t(total_nodes_)) return false;
  std::vector<uint32_t> sizes(size_t(growths) + 1);
  sizes[0] = uint32_t(table_.size());
  for (uint32_t j = 1; j <= growths; ++j) {
    const int32_t grown = grown_size(int32_t(sizes[j - 1]));
    if (grown == 0) return false;
    sizes[j] = uint32_t(grown);
  }
  const uint32_t size = sizes[growths];
  if (size != uint32_t(table_size_)) return false;
  std::vector<uint32_t> arrived(size_t(growths) + 2, 0);
  std::copy(growth_pairs_.begin(), growth_pairs_.end(), arrived.begin() + 1);
  arrived[growths + 1] = uint32_t(pairs);

  // Counting sort by final slot, in number order within each slot: while
  // the pairs (the settled ones in walk order, then the added ones) are
  // dealt out, start[s + 1] runs through slot s's range, and it ends as
  // the start of slot s + 1. Buffers are the rebuild's spares.
  const uint32_t* hash = pending_hash_.data();
  const FastMod mod{size};
  std::vector<uint32_t>& start = spare_start_;
  std::vector<hash_node*>& out_node = spare_node_;
  std::vector<uint32_t>& out_hash = spare_hash_;
  std::vector<hash_node*>& roots = spare_table_;
  start.assign(size_t(size) + 2, 0);
  out_node.resize(pairs);
  out_hash.resize(pairs);
  roots.assign(size, nullptr);
  std::vector<hash_node*> extra(size, nullptr);
  // Beside each node its hash and number, (hash << 32) | number.
  std::vector<uint64_t> tags(pairs);
  for (size_t i = 0; i < pairs; ++i) ++start[mod(hash[i]) + 2];
  for (size_t s = 2; s < start.size(); ++s) start[s] += start[s - 1];
  uint32_t id = 0;
  bool aligned = true;
  auto deal = [cursor = start.data() + 1, nodes = out_node.data(), tag = tags.data(), hash, mod, &id](hash_node* n) {
    const uint32_t h = hash[id];
    const uint32_t p = cursor[mod(h)]++;
    nodes[p] = n;
    tag[p] = uint64_t(h) << 32 | id;
    ++id;
  };
  each_settled([&](hash_node* n, uint32_t h) {
    if (id < pairs && hash[id] == h) {
      deal(n);
    } else {
      aligned = false;
    }
  });
  uint32_t seen = 0;
  for (uintptr_t e : events_) {
    if (e == 0) {
      if (++seen > growths || id != arrived[seen]) aligned = false;
    } else if (id < pairs) {
      deal(reinterpret_cast<hash_node*>(e));
    } else {
      aligned = false;
    }
    if (!aligned) return false;
  }
  if (!aligned || seen != growths || id != pairs) return false;
  start.pop_back();

  OrderPlan plan(hash, sizes, arrived, watch_key_, watch_start_, watch_ids_);
  // The last growth moved the pairs below `moved` in the order of level
  // `last`; the rest were added after it.
  const uint32_t moved = arrived[growths];
  const uint32_t last = growths - 1;
  const FastMod last_mod{sizes[last]};
  constexpr uint32_t kSmall = 16;
  uint64_t small_order[kSmall];
  hash_node* small_node[kSmall];
  uint32_t small_hash[kSmall];
  std::vector<uint64_t> big_order;
  std::vector<hash_node*> big_node;
  std::vector<uint32_t> big_hash;
  int32_t used = 0;
  int32_t deepest = 0;
  try {
    plan.resolve_watched();
    for (uint32_t b = 0; b < size; ++b) {
      const uint32_t lo = start[b];
      const uint32_t count = start[b + 1] - lo;
      if (count == 0) continue;
      ++used;
      if (count == 1) {
        if (uint32_t(tags[lo]) < moved) deepest = std::max(deepest, 1);
        out_hash[lo] = uint32_t(tags[lo] >> 32);
        roots[b] = out_node[lo];
        continue;
      }
      deepest = std::max(deepest, int32_t(count));
      uint64_t* order = small_order;
      hash_node** node = small_node;
      uint32_t* node_hash = small_hash;
      if (count > kSmall) {
        big_order.resize(count);
        big_node.resize(count);
        big_hash.resize(count);
        order = big_order.data();
        node = big_node.data();
        node_hash = big_hash.data();
      }
      // Arrival order: the moved pairs by their slot at level `last`,
      // then the added ones by number (the slot's range is in number
      // order; the low half of an order entry is a place in it).
      const uint64_t* tag = tags.data() + lo;
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t h = uint32_t(tag[k] >> 32);
        const uint32_t rank = uint32_t(tag[k]) >= moved ? UINT32_MAX : last == 0 ? 0 : last_mod(h);
        order[k] = uint64_t(rank) << 32 | k;
        node[k] = out_node[lo + k];
        node_hash[k] = h;
      }
      sort_small(order, count, [](uint64_t x, uint64_t y) { return x < y; });
      // Moved pairs that shared a slot at level `last` as well.
      for (uint32_t k = 0; last > 0 && k + 1 < count;) {
        uint32_t run = k + 1;
        while (run < count && order[run] >> 32 == order[k] >> 32) ++run;
        if (run - k > 1 && order[k] >> 32 != UINT32_MAX) {
          sort_small(order + k, run - k, [&](uint64_t x, uint64_t y) {
            return x != y && plan.before(last, uint32_t(tag[uint32_t(x)]), uint32_t(tag[uint32_t(y)]));
          });
        }
        k = run;
      }
      // Latest arrival first, the root last.
      for (uint32_t k = 0; k < count; ++k) {
        const uint32_t from = uint32_t(order[count - 1 - k]);
        out_node[lo + k] = node[from];
        out_hash[lo + k] = node_hash[from];
      }
      roots[b] = out_node[lo + count - 1];
    }
  } catch (const OrderTooDeep&) {
    return false;
  }
  table_.swap(roots);
  order_node_.swap(out_node);
  order_hash_.swap(out_hash);
  slot_start_.swap(start);
  extra_.swap(extra);
  added_hash_.clear();
  packed_ = true;
  table_size_ = int32_t(size);
  used_buckets_ = used;
  total_nodes_ = bucket_count_ = int32_t(pairs);
  max_depth_ = deepest;
  return true;
}

// Replays the recorded growths and additions on the slot structure: a growth
// is a rebuild and an addition is placed as `set` would have placed it, so
// it computes what eager rebuilds would have. Out of memory in a rebuild
// keeps what has been replayed, leaves the rest recorded and throws
// std::bad_alloc (a command reading the table then fails).
void hash_table::replay() const {
  const int32_t size = table_size_, used = used_buckets_, nodes = total_nodes_, count = bucket_count_;
  table_size_ = int32_t(table_.size());
  used_buckets_ = settled_used_;
  total_nodes_ = bucket_count_ = settled_nodes_;
  max_depth_ = settled_max_depth_;
  size_t done = 0;
  bool failed = false;
  try {
    for (; done < events_.size(); ++done) {
      const uintptr_t e = events_[done];
      if (e == 0) {
        if (!rebuild()) {
          failed = true;
          break;
        }
      } else {
        if (packed_) room_for_one(added_hash_);
        place(reinterpret_cast<hash_node*>(e));
      }
    }
  } catch (const std::bad_alloc&) {
    failed = true;
  }
  if (failed) {
    // The pairs' arrival numbers no longer start from the structure.
    give_up_plan();
    settled_used_ = used_buckets_;
    settled_nodes_ = total_nodes_;
    settled_max_depth_ = max_depth_;
    events_.erase(events_.begin(), events_.begin() + long(done));
    table_size_ = size;
    used_buckets_ = used;
    total_nodes_ = nodes;
    bucket_count_ = count;
    throw std::bad_alloc();
  }
  drop_deferral();
}

uint32_t hash_table::hash_of(std::string_view key) const {
  if (key.empty() || key.size() > kMemoKeyMax) return key_hash(key);
  HashMemo& m = memo_[(key.size() * 7u + static_cast<unsigned char>(key.back()) * 3u +
                       static_cast<unsigned char>(key.front())) %
                      kMemoSlots];
  if (m.size == key.size() && std::memcmp(m.key, key.data(), key.size()) == 0) return m.hash;
  m.hash = key_hash(key);
  m.size = static_cast<uint8_t>(key.size());
  std::memcpy(m.key, key.data(), key.size());
  return m.hash;
}

bool hash_table::set(std::string_view key, std::string_view value, bool rebalance) {
  if (!has_slots_) return false;
  try {
    if (rebalance && should_grow()) grow();
    const uint32_t h = hash_of(key);
    bool same_hash = false;
    if (const hash_node* hit = index_find(h, key, &same_hash)) {
      const_cast<hash_node*>(hit)->value.assign(value);
      return true;
    }
    // The pair counters are 32 bits: a full table takes no new key.
    if (total_nodes_ == INT32_MAX) return false;
    if (sparse_mode_ && total_nodes_ >= table_size_ / 16) densify();
    if (!index_reserve(index_count_ + 1)) return false;
    // A hash noted as shared before its second key is in (memory ran
    // out in between) costs a little watching and nothing else.
    if (same_hash) shared_hashes_.insert(h);
    const bool deferred = !events_.empty();
    const bool split = deferred && !split_hash_.empty();
    if (deferred) {
      room_for_one(events_);
      room_for_one(pending_hash_);
      if (split) {
        room_for_one(split_hash_);
        room_for_one(split_id_);
      }
    } else if (packed_) {
      room_for_one(added_hash_);
    }
    hash_node* n = new_node(h, key, value);
    index_add(n);
    if (!deferred) {
      place(n);
      return true;
    }
    events_.push_back(reinterpret_cast<uintptr_t>(n));
    if (split) {
      // Into its class's part: a watched class at the end, else at
      // split_at_, whose pair moves to the end.
      const uint32_t residue = h % class_modulus_;
      if (same_hash && !watched_class_[residue]) watch_class(residue);
      split_hash_.push_back(h);
      split_id_.push_back(uint32_t(pending_hash_.size()));
      if (!watched_class_[residue]) {
        std::swap(split_hash_[split_at_], split_hash_.back());
        std::swap(split_id_[split_at_], split_id_.back());
        ++split_at_;
      }
    }
    pending_hash_.push_back(h);
    uint8_t& used_slot = occupied_[h % uint32_t(table_size_)];
    if (used_slot == 0) {
      used_slot = 1;
      ++used_buckets_;
    }
    ++total_nodes_;
    ++bucket_count_;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

hash_node* hash_table::find(std::string_view key) { return const_cast<hash_node*>(std::as_const(*this).find(key)); }

const hash_node* hash_table::find(std::string_view key) const {
  if (!has_slots_ || index_count_ == 0) return nullptr;
  return index_find(hash_of(key), key);
}

bool hash_table::get(std::string_view key, std::string_view* value) const {
  const hash_node* n = find(key);
  if (value != nullptr) *value = n != nullptr ? std::string_view(n->value) : std::string_view();
  return n != nullptr;
}

bool hash_table::remove(std::string_view key) {
  const hash_node* target = find(key);
  if (target == nullptr) return false;
  try {
    settle();
  } catch (const std::bad_alloc&) {
    return false;
  }
  link_chains();
  const uint32_t b = target->hash % uint32_t(table_size_);
  hash_node* root = linked_root(b);
  hash_node* prev = nullptr;
  hash_node* n = root;
  while (n != target) {
    prev = n;
    n = n->next;
  }
  if (prev == nullptr) {
    hash_node* successor = n->next;
    if (successor != nullptr) successor->count = n->count - 1;
    if (sparse_mode_) {
      if (successor != nullptr) {
        sparse_[b] = successor;
      } else {
        sparse_.erase(b);
      }
    } else {
      table_[b] = successor;
    }
    if (successor == nullptr) --used_buckets_;
  } else {
    prev->next = n->next;
    --root->count;
  }
  index_erase(n);
  if (!shared_hashes_.empty() && !index_shared(n->hash)) shared_hashes_.erase(n->hash);
  free_node(n);
  --total_nodes_;
  --bucket_count_;
  return true;
}

// Frees every node (the index reaches each one, whatever shape the slots are
// in) and empties the slot structure.
void hash_table::release_nodes() {
  for (key_slot& e : index_) {
    if (e.node != nullptr) e.node->~hash_node();
  }
  free_blocks();
  std::vector<key_slot>().swap(index_);
  index_count_ = 0;
  drop_packed();
  drop_deferral();
  shared_hashes_.clear();
  sparse_.clear();
}

bool hash_table::clear() {
  if (!has_slots_) return true;
  const int32_t size = table_size_;
  const bool same_array = !sparse_mode_ && table_.size() == size_t(size);
  release_nodes();
  if (same_array) {
    std::fill(table_.begin(), table_.end(), nullptr);
  } else {
    table_.clear();
    table_.shrink_to_fit();
    allocate(size);
  }
  used_buckets_ = total_nodes_ = bucket_count_ = max_depth_ = 0;
  ignore_case_ = true;
  return true;
}

void hash_table::destroy() {
  release_nodes();
  std::vector<hash_node*>().swap(table_);
  has_slots_ = false;
  sparse_mode_ = false;
  used_buckets_ = total_nodes_ = bucket_count_ = max_depth_ = 0;
  table_size_ = 0;
}

const hash_node* hash_table::root(int32_t slot) const {
  if (!has_slots_ || slot < 0 || slot >= table_size_) return nullptr;
  settle();
  link_chains();
  return linked_root(uint32_t(slot));
}

const void* hash_table::slot_array() const {
  if (!has_slots_) return nullptr;
  settle();
  return sparse_mode_ ? static_cast<const void*>(&sparse_) : static_cast<const void*>(table_.data());
}

std::vector<std::pair<uint32_t, const hash_node*>> hash_table::roots() const {
  std::vector<std::pair<uint32_t, const hash_node*>> out;
  settle();
  link_chains();
  each_root([&](uint32_t slot, const hash_node* root) {
    out.emplace_back(slot, root);
    return true;
  });
  return out;
}

std::vector<std::string> hash_table::values() const {
  std::vector<std::string> out;
  if (is_binary_) return out;
  out.reserve(size_t(bucket_count_ > 0 ? bucket_count_ : 0));
  walk([&](const hash_node& n) { out.push_back(n.value); });
  return out;
}

std::vector<std::string> hash_table::keys() const {
  std::vector<std::string> out;
  if (is_binary_) return out;
  out.reserve(size_t(bucket_count_ > 0 ? bucket_count_ : 0));
  walk([&](const hash_node& n) { out.push_back(n.key); });
  return out;
}

int32_t hash_table::keys_and_values(std::vector<std::string>& keys, std::vector<std::string>& values) const {
  if (is_binary_ || !keys.empty() || !values.empty()) return 0;
  walk([&](const hash_node& n) {
    keys.push_back(n.key);
    values.push_back(n.value);
  });
  return int32_t(keys.size());
}

bool hash_table::find_key_scan(std::string_view key, std::string* value, bool nocase) const {
  if (key.empty() || is_binary_) return false;
  settle();
  link_chains();
  bool found = false;
  each_root([&](uint32_t, const hash_node* root) {
    for (const hash_node* n = root; n != nullptr; n = n->next) {
      if (nocase ? ascii_iequal(n->key, key) : n->key == key) {
        if (value != nullptr) *value = n->value;
        found = true;
        return false;
      }
    }
    return true;
  });
  return found;
}

const std::string* hash_table::find_by_value(std::string_view value, bool nocase, int32_t prefix_len,
                                             int32_t occurrence) const {
  if (value.empty() || is_binary_) return nullptr;
  settle();
  link_chains();
  int32_t seen = 0;
  const std::string* hit = nullptr;
  each_root([&](uint32_t, const hash_node* root) {
    for (const hash_node* n = root; n != nullptr; n = n->next) {
      bool match;
      if (prefix_len > 0) {
        match = ascii_equal_first(n->value, value, size_t(prefix_len), nocase);
      } else {
        match = nocase ? ascii_iequal(n->value, value) : n->value == value;
      }
      if (match && ++seen >= occurrence) {
        hit = &n->key;
        return false;
      }
    }
    return true;
  });
  return hit;
}

// Order does not matter here, so the index serves.
bool hash_table::trim_values(std::string_view chars, int mode) {
  if (chars.empty()) chars = "\t ";
  for (key_slot& e : index_) {
    if (e.node == nullptr) continue;
    std::string& v = e.node->value;
    if (mode != 1) {
      size_t end = v.find_last_not_of(chars);
      v.erase(end == std::string::npos ? 0 : end + 1);
    }
    if (mode != 2) v.erase(0, v.find_first_not_of(chars));
  }
  return true;
}

// ---- printers --------------------------------------------------------------------

namespace {

// What the printers read: the non-empty slots in ascending order with their
// linked roots, and the counters.
struct PrintView {
  const void* self;
  const void* slot_array;
  std::vector<std::pair<uint32_t, const hash_node*>> roots;
  int32_t table_size, bucket_count, total_nodes, max_depth;
  bool is_binary, ignore_case;
};

int32_t chain_length(const hash_node* root) {
  int32_t n = 0;
  for (; root != nullptr; root = root->next) ++n;
  return n;
}

void print_statistics(const PrintView& t, const Emitter& e) {
  long used = 0;
  long pairs = 0;
  long rows[11] = {};
  for (const auto& [slot, root] : t.roots) {
    long len = chain_length(root);
    ++used;
    pairs += len;
    ++rows[len < 10 ? len : 10];
  }
  rows[0] += long(t.table_size) - used;
  double use = (used > 0 && t.table_size > 0) ? double(used) / double(t.table_size) * 100.0 : 0.0;
  e.write(
      strprintf("%li entries in table, %li bucket(s) (%.2f%% use)\n", long(t.bucket_count), long(t.table_size), use));
  long accounted = 0;
  for (long k = 0; k <= 10; ++k) {
    e.write(strprintf("Buckets with %2li or more entries: %li\t", k, rows[k]));
    long total;
    if (k < 10) {
      total = k * rows[k];
      accounted += total;
    } else {
      total = pairs - accounted;
    }
    e.write(strprintf("(Total: %li)\n", total));
  }
  double mean = used > 0 ? double(pairs) / double(used) : 0.0;
  e.write(strprintf("Mean search distance per entry: %.2f\n", mean));
}

void print_dump(const PrintView& t, long limit, bool html, bool plain, const Emitter& e) {
  long visit = t.table_size;
  if (limit > 0 && limit < visit) visit = limit;
  if (html) e.write("<pre>\n");
  if (!plain) {
    e.colour(kYellow);
    e.write(kRule);
    e.write("hash_table object:" + address(t.self) + strprintf(" size:%li\n", long(t.table_size)));
    e.write(kRule);
    e.colour(kNormal);
  }
  long found = 0;
  auto show = [&](long i, const hash_node* root) {
    ++found;
    if (!plain) {
      e.colour(kLightCyan);
      e.write(strprintf("Bucket(%li) Node: ", i) + address(root) +
              strprintf(" chained nodes:%li\n", long(root->count)));
      e.colour(kNormal);
    }
    long number = 1;
    for (const hash_node* n = root; n != nullptr; n = n->next, ++number) {
      if (plain) {
        e.write(strprintf("%.30s %.40s\n", n->key.c_str(), n->value.c_str()));
        continue;
      }
      e.write(strprintf("   %li: ", number) + address(n) + strprintf(" key:'%s' => '", n->key.c_str()));
      if (t.is_binary) {
        e.write(strprintf("%li\n", std::strtol(n->value.c_str(), nullptr, 10)));
      } else if (n->value.size() > 20) {
        e.write(strprintf("%-.30s...'\n", n->value.c_str()));
      } else {
        e.write(strprintf("%-.30s'\n", n->value.c_str()));
      }
    }
  };
  // Escape is asked for before each visited slot; a table too large for a
  // slot array, whose slots are mostly empty, asks before each non-empty one.
  size_t next = 0;
  if (t.table_size > hash_table::kDenseSlotLimit) {
    for (; next < t.roots.size() && long(t.roots[next].first) < visit; ++next) {
      if (e.escape_pressed()) break;
      show(long(t.roots[next].first), t.roots[next].second);
    }
  } else {
    for (long i = 0; i < visit; ++i) {
      if (e.escape_pressed()) break;
      if (next < t.roots.size() && long(t.roots[next].first) == i) show(i, t.roots[next++].second);
    }
  }
  if (!plain) {
    double pct = t.table_size > 0 ? double(found) / double(t.table_size) * 100.0 : 0.0;
    e.colour(kYellow);
    e.write("\nHash Table Statistics:\n");
    e.write(strprintf("Root size:%li Found:%li (%.2f%%) Max depth:%li Nodes:%li\n", long(t.table_size), found, pct,
                      long(t.max_depth), long(t.bucket_count)));
    e.write(kRule);
    e.colour(kNormal);
  }
  if (html) e.write("</pre>\n");
}

const char* truth(bool b) { return b ? "True" : "False"; }

void print_layout(const PrintView& t, long limit, const Emitter& e) {
  if (t.slot_array == nullptr) {
    e.write("table:\t\tNULL\n");
    e.write(strprintf("table size:\t%li\n", long(t.table_size)));
    return;
  }
  e.write("table array:\t" + address(t.slot_array) + "\n");
  e.write(strprintf("table size:\t%li\n", long(t.table_size)));
  e.write(strprintf("bucket_count:\t%li\n", long(t.bucket_count)));
  e.write(strprintf("total nodes:\t%li\n", long(t.total_nodes)));
  e.write(strprintf("max_depth:\t%li\n", long(t.max_depth)));
  e.write(strprintf("is_binary:\t%s\n", truth(t.is_binary)));
  e.write(strprintf("ignore_case:\t%s\n", truth(t.ignore_case)));
  long n = t.table_size;
  if (limit < n) n = limit;
  size_t next = 0;
  for (long i = 0; i < n; ++i) {
    const hash_node* root = nullptr;
    if (next < t.roots.size() && long(t.roots[next].first) == i) root = t.roots[next++].second;
    e.write(strprintf("root node: %li->", i) + address(root) +
            strprintf(" '%.40s'\n", root != nullptr ? root->key.c_str() : ""));
  }
}

}  // namespace

namespace {

PrintView view_of(const hash_table& t) {
  return PrintView{&t,
                   t.slot_array(),
                   t.roots(),
                   t.table_size(),
                   t.count(),
                   t.total_nodes(),
                   t.max_depth(),
                   t.is_binary(),
                   t.ignore_case()};
}

}  // namespace

void hash_table::statistics(const hash_output& out) const {
  const PrintView view = view_of(*this);
  print_statistics(view, Emitter{&out, nullptr});
}

std::string hash_table::statistics() const {
  const PrintView view = view_of(*this);
  std::string text;
  hash_output none;
  print_statistics(view, Emitter{&none, &text});
  return text;
}

void hash_table::dump(long limit, bool html, bool plain, const hash_output& out) const {
  const PrintView view = view_of(*this);
  print_dump(view, limit, html, plain, Emitter{&out, nullptr});
}

std::string hash_table::dump(long limit, bool html, bool plain) const {
  const PrintView view = view_of(*this);
  std::string text;
  hash_output none;
  print_dump(view, limit, html, plain, Emitter{&none, &text});
  return text;
}

void hash_table::layout(long limit, const hash_output& out) const {
  const PrintView view = view_of(*this);
  print_layout(view, limit, Emitter{&out, nullptr});
}

std::string hash_table::layout(long limit) const {
  const PrintView view = view_of(*this);
  std::string text;
  hash_output none;
  print_layout(view, limit, Emitter{&none, &text});
  return text;
}
