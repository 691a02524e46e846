#include "support/hash_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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
    bool escape_pressed() const {
        return text == nullptr && out->escape_pressed != nullptr && out->escape_pressed();
    }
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

hash_table::hash_table(int32_t size, bool is_binary) : is_binary_(is_binary) { allocate(size > 0 ? size : kDefaultSize); }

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

const hash_node* hash_table::index_find(uint32_t h, std::string_view key) const {
    if (index_.empty()) return nullptr;
    const size_t mask = index_.size() - 1;
    for (size_t i = index_home(h, mask);; i = (i + 1) & mask) {
        const key_slot& e = index_[i];
        if (e.node == nullptr) return nullptr;
        if (e.hash == h && e.node->key == key) return e.node;
    }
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
            pending_hash_.clear();
            pending_hash_.reserve(index_count_);
            for (const key_slot& e : index_) {
                if (e.node != nullptr) pending_hash_.push_back(e.hash);
            }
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
    }
    // The cost of deferred growth is this loop: it runs over every pair at
    // every growth, so it only stores (one byte per slot, no read).
    const FastMod mod{new_size};
    uint8_t* used_slot = occupied_.data();
#pragma GCC unroll 8
    for (uint32_t h : pending_hash_) used_slot[mod(h)] = 1;
    // Each byte is 0 or 1: multiplying eight of them by 0x0101010101010101
    // sums them into the top byte.
    int32_t used = 0;
    for (size_t i = 0; i < occupied_.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, used_slot + i, 8);
        used += int32_t((word * 0x0101010101010101ull) >> 56);
    }
    events_.push_back(0);
    table_size_ = int32_t(new_size);
    used_buckets_ = used;
    bucket_count_ = total_nodes_;
    return true;
}

// Replays the recorded growths and additions on the slot structure. Out of
// memory in a rebuild keeps what has been replayed, leaves the rest recorded
// and throws std::bad_alloc (a command reading the table then fails).
void hash_table::settle() const {
    if (events_.empty()) return;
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
    std::vector<uintptr_t>().swap(events_);
    std::vector<uint32_t>().swap(pending_hash_);
    std::vector<uint8_t>().swap(occupied_);
}

bool hash_table::set(std::string_view key, std::string_view value, bool rebalance) {
    if (!has_slots_) return false;
    try {
        if (rebalance && should_grow()) grow();
        const uint32_t h = key_hash(key);
        if (const hash_node* hit = index_find(h, key)) {
            const_cast<hash_node*>(hit)->value.assign(value);
            return true;
        }
        // The pair counters are 32 bits: a full table takes no new key.
        if (total_nodes_ == INT32_MAX) return false;
        if (sparse_mode_ && total_nodes_ >= table_size_ / 16) densify();
        if (!index_reserve(index_count_ + 1)) return false;
        const bool deferred = !events_.empty();
        if (deferred) {
            room_for_one(events_);
            room_for_one(pending_hash_);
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

hash_node* hash_table::find(std::string_view key) {
    return const_cast<hash_node*>(std::as_const(*this).find(key));
}

const hash_node* hash_table::find(std::string_view key) const {
    if (!has_slots_ || index_count_ == 0) return nullptr;
    return index_find(key_hash(key), key);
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
    std::vector<uintptr_t>().swap(events_);
    std::vector<uint32_t>().swap(pending_hash_);
    std::vector<uint8_t>().swap(occupied_);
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
    e.write(strprintf("%li entries in table, %li bucket(s) (%.2f%% use)\n", long(t.bucket_count), long(t.table_size),
                      use));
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
        e.write(strprintf("Root size:%li Found:%li (%.2f%%) Max depth:%li Nodes:%li\n", long(t.table_size), found,
                          pct, long(t.max_depth), long(t.bucket_count)));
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
    return PrintView{&t,           t.slot_array(),  t.roots(),      t.table_size(), t.count(),
                     t.total_nodes(), t.max_depth(), t.is_binary(), t.ignore_case()};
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
