#include "platform/posix/profile_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace platform::posix {

namespace {

// The Windows reader works in UTF-16 units, so this one does too: cuts and lengths agree.
using Text = std::u16string;

constexpr char16_t kReplacement = 0xFFFD;

// ^Z counts as a blank: DOS editors left it at the end of files.
bool IsBlank(char16_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x1A || c == 0x20; }
bool IsLineEnd(char16_t c) { return c == u'\r' || c == u'\n'; }
// Letter case is ignored for ASCII letters only, as Wine's reader does.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

void AppendCodePoint(Text& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

// ---------------------------------------------------------------------------------------------
// Decoding, a chunk at a time.

enum class Step { kOk, kBad, kNeedMore };

struct Utf8Step {
  Step step;
  char32_t cp;
  std::size_t length;  // bytes taken; for a bad sequence, its longest valid-looking start
};

Utf8Step DecodeUtf8At(std::string_view bytes, std::size_t i) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  if (lead < 0x80) return {Step::kOk, lead, 1};
  std::size_t trail;
  char32_t cp;
  unsigned char low = 0x80, high = 0xBF;  // the first trail byte's range excludes overlongs,
  if (lead >= 0xC2 && lead <= 0xDF) {     // surrogates and code points past U+10FFFF
    trail = 1, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Step::kBad, 0, 1};
  }
  for (std::size_t n = 1; n <= trail; ++n) {
    if (i + n >= bytes.size()) return {Step::kNeedMore, 0, n};
    const auto byte = static_cast<unsigned char>(bytes[i + n]);
    if (byte < low || byte > high) return {Step::kBad, 0, n};
    low = 0x80, high = 0xBF;
    cp = (cp << 6) | (byte & 0x3F);
  }
  return {Step::kOk, cp, trail + 1};
}

// UTF-8 into out; strict stops at the first bad sequence (returning false), else each reads
// as U+FFFD. A sequence cut by the chunk's end waits in carry unless this is the last chunk.
class Utf8Decoder {
 public:
  explicit Utf8Decoder(bool strict) : strict_(strict) {}

  bool Decode(std::string_view chunk, bool last, Text& out) {
    if (!carry_.empty()) {
      carry_.append(chunk);
      const std::string joined = std::move(carry_);
      carry_.clear();
      return DecodeAll(joined, last, out);
    }
    return DecodeAll(chunk, last, out);
  }

 private:
  bool DecodeAll(std::string_view bytes, bool last, Text& out) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      // Most files are ASCII: copy runs of it.
      while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) {
        out.push_back(static_cast<unsigned char>(bytes[i++]));
      }
      if (i == bytes.size()) break;
      Utf8Step s = DecodeUtf8At(bytes, i);
      if (s.step == Step::kNeedMore) {
        if (!last) {
          carry_.assign(bytes.substr(i));
          return true;
        }
        s.step = Step::kBad;
      }
      if (s.step == Step::kBad) {
        if (strict_) return false;
        out.push_back(kReplacement);
      } else {
        AppendCodePoint(out, s.cp);
      }
      i += s.length;
    }
    return true;
  }

  bool strict_;
  std::string carry_;
};

// 0x80-0x9F of Windows-1252; the rest of the code page is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void DecodeCp1252(std::string_view bytes, Text& out) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out.push_back(byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte);
  }
}

// UTF-16 into out; an odd byte waits for its partner, and a last odd byte is dropped.
class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool big_endian) : big_endian_(big_endian) {}
  void Decode(std::string_view bytes, Text& out) {
    for (const char c : bytes) {
      const auto byte = static_cast<unsigned char>(c);
      if (!have_half_) {
        half_ = byte;
        have_half_ = true;
        continue;
      }
      out.push_back(static_cast<char16_t>(big_endian_ ? half_ << 8 | byte : byte << 8 | half_));
      have_half_ = false;
    }
  }

 private:
  bool big_endian_;
  bool have_half_ = false;
  unsigned char half_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The lines: what the Windows reader does with each, decided a unit at a time.

// Whether a stream of units, trimmed of blanks and cut at its first NUL, names `name` (itself
// trimmed, without NUL), ignoring ASCII letter case: the name of a section between "[" and a
// "]", or of a key before its "=". Matches() is the answer if the stream ended here.
class NameMatcher {
 public:
  void Reset(const Text* name) { *this = NameMatcher{}, name_ = name; }

  void Feed(char16_t u) {
    if (fixed_) return;
    if (lead_) {
      if (IsBlank(u)) return;
      lead_ = false;
    }
    if (u == 0) {  // the name ends here, whatever follows
      fixed_ = true;
      fixed_value_ = ok_ && count_ == name_->size();
      return;
    }
    if (count_ < name_->size()) {
      ok_ = ok_ && FoldAscii(u) == FoldAscii((*name_)[count_]);
    } else if (!IsBlank(u)) {
      extra_ = true;  // trailing blanks would be trimmed; anything else makes it longer
    }
    ++count_;
  }

  bool Matches() const {
    if (fixed_) return fixed_value_;
    if (lead_) return name_->empty();
    return ok_ && count_ >= name_->size() && !extra_;
  }
  // No later unit can change Matches().
  bool Final() const { return fixed_ || (!lead_ && (!ok_ || extra_)); }

 private:
  const Text* name_ = nullptr;
  bool lead_ = true;
  bool fixed_ = false, fixed_value_ = false;
  bool ok_ = true, extra_ = false;
  std::uint64_t count_ = 0;
};

// The value after a key's "=": leading blanks skipped, cut at a NUL, trailing blanks of the
// line trimmed; the first `keep` units are kept, with its length and its first and last unit.
class ValueCollector {
 public:
  void Reset(std::size_t keep) {
    leading_ = true, ended_ = false, length_ = 0, first_ = last_ = 0;
    kept_.clear();
    pending_.clear();
    pending_count_ = 0;
    keep_ = keep;
  }

  void Feed(char16_t u) {
    if (ended_) return;
    if (leading_) {
      if (IsBlank(u)) return;
      leading_ = false;
    }
    if (u == 0) {  // before a NUL, blanks are inside the value
      Commit();
      ended_ = true;
      return;
    }
    if (IsBlank(u)) {
      if (length_ + pending_count_ < keep_) pending_.push_back(u);
      ++pending_count_;
      last_pending_ = u;
      return;
    }
    Commit();
    if (length_ == 0) first_ = u;
    if (kept_.size() < keep_) kept_.push_back(u);
    last_ = u;
    ++length_;
  }

  bool Ended() const { return ended_; }

  // Once the line has ended: one pair of matching quotes removed, then cut to the buffer.
  Text Answer(std::size_t buffer_chars) const {
    const std::size_t cut = buffer_chars == 0 ? 0 : buffer_chars - 1;
    const bool quoted = length_ >= 2 && (first_ == u'"' || first_ == u'\'') && last_ == first_;
    const std::uint64_t inner = quoted ? length_ - 2 : length_;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(inner, cut));
    if (take == 0) return {};  // nothing kept when there is no room
    return kept_.substr(quoted ? 1 : 0, take);
  }

 private:
  void Commit() {
    if (pending_count_ == 0) return;
    if (length_ == 0) first_ = pending_.empty() ? last_pending_ : pending_.front();
    kept_.append(pending_);
    last_ = last_pending_;
    length_ += pending_count_;
    pending_.clear();
    pending_count_ = 0;
  }

  bool leading_ = true, ended_ = false;
  Text kept_, pending_;
  std::uint64_t length_ = 0, pending_count_ = 0;
  char16_t first_ = 0, last_ = 0, last_pending_ = 0;
  std::size_t keep_ = 0;
};

struct Lookups {
  Text section;
  std::vector<Text> keys;
  std::size_t buffer_chars;
};

// One reading of the file's units: the first section of that name, the first line of each key.
class Scanner {
 public:
  explicit Scanner(const Lookups* lookups)
      : lookups_(lookups),
        answers_(lookups->keys.size()),
        resolved_(lookups->keys.size(), false),
        unresolved_(lookups->keys.size()),
        key_matchers_(lookups->keys.size()) {
    StartLine();
  }

  bool Settled() const { return section_done_ || unresolved_ == 0; }
  const std::vector<std::optional<Text>>& answers() const { return answers_; }

  void Consume(const char16_t* p, const char16_t* end) {
    while (p < end && !Settled()) {
      const char16_t u = *p;
      if (IsLineEnd(u)) {
        EndLine();
        ++p;
        continue;
      }
      if (dead_) {  // nothing more in this line can matter: on to its end
        p = std::find_if(p, end, IsLineEnd);
        continue;
      }
      FeedLine(u);
      ++p;
    }
  }

  void EndLine() {
    if (started_ && !Settled()) {
      if (c0_ == u'[' && close_seen_) {
        if (in_section_) {
          section_done_ = true;  // only the first section of that name counts
        } else {
          in_section_ = close_match_;
        }
      } else if (in_section_ && c0_ != u';') {
        for (std::size_t k = 0; k < key_matchers_.size(); ++k) {
          if (resolved_[k]) continue;
          const bool named = eq_seen_ ? key_matched_at_eq_[k] : key_matchers_[k].Matches();
          if (!named) continue;
          resolved_[k] = true;
          --unresolved_;
          if (eq_seen_) answers_[k] = value_.Answer(lookups_->buffer_chars);  // else: no value
        }
      }
    }
    StartLine();
  }

 private:
  void StartLine() {
    started_ = false, dead_ = false, c0_ = 0;
    close_seen_ = false, close_match_ = false, eq_seen_ = false, collecting_ = false;
    section_matcher_.Reset(&lookups_->section);
    for (std::size_t k = 0; k < key_matchers_.size(); ++k) key_matchers_[k].Reset(&lookups_->keys[k]);
  }

  void FeedLine(char16_t u) {
    if (!started_) {
      if (IsBlank(u)) return;
      started_ = true;
      c0_ = u;  // a "[" opens a section name after it, and is a key name's first unit
    } else if (c0_ == u'[') {
      if (u == u']') {
        close_seen_ = true;
        close_match_ = section_matcher_.Matches();
      }
      section_matcher_.Feed(u);
    }
    if (!KeysIrrelevant()) {
      if (eq_seen_) {
        if (collecting_) value_.Feed(u);
      } else if (u == u'=') {
        eq_seen_ = true;
        key_matched_at_eq_.assign(key_matchers_.size(), false);
        for (std::size_t k = 0; k < key_matchers_.size(); ++k) {
          key_matched_at_eq_[k] = !resolved_[k] && key_matchers_[k].Matches();
          collecting_ = collecting_ || key_matched_at_eq_[k];
        }
        if (collecting_) value_.Reset(lookups_->buffer_chars);
      } else {
        for (NameMatcher& m : key_matchers_) m.Feed(u);
      }
    }
    dead_ = HeaderSettled() && KeysSettled();
  }

  // A line's keys matter only inside the section, and never on a comment line.
  bool KeysIrrelevant() const { return !in_section_ || c0_ == u';'; }

  bool HeaderSettled() const {
    if (c0_ != u'[') return true;
    return close_seen_ && section_matcher_.Final() && section_matcher_.Matches() == close_match_;
  }

  bool KeysSettled() const {
    if (KeysIrrelevant()) return true;
    if (eq_seen_) return !collecting_ || value_.Ended();
    for (std::size_t k = 0; k < key_matchers_.size(); ++k) {
      if (!resolved_[k] && !(key_matchers_[k].Final() && !key_matchers_[k].Matches())) return false;
    }
    return true;
  }

  const Lookups* lookups_;
  std::vector<std::optional<Text>> answers_;
  std::vector<bool> resolved_;
  std::size_t unresolved_;
  bool in_section_ = false;  // lines before the first header belong to no section on Windows
  bool section_done_ = false;

  // The line under way.
  bool started_ = false, dead_ = false;
  char16_t c0_ = 0;
  NameMatcher section_matcher_;
  bool close_seen_ = false, close_match_ = false;  // a "]" seen; the name up to the last one
  std::vector<NameMatcher> key_matchers_;
  bool eq_seen_ = false, collecting_ = false;
  std::vector<bool> key_matched_at_eq_;
  ValueCollector value_;
};

std::string ToUtf8(const Text& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;  // half a pair, as the Windows build's UTF-16 to UTF-8 step gives it
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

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
  Lookups lookups{LookupName(section), {}, buffer_chars};
  for (const std::string& key : keys) lookups.keys.push_back(LookupName(key));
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
