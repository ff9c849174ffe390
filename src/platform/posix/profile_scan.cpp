#include "platform/posix/profile_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/posix/profile_text.h"

namespace platform::posix {

namespace {

// A name or a value as the reader takes it from a line, a unit at a time: leading blanks
// skipped; a NUL ends it, keeping what came before, blanks included; else the line's end
// trims its trailing blanks. The first `keep` units are kept, with the length and the first
// and last unit.
class Field {
 public:
  void Reset(std::size_t keep) {
    kept_.clear();
    pending_.clear();
    length_ = pending_count_ = 0;
    first_ = last_ = last_pending_ = 0;
    ended_ = false;
    keep_ = keep;
  }

  void Feed(char16_t u) {
    if (ended_) return;
    if (u == 0) {
      Commit();
      ended_ = true;
    } else if (IsBlank(u)) {
      if (length_ == 0) return;
      if (length_ + pending_count_ < keep_) pending_.push_back(u);
      ++pending_count_;
      last_pending_ = u;
    } else {
      Commit();
      if (length_ == 0) first_ = u;
      if (kept_.size() < keep_) kept_.push_back(u);
      last_ = u;
      ++length_;
    }
  }

  bool Ended() const { return ended_; }
  // Whether it names `name` (at most `keep` units long), ignoring ASCII letter case.
  bool Names(const Text& name) const { return length_ == name.size() && StartsAs(name); }
  // Whether no later unit can change Names(name).
  bool Settles(const Text& name) const { return ended_ || !StartsAs(name); }

  // As a value: one pair of matching quotes removed, then cut to the buffer.
  Text Value(std::size_t buffer_chars) const {
    const std::size_t cut = buffer_chars == 0 ? 0 : buffer_chars - 1;
    const bool quoted = length_ >= 2 && (first_ == u'"' || first_ == u'\'') && last_ == first_;
    const std::uint64_t inner = quoted ? length_ - 2 : length_;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(inner, cut));
    if (take == 0) return {};  // nothing kept when there is no room
    return kept_.substr(quoted ? 1 : 0, take);
  }

 private:
  // Its units so far begin `name`.
  bool StartsAs(const Text& name) const {
    return length_ <= name.size() &&
           std::equal(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(length_),
                      name.begin(), [](char16_t a, char16_t b) { return FoldAscii(a) == FoldAscii(b); });
  }

  void Commit() {
    kept_.append(pending_);
    if (pending_count_ > 0) last_ = last_pending_;
    length_ += pending_count_;
    pending_.clear();
    pending_count_ = 0;
  }

  Text kept_, pending_;  // pending: blanks that are the field's only if more follows
  std::uint64_t length_ = 0, pending_count_ = 0;
  char16_t first_ = 0, last_ = 0, last_pending_ = 0;
  bool ended_ = false;
  std::size_t keep_ = 0;
};

struct Lookups {
  Text section;
  std::vector<Text> keys;
  std::size_t longest_key = 0;
  std::size_t buffer_chars = 0;
};

// One reading of the file's units: the first section of that name, the first line of each key.
// A "[" line is a header when it has a "]" (the name is up to the last one), else a key line.
class Scanner {
 public:
  explicit Scanner(const Lookups* lookups)
      : lookups_(lookups),
        answers_(lookups->keys.size()),
        resolved_(lookups->keys.size(), false),
        named_at_eq_(lookups->keys.size(), false),
        unresolved_(lookups->keys.size()) {
    StartLine();
  }

  bool Settled() const { return section_done_ || unresolved_ == 0; }
  const std::vector<std::optional<Text>>& answers() const { return answers_; }

  void Consume(const char16_t* p, const char16_t* end) {
    while (p < end && !Settled()) {
      if (IsLineEnd(*p)) {
        EndLine();
        ++p;
      } else if (dead_) {  // nothing more in this line can matter: on to its end
        p = std::find_if(p, end, IsLineEnd);
      } else {
        FeedLine(*p++);
      }
    }
  }

  void EndLine() {
    if (started_ && !Settled()) {
      if (c0_ == u'[' && close_seen_) {
        if (in_section_) {
          section_done_ = true;  // only the first section of that name counts
        } else {
          in_section_ = close_named_;
        }
      } else if (KeysCount()) {
        for (std::size_t k = 0; k < answers_.size(); ++k) {
          if (resolved_[k] || !(eq_seen_ ? named_at_eq_[k] : key_.Names(lookups_->keys[k]))) continue;
          resolved_[k] = true;
          --unresolved_;
          if (eq_seen_) answers_[k] = value_.Value(lookups_->buffer_chars);  // else: no value
        }
      }
    }
    StartLine();
  }

 private:
  void StartLine() {
    started_ = dead_ = close_seen_ = close_named_ = eq_seen_ = collecting_ = false;
    c0_ = 0;
    section_.Reset(lookups_->section.size());
    key_.Reset(lookups_->longest_key);
  }

  void FeedLine(char16_t u) {
    if (!started_) {
      if (IsBlank(u)) return;
      started_ = true;
      c0_ = u;  // a "[" opens a section name after it, and is a key name's first unit
    } else if (c0_ == u'[') {
      if (u == u']') {
        close_seen_ = true;
        close_named_ = section_.Names(lookups_->section);
      }
      section_.Feed(u);
    }
    if (KeysCount()) {
      if (eq_seen_) {
        value_.Feed(u);
      } else if (u == u'=') {
        eq_seen_ = true;
        for (std::size_t k = 0; k < answers_.size(); ++k) {
          named_at_eq_[k] = !resolved_[k] && key_.Names(lookups_->keys[k]);
          collecting_ = collecting_ || named_at_eq_[k];
        }
        value_.Reset(lookups_->buffer_chars);
      } else {
        key_.Feed(u);
      }
    }
    dead_ = HeaderSettled() && KeysSettled();
  }

  // A line's keys count only inside the section, and never on a comment line.
  bool KeysCount() const { return in_section_ && c0_ != u';'; }

  bool HeaderSettled() const {
    return c0_ != u'[' ||
           (close_seen_ && section_.Settles(lookups_->section) &&
            section_.Names(lookups_->section) == close_named_);
  }

  bool KeysSettled() const {
    if (!KeysCount()) return true;
    if (eq_seen_) return !collecting_ || value_.Ended();
    for (std::size_t k = 0; k < answers_.size(); ++k) {
      const Text& key = lookups_->keys[k];
      if (!resolved_[k] && (!key_.Settles(key) || key_.Names(key))) return false;  // "=" may come
    }
    return true;
  }

  const Lookups* lookups_;
  std::vector<std::optional<Text>> answers_;
  std::vector<bool> resolved_, named_at_eq_;
  std::size_t unresolved_;
  bool in_section_ = false;  // lines before the first header belong to no section on Windows
  bool section_done_ = false;

  // The line under way.
  bool started_, dead_;
  char16_t c0_;
  bool close_seen_, close_named_;  // a "]" seen; whether the name up to the last one matches
  bool eq_seen_, collecting_;      // an "=" seen; whether a key wants the value after it
  Field section_, key_, value_;
};

// A looked-up name as the reader compares it: cut at a NUL, then trimmed.
Text LookupName(std::string_view utf8) {
  Text name;
  Utf8Decoder(false).Decode(utf8, true, name);
  name = name.substr(0, name.find(u'\0'));
  const auto first = std::find_if_not(name.begin(), name.end(), IsBlank);
  const auto last = std::find_if_not(name.rbegin(), name.rend(), IsBlank).base();
  return first < last ? Text(first, last) : Text();
}

}  // namespace
// The file's first bytes decide its encoding: a byte-order mark, else (what Windows calls
// ANSI) UTF-8 when the whole file is valid UTF-8, else Windows-1252, so a file saved as ANSI
// by an older Windows editor still reads. Until the end shows which, both readings run; the
// second starts as a copy of the first at the first byte that is not ASCII.
struct ProfileScan::State {
  enum class Encoding { kUndecided, kUtf8Marked, kUtf16Le, kUtf16Be, kAnsi };

  Lookups lookups;
  Encoding encoding = Encoding::kUndecided;
  std::string head;  // the first bytes, until the mark (or its absence) is known
  Utf8Decoder utf8_marked{false};
  Utf8Decoder utf8_strict{true};
  Utf16Decoder utf16le{false}, utf16be{true};
  bool utf8_valid = true;
  Scanner primary;                   // UTF-8 (or the marked encoding)
  std::optional<Scanner> cp1252;     // ANSI files once a byte past ASCII came
  Text units, cp1252_units;

  explicit State(Lookups l) : lookups(std::move(l)), primary(&lookups) {}
  State(const State&) = delete;

  void Decide(bool last) {
    // A mark is at most three bytes: wait for them while the first ones could begin one.
    auto may_begin = [&](std::string_view mark) { return mark.starts_with(head); };
    if (!last && head.size() < 3 &&
        (may_begin("\xEF\xBB\xBF") || may_begin("\xFF\xFE") || may_begin("\xFE\xFF"))) {
      return;
    }
    std::string_view bytes = head;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
      encoding = Encoding::kUtf8Marked, bytes.remove_prefix(3);
    } else if (bytes.starts_with("\xFF\xFE")) {
      encoding = Encoding::kUtf16Le, bytes.remove_prefix(2);
    } else if (bytes.starts_with("\xFE\xFF")) {
      encoding = Encoding::kUtf16Be, bytes.remove_prefix(2);
    } else {
      encoding = Encoding::kAnsi;
    }
    const std::string rest(bytes);
    head.clear();
    Feed(rest, last);
  }

  void Feed(std::string_view bytes, bool last) {
    units.clear();
    switch (encoding) {
      case Encoding::kUndecided:
        head.append(bytes);
        Decide(last);
        return;
      case Encoding::kUtf8Marked:
        utf8_marked.Decode(bytes, last, units);
        break;
      case Encoding::kUtf16Le:
        utf16le.Decode(bytes, units);
        break;
      case Encoding::kUtf16Be:
        utf16be.Decode(bytes, units);
        break;
      case Encoding::kAnsi:
        FeedAnsi(bytes, last);
        return;
    }
    primary.Consume(units.data(), units.data() + units.size());
  }

  void FeedAnsi(std::string_view bytes, bool last) {
    if (!cp1252) {
      const auto past_ascii = std::find_if(bytes.begin(), bytes.end(),
                                           [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      const std::string_view ascii = bytes.substr(0, static_cast<std::size_t>(past_ascii - bytes.begin()));
      for (const char c : ascii) units.push_back(static_cast<unsigned char>(c));
      primary.Consume(units.data(), units.data() + units.size());
      units.clear();
      if (ascii.size() == bytes.size()) return;
      cp1252.emplace(primary);  // both have read the same units so far
      bytes.remove_prefix(ascii.size());
    }
    if (utf8_valid) {
      utf8_valid = utf8_strict.Decode(bytes, last, units);
      if (utf8_valid) primary.Consume(units.data(), units.data() + units.size());
    }
    cp1252_units.clear();
    DecodeCp1252(bytes, cp1252_units);
    cp1252->Consume(cp1252_units.data(), cp1252_units.data() + cp1252_units.size());
  }

  bool Settled() const {
    if (encoding == Encoding::kUndecided) return false;
    if (encoding != Encoding::kAnsi || !cp1252) return primary.Settled();
    if (!utf8_valid) return cp1252->Settled();
    // Still open which reading wins: settled only when both agree.
    return primary.Settled() && cp1252->Settled() && primary.answers() == cp1252->answers();
  }

  const Scanner& Winner() const {
    return encoding == Encoding::kAnsi && cp1252 && !utf8_valid ? *cp1252 : primary;
  }
};

ProfileScan::ProfileScan(std::string_view section, const std::vector<std::string>& keys,
                         std::size_t buffer_chars) {
  Lookups lookups{LookupName(section), {}, 0, buffer_chars};
  for (const std::string& key : keys) {
    lookups.keys.push_back(LookupName(key));
    lookups.longest_key = std::max(lookups.longest_key, lookups.keys.back().size());
  }
  state_ = std::make_unique<State>(std::move(lookups));
}

ProfileScan::~ProfileScan() = default;

void ProfileScan::Feed(std::string_view bytes) {
  if (!bytes.empty()) state_->Feed(bytes, false);
}

bool ProfileScan::Settled() const { return state_->Settled(); }

std::string CutToBuffer(std::string_view utf8, std::size_t buffer_chars) {
  // UTF-8 never has fewer bytes than UTF-16 units, so short text needs no cut.
  if (buffer_chars > 0 && utf8.size() < buffer_chars) return std::string(utf8);
  Text text;
  Utf8Decoder(false).Decode(utf8, true, text);
  return ToUtf8(text.substr(0, buffer_chars == 0 ? 0 : buffer_chars - 1));
}

std::vector<std::optional<std::string>> ProfileScan::Finish() {
  State& s = *state_;
  s.Feed({}, true);
  s.primary.EndLine();
  if (s.cp1252) s.cp1252->EndLine();
  std::vector<std::optional<std::string>> out;
  for (const auto& answer : s.Winner().answers()) {
    out.push_back(answer ? std::optional<std::string>(ToUtf8(*answer)) : std::nullopt);
  }
  return out;
}

}  // namespace platform::posix
