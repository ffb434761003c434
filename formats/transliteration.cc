#include "formats/transliteration.h"

#include <dlfcn.h>
#include <unicode/utrans.h>
#include <unicode/uvernum.h>

#include <array>
#include <unordered_map>

#include "codepage/cp437.h"
#include "formats/format_error.h"

namespace vellix::formats {
namespace {

// ICU is loaded when a value first needs it, not linked: its libraries
// take longer to load than most commands take to run.
class Icu {
 public:
  Icu() {
    const std::string major = std::to_string(U_ICU_VERSION_MAJOR_NUM);
    library_ = ::dlopen(("libicui18n.so." + major).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) return;
    const auto find = [&](const char* name) {
      return ::dlsym(library_, (name + ("_" + major)).c_str());
    };
    open_ = reinterpret_cast<decltype(&utrans_openU)>(find("utrans_openU"));
    trans_ = reinterpret_cast<decltype(&utrans_transUChars)>(find("utrans_transUChars"));
    if (open_ == nullptr || trans_ == nullptr) return;
    // Other scripts to Latin first, so that Latin-ASCII finds a letter;
    // the euro sign, which it keeps, as its code.
    static constexpr char16_t kRules[] = u"::Any-Latin; ::Latin-ASCII; \\u20AC > EUR;";
    static constexpr char16_t kName[] = u"vellix-cp437";
    UParseError where{};
    UErrorCode status = U_ZERO_ERROR;
    transliterator_ = open_(reinterpret_cast<const UChar*>(kName), -1, UTRANS_FORWARD,
                            reinterpret_cast<const UChar*>(kRules), -1, &where, &status);
    if (U_FAILURE(status)) transliterator_ = nullptr;
  }
  Icu(const Icu&) = delete;
  Icu& operator=(const Icu&) = delete;

  // The character's transliteration in UTF-8, empty when there is none.
  std::string Transliterated(char32_t code_point) {
    std::string out;
    if (transliterator_ == nullptr) return out;
    std::array<UChar, 64> text{};
    int32_t length = 0;
    if (code_point >= 0x10000) {
      text[length++] = static_cast<UChar>(0xD800 + ((code_point - 0x10000) >> 10));
      text[length++] = static_cast<UChar>(0xDC00 + ((code_point - 0x10000) & 0x3FF));
    } else {
      text[length++] = static_cast<UChar>(code_point);
    }
    int32_t limit = length;
    UErrorCode status = U_ZERO_ERROR;
    trans_(transliterator_, text.data(), &length, static_cast<int32_t>(text.size()), 0, &limit,
           &status);
    if (U_FAILURE(status)) return out;
    for (int32_t i = 0; i < length; ++i) {
      char32_t unit = text[static_cast<std::size_t>(i)];
      if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < length) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (text[static_cast<std::size_t>(++i)] - 0xDC00);
      }
      cp437::AppendUtf8(out, unit);
    }
    return out;
  }

  bool Ready() const { return transliterator_ != nullptr; }

 private:
  void* library_ = nullptr;
  decltype(&utrans_openU) open_ = nullptr;
  decltype(&utrans_transUChars) trans_ = nullptr;
  UTransliterator* transliterator_ = nullptr;
};

class Cp437Replacements {
 public:
  // The replacement of a character code page 437 lacks, empty for none.
  const std::string& Of(char32_t code_point) {
    const auto known = replacements_.find(code_point);
    if (known != replacements_.end()) return known->second;
    std::string replacement = icu_.Transliterated(code_point);
    for (std::size_t pos = 0; pos < replacement.size();) {
      if (!cp437::FromUnicode(cp437::DecodeUtf8(replacement, pos))) {
        replacement.clear();
        break;
      }
    }
    return replacements_.emplace(code_point, std::move(replacement)).first->second;
  }
  bool Ready() const { return icu_.Ready(); }

 private:
  Icu icu_;
  std::unordered_map<char32_t, std::string> replacements_;
};

// The format characters that show nothing and write no letter: a byte
// order mark inside a text (files put together), a soft hyphen, zero-width
// spaces and joiners, the word joiner.
bool WritesNothing(char32_t code_point) {
  return code_point == 0xFEFF || code_point == 0xAD ||
         (code_point >= 0x200B && code_point <= 0x200F) ||
         (code_point >= 0x2060 && code_point <= 0x2064);
}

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
    const bool malformed = code_point == U'\uFFFD' && bytes != "\uFFFD";
    if (malformed || cp437::FromUnicode(code_point)) {
      out.append(bytes);
      continue;
    }
    if (WritesNothing(code_point)) {
      changed = true;
      continue;
    }
    if (!replacements.Ready()) {
      throw FormatError("--transliterate needs ICU's library libicui18n.so." +
                        std::to_string(U_ICU_VERSION_MAJOR_NUM) + ", which cannot be loaded");
    }
    const std::string& replacement = replacements.Of(code_point);
    if (replacement.empty()) {
      out.append(bytes);
      continue;
    }
    out.append(replacement);
    changed = true;
  }
  return changed;
}

}  // namespace vellix::formats
