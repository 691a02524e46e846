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
    : table_(std::move(other.table_)),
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

// Moves every node into a larger slot array. On allocation failure the table
// stays as it was.
//
// Nodes are taken in walk order; the first to reach a slot becomes its root
// and each later one is linked directly behind the root. The new chains are
// gathered in two slot-indexed arrays (roots and the rest, newest first) and
// only then written into the roots, so a move touches the moved node and the
// arrays but never another node, and no key is digested again.
bool hash_table::rebuild(int32_t requested) {
    int32_t new_size;
    if (table_.empty()) {
        new_size = requested > 0 ? requested : kDefaultSize;
    } else {
        new_size = grow_step_ > 0 ? table_size_ + grow_step_ : table_size_ * 2;
    }
    std::vector<hash_node*> fresh;
    std::vector<hash_node*> rest;
    std::vector<int32_t> counts;
    try {
        fresh.assign(size_t(new_size), nullptr);
        if (total_nodes_ > 0) {
            rest.assign(size_t(new_size), nullptr);
            counts.assign(size_t(new_size), 0);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    bucket_count_ = 0;
    max_depth_ = 0;
    used_buckets_ = 0;
    const uint32_t size = uint32_t(new_size);
    const size_t old_size = table_.size();
    for (size_t i = 0; i < old_size; ++i) {
        // The nodes lie scattered in memory: ask for the roots a few slots
        // ahead while this chain is moved.
        if (i + 8 < old_size && table_[i + 8] != nullptr) __builtin_prefetch(table_[i + 8]);
        hash_node* n = table_[i];
        while (n != nullptr) {
            hash_node* next = n->next;
            uint32_t b = n->hash % size;
            if (fresh[b] == nullptr) {
                fresh[b] = n;
                n->next = nullptr;
                counts[b] = 1;
                ++used_buckets_;
            } else {
                n->count = 0;
                n->next = rest[b];
                rest[b] = n;
                ++counts[b];
            }
            if (counts[b] > max_depth_) max_depth_ = counts[b];
            ++bucket_count_;
            n = next;
        }
    }
    if (total_nodes_ > 0) {
        for (uint32_t b = 0; b < size; ++b) {
            if (hash_node* r = fresh[b]) {
                r->next = rest[b];
                r->count = counts[b];
            }
        }
    }
    table_ = std::move(fresh);
    table_size_ = new_size;
    return true;
}

bool hash_table::set(std::string_view key, std::string_view value, bool rebalance) {
    if (table_.empty()) return false;
    try {
        if (rebalance && should_grow()) rebuild(0);
        uint32_t h = key_hash(key);
        hash_node*& slot = table_[h % uint32_t(table_size_)];
        if (slot == nullptr) {
            if (total_nodes_ == INT32_MAX) return false;
            hash_node* n = new hash_node{nullptr, 1, h, std::string(key), std::string(value)};
            slot = n;
            ++used_buckets_;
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
    print_statistics(table_, table_size_, bucket_count_, Emitter{&out, nullptr});
}

std::string hash_table::statistics() const {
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
    print_dump(DumpView{this, table_, table_size_, bucket_count_, max_depth_, is_binary_}, limit, html, plain,
               Emitter{&out, nullptr});
}

std::string hash_table::dump(long limit, bool html, bool plain) const {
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
    print_layout(LayoutView{table_, table_size_, bucket_count_, total_nodes_, max_depth_, is_binary_, ignore_case_},
                 limit, Emitter{&out, nullptr});
}

std::string hash_table::layout(long limit) const {
    std::string text;
    hash_output none;
    print_layout(LayoutView{table_, table_size_, bucket_count_, total_nodes_, max_depth_, is_binary_, ignore_case_},
                 limit, Emitter{&none, &text});
    return text;
}
