// Text: a string value whose buffer is shared by copies until one of them
// changes it (copy on write). Variable values and the interpreter's result
// are Texts, so handing a long value to a command word or to the result is
// O(1) instead of a copy of the whole value.
//
// Reading works as on a `const std::string`; writing goes through the
// mutators below, which take a private copy first when the buffer is
// shared. A change made while the buffer is not shared happens in place.
//
// The text is always the truth. Beside it a value may keep its reading as a
// plain integer (an optional "-" and 1 to 18 decimal digits), so operators
// and counters that read the same value again and again parse it once;
// every change of the text drops that reading. Its buffer may likewise keep
// the text's reading as a list (support/lists.h), made on first list use:
// copies sharing the buffer share it, a change drops it, and an append that
// adds list elements exactly (append_list_tail) extends it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/lists.h"
#include "support/numbers.h"

// The longest value a command builds. A command whose result or variable
// would grow past it fails with a report instead of asking for the memory.
constexpr size_t kMaxValueLength = 0x7fffffff;
// True when a value of `have` bytes may grow by `add` more.
inline bool value_fits(size_t have, size_t add) { return have <= kMaxValueLength && add <= kMaxValueLength - have; }

// Replace the contents of a string that already has the room: no general
// replace, just the bytes and the new length (the source may lie inside the
// string itself). Values are mostly short and rewritten in place, so this is
// the common case of every assignment.
inline void assign_in_place(std::string& d, std::string_view s) {
  size_t n = s.size();
  if (n > d.capacity()) {
    d.assign(s.data(), n);
  } else if (n <= d.size()) {
    if (n) std::char_traits<char>::move(d.data(), s.data(), n);
    d.resize(n);
  } else {
    d.resize(n);
    std::char_traits<char>::move(d.data(), s.data(), n);
  }
}

// The buffer of a Text: the bytes, and their list reading once one was
// asked for. Every buffer a Text makes is one of these, so the buffer a
// Text hands out (Text::buffer) leads back to its reading.
// Where a text not written yet comes from: a value whose text is made from
// a structure (a dictionary's pairs) only when something reads the text,
// and which commands that know the structure read without the text. The
// source must give the same text for as long as it is attached to a buffer.
struct TextSource {
  virtual ~TextSource() = default;
  virtual void write(std::string& out) const = 0;
};

struct TextBuffer : std::string {
  explicit TextBuffer(std::string_view s) : std::string(s) {}
  explicit TextBuffer(std::string&& s) : std::string(std::move(s)) {}
  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { drop_list(); }
  // Every change of a buffer passes here: the test stays inline and cheap,
  // the freeing out of the way. A change drops the list reading and the
  // source the text came from.
  void drop_list() {
    if (list || source) [[unlikely]]
      free_list();
  }
  [[gnu::cold, gnu::noinline]] void free_list() {
    if (list) free_list_reading(list);
    list = nullptr;
    // The text is about to be replaced or changed from what it reads now
    // (a pending text is written by every reader first).
    delete source;
    source = nullptr;
    pending = false;
  }
  // The text from the source, once.
  void write_pending() {
    pending = false;
    source->write(*this);
  }
  ListReading* list = nullptr;
  // The structure the text comes from (owned), kept after the text is
  // written until the buffer changes; with `pending` the text is not
  // written yet.
  TextSource* source = nullptr;
  bool pending = false;
};

// The list reading of a Text's buffer, made now when it has none. Only for
// buffers that came from Text::buffer; the reading stays valid while the
// caller holds the buffer (nobody changes a shared buffer).
inline const ListReading& buffer_list_reading(const std::shared_ptr<std::string>& buf) {
  TextBuffer& b = static_cast<TextBuffer&>(*buf);
  if (!b.list) b.list = read_list(b);
  return *b.list;
}

class Text {
 public:
  Text() = default;
  explicit Text(std::string_view s) : p_(s.empty() ? nullptr : std::make_shared<TextBuffer>(s)) {}
  explicit Text(const char* s) : Text(std::string_view(s ? s : "")) {}
  explicit Text(const std::string& s) : Text(std::string_view(s)) {}
  explicit Text(std::string&& s) : p_(s.empty() ? nullptr : std::make_shared<TextBuffer>(std::move(s))) {}
  // Copies share the buffer (and the integer reading); a number whose text
  // is not made yet is copied as the number.
  Text(const Text& o) : p_(o.pending() ? nullptr : o.p_), num_(o.num_), num_state_(o.num_state_) {}
  // A value whose text the source writes when something first reads it
  // (copies share the buffer, so it is written once for all of them).
  static Text from_source(TextSource* source) {
    Text t;
    auto b = std::make_shared<TextBuffer>();
    b->source = source;
    b->pending = true;
    t.p_ = std::move(b);
    t.num_state_ = kSourced;
    return t;
  }
  // Let this value go before the structure its source reads changes:
  // copies that still share the buffer get the text written now and lose
  // the source; this value becomes empty. Nothing is written when no copy
  // shares the buffer.
  void release_source() {
    if (!p_) return;  // the common case: nothing was handed out
    if (p_.use_count() > 1) detach_source();
    *this = Text();
  }
  // The source this value's text came from, while the buffer is unchanged
  // (written or not); null for any other value.
  const TextSource* source() const { return !pending() && p_ ? buf()->source : nullptr; }
  // Write the text now if it is not written yet and let go of the source
  // (for every copy sharing the buffer): the structure it came from is
  // about to change.
  void detach_source() const {
    if (!p_ || pending()) return;
    TextBuffer* b = buf();
    if (b->pending) b->write_pending();
    delete b->source;
    b->source = nullptr;
    if (num_state_ == kSourced) num_state_ = kUnread;
  }
  Text(Text&& o) noexcept : p_(std::move(o.p_)), num_(o.num_), num_state_(o.num_state_) { o.num_state_ = kUnread; }

  Text& operator=(const Text& o) {
    if (o.pending()) {
      take_pending(o.num_, o.num_state_);
      return *this;
    }
    p_ = o.p_;
    num_ = o.num_;
    num_state_ = o.num_state_;
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    p_ = std::move(o.p_);
    num_ = o.num_;
    num_state_ = o.num_state_;
    o.num_state_ = kUnread;
    return *this;
  }
  Text& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  Text& operator=(const std::string& s) {
    assign(std::string_view(s));
    return *this;
  }
  Text& operator=(const char* s) {
    assign(std::string_view(s ? s : ""));
    return *this;
  }
  Text& operator=(std::string&& s) {
    num_state_ = kUnread;
    if (p_.use_count() == 1) {
      buf()->drop_list();
      *p_ = std::move(s);
    } else {
      p_ = std::make_shared<TextBuffer>(std::move(s));
    }
    return *this;
  }

  // ---- reading -------------------------------------------------------------
  const std::string& str() const {
    text_now();
    return p_ ? *p_ : empty_string();
  }
  operator const std::string&() const { return str(); }
  operator std::string_view() const { return str(); }
  const char* c_str() const { return str().c_str(); }
  const char* data() const { return str().data(); }
  size_t size() const {
    text_now();
    return p_ ? p_->size() : 0;
  }
  size_t length() const { return size(); }
  bool empty() const { return !pending() && size() == 0; }
  // On the empty value these read the terminating NUL, as on an empty
  // std::string; they never follow a null buffer.
  char operator[](size_t i) const { return str()[i]; }
  char front() const { return str().empty() ? '\0' : p_->front(); }
  char back() const { return str().empty() ? '\0' : p_->back(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  template <typename... A>
  size_t find(A&&... a) const {
    return str().find(std::forward<A>(a)...);
  }
  template <typename... A>
  size_t rfind(A&&... a) const {
    return str().rfind(std::forward<A>(a)...);
  }
  template <typename... A>
  size_t find_first_of(A&&... a) const {
    return str().find_first_of(std::forward<A>(a)...);
  }
  template <typename... A>
  size_t find_last_of(A&&... a) const {
    return str().find_last_of(std::forward<A>(a)...);
  }
  template <typename... A>
  size_t find_first_not_of(A&&... a) const {
    return str().find_first_not_of(std::forward<A>(a)...);
  }
  std::string substr(size_t pos = 0, size_t n = std::string::npos) const { return str().substr(pos, n); }
  template <typename... A>
  int compare(A&&... a) const {
    return str().compare(std::forward<A>(a)...);
  }
  // True when both share one buffer (no copy was made between them).
  bool shares(const Text& o) const { return !pending() && p_ && p_ == o.p_; }
  // The buffer, to keep it alive while a pointer into it is in use.
  const std::shared_ptr<std::string>& buffer() const {
    text_now();
    return p_;
  }

  // The value as a plain integer (see above): true with *out when the text
  // has that form. The reading is kept until the text changes.
  bool plain_int(int64_t* out) const {
    if (num_state_ == kUnread) num_state_ = read_plain_int(str(), &num_) ? kPlain : kNotPlain;
    if (num_state_ >= kReal) return false;
    *out = num_;
    return num_state_ == kPlain || (num_state_ == kNumber && is_plain_range(num_));
  }
  // Whether the text is not made yet: the value is a number whose text is
  // written when something reads it.
  bool text_pending() const { return pending(); }
  // The value as a real made by assign_real (its text written or not): true
  // with *out. Any other value answers false; its text is read as usual.
  bool real_reading(double* out) const {
    if (num_state_ != kReal && num_state_ != kRealText) return false;
    *out = std::bit_cast<double>(num_);
    return true;
  }
  // Whether the integer reading is already kept (for tests).
  bool has_int_reading() const { return num_state_ != kUnread; }

  // ---- writing (copy first when shared) -------------------------------------
  // Replace the text by the decimal form of an integer, keeping the reading.
  // The text is written only when something reads it: a counter or an
  // operator whose result nobody reads as text never formats it.
  void assign_int(int64_t v) { take_number(v); }
  // Replace the text by a real written with "%.15f" (the same digits), made
  // when something reads the text; real_reading answers the number itself.
  void assign_real(double v) { take_pending(std::bit_cast<int64_t>(v), kReal); }
  // The same when the caller has the decimal form of v already.
  void assign_int_text(std::string_view decimal, int64_t v) {
    assign(decimal);
    if (v > -1000000000000000000 && v < 1000000000000000000) {
      num_ = v;
      num_state_ = kPlain;
    }
  }
  // Take o's text into this value's own buffer (copied in place when this
  // buffer is unshared and has the room) with o's integer reading; the
  // list reading stays with o's buffer. For short values, where copying the
  // bytes is cheaper than sharing the buffer.
  void assign_value(const Text& o) {
    if (this == &o) return;
    if (o.pending()) {
      take_pending(o.num_, o.num_state_);
      return;
    }
    int64_t n = o.num_;
    uint8_t st = o.num_state_;
    assign(o.str());
    num_ = n;
    num_state_ = st;
  }
  // Become o's value, the cheaper way for its size: a long value (or one
  // with a list reading) shares o's buffer and readings; a short one is
  // copied with its integer reading (see assign_value).
  static constexpr size_t kShareMin = 64;
  void adopt(const Text& o) {
    if (o.num_state_ == kSourced || (!o.pending() && (o.size() >= kShareMin || (o.p_ && o.buf()->list))))
      *this = o;
    else
      assign_value(o);
  }
  std::string& mut() {
    text_now();
    num_state_ = kUnread;
    if (p_.use_count() == 1) {
      buf()->drop_list();
      return *p_;
    }
    return own_copy();
  }
  void assign(std::string_view s) {
    num_state_ = kUnread;
    if (p_.use_count() == 1) {
      buf()->drop_list();
      assign_in_place(*p_, s);
    } else if (s.empty()) {
      p_.reset();
    } else {
      p_ = std::make_shared<TextBuffer>(s);
    }
  }
  void assign(const char* s, size_t n) { assign(std::string_view(s, n)); }
  void assign(size_t n, char c) { assign(std::string(n, c)); }
  // Empty the value; an unshared buffer is kept for the next text.
  void clear() {
    num_state_ = kUnread;
    if (p_.use_count() == 1) {
      buf()->drop_list();
      p_->clear();
    } else {
      p_.reset();
    }
  }
  // Append `tail`, which starts with a blank unless the text is empty, as
  // lappend adds elements: a list reading the buffer has is extended by the
  // elements of `tail` when that is exactly the reading of the new text, and
  // dropped otherwise. A list begun here (on the empty text) is read as it
  // grows; a shared buffer's reading is copied along with its text.
  void append_list_tail(std::string_view tail) {
    ListReading* r = nullptr;
    size_t before = size();
    if (before == 0)
      r = read_list({});
    else if (p_.use_count() == 1)
      std::swap(r, buf()->list);
    else if (buf()->list)
      r = copy_list_reading(*buf()->list);
    mut().append(tail.data(), tail.size());
    if (!r) return;
    if (extend_list_reading(r, std::string_view(*p_).substr(0, before), tail))
      buf()->list = r;
    else
      free_list_reading(r);
  }
  // The buffer's list reading when it has one (for tests).
  const ListReading* kept_list_reading() const { return !pending() && p_ ? buf()->list : nullptr; }
  Text& operator+=(std::string_view s) {
    mut().append(s.data(), s.size());
    return *this;
  }
  Text& operator+=(char c) {
    mut().push_back(c);
    return *this;
  }
  Text& append(std::string_view s) { return *this += s; }
  Text& append(const char* s, size_t n) { return *this += std::string_view(s, n); }
  Text& append(size_t n, char c) {
    mut().append(n, c);
    return *this;
  }
  void push_back(char c) { mut().push_back(c); }
  void pop_back() { mut().pop_back(); }
  void resize(size_t n) { mut().resize(n); }
  void swap(std::string& s) { mut().swap(s); }
  void swap(Text& o) noexcept {
    p_.swap(o.p_);
    std::swap(num_, o.num_);
    std::swap(num_state_, o.num_state_);
  }

 private:
  // kNumber: the value is the integer num_, kReal the real whose bits num_
  // holds; in both the buffer (when there is one) holds no valid text yet
  // and every reader of the text writes it first (text_now). kRealText: the
  // real's text is written and the real is kept beside it.
  // kSourced: the buffer's text may not be written yet (its source writes
  // it, see from_source).
  enum : uint8_t { kUnread = 0, kPlain = 1, kNotPlain = 2, kNumber = 3, kReal = 4, kSourced = 5, kRealText = 6 };
  bool pending() const { return num_state_ == kNumber || num_state_ == kReal; }
  TextBuffer* buf() const { return static_cast<TextBuffer*>(p_.get()); }
  static bool is_plain_range(int64_t v) { return v > -1000000000000000000 && v < 1000000000000000000; }
  void take_number(int64_t v) { take_pending(v, kNumber); }
  void take_pending(int64_t bits, uint8_t state) {
    // An unshared buffer is kept for the digits; a shared one is let go.
    if (p_ && p_.use_count() != 1) p_.reset();
    num_ = bits;
    num_state_ = state;
  }
  void text_now() const {
    // One test for the three states whose text may be missing.
    if (static_cast<uint8_t>(num_state_ - kNumber) <= kSourced - kNumber) [[unlikely]]
      write_missing();
  }
  [[gnu::noinline]] void write_missing() const {
    if (num_state_ != kSourced) return write_number();
    if (p_ && buf()->pending) buf()->write_pending();
    num_state_ = kUnread;
  }
  [[gnu::noinline]] void write_number() const {
    char real_digits[400];
    std::string_view digits;
    NumText t;
    if (num_state_ == kReal) {
      digits = write_real_fixed15(std::bit_cast<double>(num_), real_digits, sizeof real_digits);
    } else {
      t = int_text(num_);
      digits = t.view();
    }
    if (p_) {
      buf()->drop_list();
      assign_in_place(*p_, digits);
    } else {
      p_ = std::make_shared<TextBuffer>(digits);
    }
    num_state_ = num_state_ == kReal ? kRealText : is_plain_range(num_) ? kPlain : kNotPlain;
  }
  // mut() on a shared or absent buffer: a buffer of its own with the text.
  [[gnu::noinline]] std::string& own_copy() {
    if (p_)
      p_ = std::make_shared<TextBuffer>(std::string_view(*p_));
    else
      p_ = std::make_shared<TextBuffer>();
    return *p_;
  }
  static const std::string& empty_string() {
    static const std::string e;
    return e;
  }
  // Always a TextBuffer. The pointer is never null while the count is not
  // zero, so a count of one alone tells that the buffer exists unshared.
  mutable std::shared_ptr<std::string> p_;
  mutable int64_t num_ = 0;
  mutable uint8_t num_state_ = kUnread;
};

inline bool operator==(const Text& a, std::string_view b) { return std::string_view(a) == b; }
inline bool operator==(const Text& a, const char* b) { return std::string_view(a) == b; }
inline bool operator==(const Text& a, const std::string& b) { return a.str() == b; }
inline bool operator==(const Text& a, const Text& b) { return a.str() == b.str(); }
inline bool operator!=(const Text& a, std::string_view b) { return !(a == b); }
inline bool operator!=(const Text& a, const char* b) { return !(a == b); }
inline bool operator!=(const Text& a, const std::string& b) { return !(a == b); }
inline std::string operator+(const Text& a, std::string_view b) {
  std::string r = a.str();
  r.append(b);
  return r;
}
inline std::string operator+(std::string_view a, const Text& b) {
  std::string r(a);
  r += b.str();
  return r;
}
inline std::string operator+(const std::string& a, const Text& b) { return a + b.str(); }
inline std::string operator+(const char* a, const Text& b) { return std::string(a) + b.str(); }
inline std::string& operator+=(std::string& a, const Text& b) { return a += b.str(); }

// The truth tests of numbers.h on a value: an integer reading answers
// without the text (an integer result of a comparison or counter is then
// never written out just to be tested).
inline bool numeric_truth(const Text& t) {
  int64_t v;
  if (t.plain_int(&v)) return v != 0;
  return numeric_truth(std::string_view(t));
}
inline bool integer_truth(const Text& t) {
  int64_t v;
  if (t.plain_int(&v)) return v != 0;
  return integer_truth(std::string_view(t));
}
