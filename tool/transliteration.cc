/*
 * Rewrites UTF-8 text so that characters code page 437 lacks become text it has.
 * TransliterateToCp437 copies ASCII, malformed bytes and characters of the code page as they are,
 * and asks one static Cp437Replacements for the others. That object keeps its answers and builds
 * the ICU transliterator at the first character that needs it. A character without a usable
 * replacement stays in the output unchanged. The shared object has no lock, so calls must not
 * overlap between threads.
 */
#include "tool/transliteration.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>
#include <unordered_map>

#include "console/cp437.h"

namespace vellix::tool {
namespace {

class Cp437Replacements {
 public:
  // The replacement of a character code page 437 lacks, empty for none.
  const std::string& Of(char32_t code_point) {
    const auto known = replacements_.find(code_point);
    if (known != replacements_.end()) return known->second;
    std::string replacement;
    if (Transliterator() != nullptr) {
      icu::UnicodeString text(static_cast<UChar32>(code_point));
      transliterator_->transliterate(text);
      text.toUTF8String(replacement);
      // One character outside the code page voids the whole replacement; the empty result is then
      // remembered like any other.
      for (std::size_t pos = 0; pos < replacement.size();) {
        if (!cp437::FromUnicode(cp437::DecodeUtf8(replacement, pos))) {
          replacement.clear();
          break;
        }
      }
    }
    return replacements_.emplace(code_point, std::move(replacement)).first->second;
  }

 private:
  icu::Transliterator* Transliterator() {
    if (!tried_) {
      // Set before the attempt, so a failure is remembered and not retried for the next character.
      tried_ = true;
      UErrorCode status = U_ZERO_ERROR;
      UParseError error;
      // Other scripts to Latin first, so that Latin-ASCII finds a letter;
      // the euro sign, which it keeps, as its code.
      transliterator_.reset(icu::Transliterator::createFromRules(
          "vellix-cp437",
          icu::UnicodeString::fromUTF8("::Any-Latin; ::Latin-ASCII; \\u20AC > EUR;"),
          UTRANS_FORWARD, error, status));
      if (U_FAILURE(status)) transliterator_.reset();
    }
    return transliterator_.get();
  }

  bool tried_ = false;
  std::unique_ptr<icu::Transliterator> transliterator_;
  std::unordered_map<char32_t, std::string> replacements_;
};

}  // namespace

bool TransliterateToCp437(std::string_view utf8, std::string& out) {
  static Cp437Replacements replacements;
  out.clear();
  bool changed = false;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    if ((static_cast<unsigned char>(utf8[pos]) & 0x80) == 0) {
      out.push_back(utf8[pos++]);
      continue;
    }
    const char32_t code_point = cp437::DecodeUtf8(utf8, pos);
    const std::string_view bytes = utf8.substr(start, pos - start);
    // A U+FFFD whose bytes are not its own encoding marks input that could not be decoded; a
    // U+FFFD written in the text goes on as a character.
    const bool malformed = code_point == U'\uFFFD' && bytes != "\uFFFD";
    if (malformed || cp437::FromUnicode(code_point)) {
      out.append(bytes);
      continue;
    }
    const std::string& replacement = replacements.Of(code_point);
    if (replacement.empty()) {
      out.append(bytes);
      continue;
    }
    // By the euro rule, a euro sign followed by 5 comes out as EUR5, and the function returns
    // true.
    out.append(replacement);
    changed = true;
  }
  return changed;
}

}  // namespace vellix::tool
