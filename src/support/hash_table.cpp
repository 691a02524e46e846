#include "support/hash_table.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "support/md5.h"
#include "support/strprintf.h"
#include "support/ascii.h"

namespace {

constexpr uint16_t kNormal = 0x07;
constexpr uint16_t kYellow = 0x0E;
constexpr uint16_t kLightCyan = 0x0B;





std::string address(const void* p) { return strprintf("0x%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p))); }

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

int32_t chain_length(const hash_node* root) {
    int32_t n = 0;
    for (; root != nullptr; root = root->next) ++n;
    return n;
}

void print_statistics(const std::vector<hash_node*>& table, int32_t table_size, int32_t bucket_count,
                      const Emitter& e) {
    long used = 0;
    long pairs = 0;
    long rows[11] = {};
    for (const hash_node* root : table) {
        long len = chain_length(root);
        if (len > 0) ++used;
        pairs += len;
        ++rows[len < 10 ? len : 10];
    }
    double use = (used > 0 && table_size > 0) ? double(used) / double(table_size) * 100.0 : 0.0;
    e.write(strprintf("%li entries in table, %li bucket(s) (%.2f%% use)\n", long(bucket_count), long(table_size), use));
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

}  // namespace

uint32_t key_hash(std::string_view key) {
    static constexpr char kHex[] = "0123456789abcdef";
    Md5Digest d = md5_digest(key);
    uint32_t h = 0;
    for (uint8_t byte : d) {
        h = (h << 1) ^ uint32_t(uint8_t(kHex[byte >> 4]));
        h = (h << 1) ^ uint32_t(uint8_t(kHex[byte & 15]));
    }
    return h;
}

hash_table::hash_table(int32_t size, bool is_binary) : is_binary_(is_binary) { rebuild(size); }

hash_table::~hash_table() { destroy(); }

hash_table::hash_table(hash_table&& other) noexcept
    : table_((other.link_chains(), std::move(other.table_))),
      used_buckets_(other.used_buckets_),
      total_nodes_(other.total_nodes_),
      table_size_(other.table_size_),
      bucket_count_(other.bucket_count_),
      max_depth_(other.max_depth_),
      grow_step_(other.grow_step_),
      load_limit_(other.load_limit_),
      ignore_case_(other.ignore_case_),
      is_binary_(other.is_binary_) {
    other.table_.clear();
    other.used_buckets_ = other.total_nodes_ = other.table_size_ = 0;
    other.bucket_count_ = other.max_depth_ = 0;
}

hash_table& hash_table::operator=(hash_table&& other) noexcept {
    if (this != &other) {
        destroy();
        other.link_chains();
        table_ = std::move(other.table_);
        used_buckets_ = other.used_buckets_;
        total_nodes_ = other.total_nodes_;
        table_size_ = other.table_size_;
        bucket_count_ = other.bucket_count_;
        max_depth_ = other.max_depth_;
        grow_step_ = other.grow_step_;
        load_limit_ = other.load_limit_;
        ignore_case_ = other.ignore_case_;
        is_binary_ = other.is_binary_;
        other.table_.clear();
        other.used_buckets_ = other.total_nodes_ = other.table_size_ = 0;
        other.bucket_count_ = other.max_depth_ = 0;
    }
    return *this;
}

bool hash_table::should_grow() const {
    if (table_size_ < kMinResizeSize || table_.empty()) return false;
    if (used_buckets_ == 0 || table_size_ >= 2 * used_buckets_) return false;
    return double(total_nodes_) / double(used_buckets_) > load_limit_;
}

namespace {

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
void room_for_one(std::vector<uint32_t>& v) {
    if (v.size() == v.capacity()) v.reserve(v.capacity() * 2 + 64);
}

}  // namespace

template <class Fn>
int32_t hash_table::scan_packed(uint32_t b, Fn&& fn) const {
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
bool hash_table::pack() {
    const size_t n = size_t(total_nodes_);
    const size_t size = table_.size();
    try {
        order_node_.resize(n);
        order_hash_.resize(n);
        slot_start_.resize(size + 1);
        extra_.assign(size, nullptr);
    } catch (const std::bad_alloc&) {
        link_chains();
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

// Moves every node into a larger slot array. On allocation failure the table
// keeps its slots and pairs.
//
// Nodes are taken in walk order; the first to reach a slot becomes its root
// and each later one is linked directly behind the root, so a chain reads
// first arrival, last arrival, ..., second arrival. That is a counting sort by
// new slot over the nodes' kept hashes: each slot's range is filled from its
// end backwards, which puts the first arrival (the root) last and the others
// in chain order before it. The result stays packed (see the header), so no
// node is touched and no key is digested again.
bool hash_table::rebuild(int32_t requested) {
    if (table_.empty()) {
        int32_t new_size = requested > 0 ? requested : kDefaultSize;
        try {
            table_.assign(size_t(new_size), nullptr);
        } catch (const std::bad_alloc&) {
            return false;
        }
        table_size_ = new_size;
        bucket_count_ = max_depth_ = used_buckets_ = 0;
        return true;
    }
    const int32_t new_size = grow_step_ > 0 ? table_size_ + grow_step_ : table_size_ * 2;
    const size_t n = size_t(total_nodes_);
    if (!packed_ && !pack()) return false;
    try {
        spare_table_.assign(size_t(new_size), nullptr);
        spare_start_.assign(size_t(new_size) + 1, 0);
        spare_node_.resize(n);
        spare_hash_.resize(n);
        extra_.reserve(size_t(new_size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const FastMod mod{uint32_t(new_size)};
    uint32_t* ends = spare_start_.data();
    const size_t old_size = table_.size();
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
    }
    // ends[b] is now the start of slot b's range; its root is the last entry.
    for (size_t b = 0; b < size_t(new_size); ++b) {
        if (ends[b + 1] > ends[b]) spare_table_[b] = out_node[ends[b + 1] - 1];
    }
    table_.swap(spare_table_);
    order_node_.swap(spare_node_);
    order_hash_.swap(spare_hash_);
    slot_start_.swap(spare_start_);
    extra_.assign(size_t(new_size), nullptr);
    added_hash_.clear();
    table_size_ = new_size;
    used_buckets_ = used;
    bucket_count_ = int32_t(sum);
    max_depth_ = deepest;
    return true;
}

bool hash_table::set(std::string_view key, std::string_view value, bool rebalance) {
    if (table_.empty()) return false;
    try {
        if (rebalance && should_grow()) rebuild(0);
        uint32_t h = key_hash(key);
        const uint32_t b = h % uint32_t(table_size_);
        hash_node*& slot = table_[b];
        if (slot == nullptr) {
            if (total_nodes_ == INT32_MAX) return false;
            if (packed_) room_for_one(added_hash_);
            hash_node* n = new hash_node{nullptr, 1, h, std::string(key), std::string(value)};
            if (packed_) added_hash_.push_back(h);
            slot = n;
            ++used_buckets_;
            ++total_nodes_;
            ++bucket_count_;
            return true;
        }
        if (packed_) {
            hash_node* hit = nullptr;
            int32_t len = scan_packed(b, [&](hash_node* n, uint32_t nh) {
                if (nh == h && n->key == key) {
                    hit = n;
                    return true;
                }
                return false;
            });
            if (hit != nullptr) {
                hit->value.assign(value);
                return true;
            }
            if (total_nodes_ == INT32_MAX) return false;
            room_for_one(added_hash_);
            hash_node* n = new hash_node{extra_[b], 0, h, std::string(key), std::string(value)};
            added_hash_.push_back(h);
            extra_[b] = n;
            if (len + 1 > max_depth_) max_depth_ = len + 1;
            ++total_nodes_;
            ++bucket_count_;
            return true;
        }
        for (hash_node* n = slot; n != nullptr; n = n->next) {
            if (n->hash == h && n->key == key) {
                n->value.assign(value);
                return true;
            }
        }
        // The pair counters are 32 bits: a full table takes no new key.
        if (total_nodes_ == INT32_MAX) return false;
        hash_node* n = new hash_node{slot->next, 0, h, std::string(key), std::string(value)};
        slot->next = n;
        ++slot->count;
        if (slot->count > max_depth_) max_depth_ = slot->count;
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
    if (table_.empty()) return nullptr;
    uint32_t h = key_hash(key);
    if (packed_) {
        const hash_node* hit = nullptr;
        scan_packed(h % uint32_t(table_size_), [&](const hash_node* n, uint32_t nh) {
            if (nh == h && n->key == key) {
                hit = n;
                return true;
            }
            return false;
        });
        return hit;
    }
    for (const hash_node* n = table_[h % uint32_t(table_size_)]; n != nullptr; n = n->next) {
        if (n->hash == h && n->key == key) return n;
    }
    return nullptr;
}

bool hash_table::get(std::string_view key, std::string_view* value) const {
    const hash_node* n = find(key);
    if (value != nullptr) *value = n != nullptr ? std::string_view(n->value) : std::string_view();
    return n != nullptr;
}

bool hash_table::remove(std::string_view key) {
    if (table_.empty()) return false;
    link_chains();
    hash_node*& slot = table_[hash_index(key, uint32_t(table_size_))];
    hash_node* prev = nullptr;
    hash_node* n = slot;
    while (n != nullptr && n->key != key) {
        prev = n;
        n = n->next;
    }
    if (n == nullptr) return false;
    if (prev == nullptr) {
        hash_node* successor = n->next;
        if (successor != nullptr) {
            successor->count = n->count - 1;
            slot = successor;
        } else {
            slot = nullptr;
            --used_buckets_;
        }
    } else {
        prev->next = n->next;
        --slot->count;
    }
    delete n;
    --total_nodes_;
    --bucket_count_;
    return true;
}

void hash_table::release_nodes() {
    link_chains();
    for (hash_node*& root : table_) {
        hash_node* n = root;
        while (n != nullptr) {
            hash_node* next = n->next;
            delete n;
            n = next;
        }
        root = nullptr;
    }
}

bool hash_table::clear() {
    release_nodes();
    used_buckets_ = total_nodes_ = bucket_count_ = max_depth_ = 0;
    ignore_case_ = true;
    return true;
}

void hash_table::destroy() {
    release_nodes();
    table_.clear();
    table_.shrink_to_fit();
    used_buckets_ = total_nodes_ = bucket_count_ = max_depth_ = 0;
    table_size_ = 0;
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
    link_chains();
    if (key.empty() || is_binary_) return false;
    for (const hash_node* root : table_) {
        if (root == nullptr || root->count <= 0) continue;
        for (const hash_node* n = root; n != nullptr; n = n->next) {
            if (nocase ? ascii_iequal(n->key, key) : n->key == key) {
                if (value != nullptr) *value = n->value;
                return true;
            }
        }
    }
    return false;
}

const std::string* hash_table::find_by_value(std::string_view value, bool nocase, int32_t prefix_len,
                                             int32_t occurrence) const {
    link_chains();
    if (value.empty() || is_binary_) return nullptr;
    int32_t seen = 0;
    for (const hash_node* root : table_) {
        if (root == nullptr || root->count <= 0) continue;
        for (const hash_node* n = root; n != nullptr; n = n->next) {
            bool match;
            if (prefix_len > 0) {
                match = ascii_equal_first(n->value, value, size_t(prefix_len), nocase);
            } else {
                match = nocase ? ascii_iequal(n->value, value) : n->value == value;
            }
            if (match && ++seen >= occurrence) return &n->key;
        }
    }
    return nullptr;
}

bool hash_table::trim_values(std::string_view chars, int mode) {
    link_chains();
    if (chars.empty()) chars = "\t ";
    for (hash_node* root : table_) {
        for (hash_node* n = root; n != nullptr; n = n->next) {
            std::string& v = n->value;
            if (mode != 1) {
                size_t end = v.find_last_not_of(chars);
                v.erase(end == std::string::npos ? 0 : end + 1);
            }
            if (mode != 2) v.erase(0, v.find_first_not_of(chars));
        }
    }
    return true;
}

void hash_table::statistics(const hash_output& out) const {
    link_chains();
    print_statistics(table_, table_size_, bucket_count_, Emitter{&out, nullptr});
}

std::string hash_table::statistics() const {
    link_chains();
    std::string text;
    hash_output none;
    print_statistics(table_, table_size_, bucket_count_, Emitter{&none, &text});
    return text;
}

namespace {

struct DumpView {
    const void* self;
    const std::vector<hash_node*>& table;
    int32_t table_size;
    int32_t bucket_count;
    int32_t max_depth;
    bool is_binary;
};

void print_dump(const DumpView& t, long limit, bool html, bool plain, const Emitter& e) {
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
    for (long i = 0; i < visit; ++i) {
        if (e.escape_pressed()) break;
        const hash_node* root = t.table[size_t(i)];
        if (root == nullptr || root->count <= 0) continue;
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

}  // namespace

void hash_table::dump(long limit, bool html, bool plain, const hash_output& out) const {
    link_chains();
    print_dump(DumpView{this, table_, table_size_, bucket_count_, max_depth_, is_binary_}, limit, html, plain,
               Emitter{&out, nullptr});
}

std::string hash_table::dump(long limit, bool html, bool plain) const {
    link_chains();
    std::string text;
    hash_output none;
    print_dump(DumpView{this, table_, table_size_, bucket_count_, max_depth_, is_binary_}, limit, html, plain,
               Emitter{&none, &text});
    return text;
}

namespace {

struct LayoutView {
    const std::vector<hash_node*>& table;
    int32_t table_size, bucket_count, total_nodes, max_depth;
    bool is_binary, ignore_case;
};

void print_layout(const LayoutView& t, long limit, const Emitter& e) {
    if (t.table.empty()) {
        e.write("table:\t\tNULL\n");
        e.write(strprintf("table size:\t%li\n", long(t.table_size)));
        return;
    }
    e.write("table array:\t" + address(t.table.data()) + "\n");
    e.write(strprintf("table size:\t%li\n", long(t.table_size)));
    e.write(strprintf("bucket_count:\t%li\n", long(t.bucket_count)));
    e.write(strprintf("total nodes:\t%li\n", long(t.total_nodes)));
    e.write(strprintf("max_depth:\t%li\n", long(t.max_depth)));
    e.write(strprintf("is_binary:\t%s\n", truth(t.is_binary)));
    e.write(strprintf("ignore_case:\t%s\n", truth(t.ignore_case)));
    long n = t.table_size;
    if (limit < n) n = limit;
    for (long i = 0; i < n; ++i) {
        const hash_node* root = t.table[size_t(i)];
        e.write(strprintf("root node: %li->", i) + address(root) +
                strprintf(" '%.40s'\n", root != nullptr ? root->key.c_str() : ""));
    }
}

}  // namespace

void hash_table::layout(long limit, const hash_output& out) const {
    link_chains();
    print_layout(LayoutView{table_, table_size_, bucket_count_, total_nodes_, max_depth_, is_binary_, ignore_case_},
                 limit, Emitter{&out, nullptr});
}

std::string hash_table::layout(long limit) const {
    link_chains();
    std::string text;
    hash_output none;
    print_layout(LayoutView{table_, table_size_, bucket_count_, total_nodes_, max_depth_, is_binary_, ignore_case_},
                 limit, Emitter{&none, &text});
    return text;
}
