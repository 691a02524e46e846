// Subcommand tables: one row type, one table sorted when it is compiled,
// one lookup by binary search, and the one comparison of a word with a
// name. Depends on nothing, so the interpreter's ensembles and the plug-ins
// (whose handlers take the C interface's words) use the same table; the
// interpreter's own checks of a row's word limits are in
// interp/subcommands.h.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// A word count limit that is no limit.
constexpr int kAnyWords = -1;

// How a word is compared with a name: exactly, or without regard to ASCII
// case (the system folds A-Z only). Each ensemble's rows say which its
// commands' rules give.
enum class NameCase : uint8_t { exact, ignore };

constexpr char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The one comparison of a word with a name.
constexpr bool name_is(std::string_view word, std::string_view name, NameCase rule = NameCase::exact) {
  if (word.size() != name.size()) return false;
  for (size_t i = 0; i < word.size(); i++)
    if (rule == NameCase::exact ? word[i] != name[i] : fold_ascii(word[i]) != fold_ascii(name[i])) return false;
  return true;
}

// Order of names with ASCII case folded (the order tables are kept in).
constexpr int compare_folded(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; i++) {
    if (a[i] == b[i]) continue;
    unsigned char x = static_cast<unsigned char>(fold_ascii(a[i]));
    unsigned char y = static_cast<unsigned char>(fold_ascii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// One subcommand: its name, its function, the fewest and most words of the
// whole command (word 0 counted, as in the command table; kAnyWords: no
// upper limit) and how its name is compared.
template <class Fn>
struct SubcommandDef {
  std::string_view name;
  Fn fn = nullptr;
  int min_words = 0;
  int max_words = kAnyWords;
  NameCase match = NameCase::ignore;

  constexpr bool takes(int count) const { return count >= min_words && (max_words == kAnyWords || count <= max_words); }
};

template <class Fn, size_t N>
class SubcommandTable {
 public:
  constexpr explicit SubcommandTable(std::array<SubcommandDef<Fn>, N> rows) : rows_(rows) {
    std::sort(rows_.begin(), rows_.end(), [](const SubcommandDef<Fn>& a, const SubcommandDef<Fn>& b) {
      return compare_folded(a.name, b.name) < 0;
    });
    for (size_t i = 1; i < N; i++)
      if (compare_folded(rows_[i - 1].name, rows_[i].name) == 0) twins_ = true;
  }
  // The row whose name the word is, under the row's case rule; null when
  // none is.
  constexpr const SubcommandDef<Fn>* find(std::string_view word) const {
    size_t lo = 0, hi = N;
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      int c = compare_folded(rows_[mid].name, word);
      if (c == 0) {
        if (!twins_) return name_is(word, rows_[mid].name, rows_[mid].match) ? &rows_[mid] : nullptr;
        // Rows equal when folded sit together: take the one that matches.
        size_t first = mid;
        while (first > 0 && compare_folded(rows_[first - 1].name, word) == 0) first--;
        for (size_t k = first; k < N && compare_folded(rows_[k].name, word) == 0; k++)
          if (name_is(word, rows_[k].name, rows_[k].match)) return &rows_[k];
        return nullptr;
      }
      if (c < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    return nullptr;
  }
  constexpr const std::array<SubcommandDef<Fn>, N>& rows() const { return rows_; }

 private:
  std::array<SubcommandDef<Fn>, N> rows_;
  bool twins_ = false;  // two rows whose names differ only in case
};

template <class Fn, size_t N>
constexpr SubcommandTable<Fn, N> make_subcommands(const SubcommandDef<Fn> (&rows)[N]) {
  std::array<SubcommandDef<Fn>, N> a{};
  for (size_t i = 0; i < N; i++) a[i] = rows[i];
  return SubcommandTable<Fn, N>(a);
}
