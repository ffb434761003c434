// The vCard reader on inputs whose faults the import's tables would not
// show: line ends across the reader's blocks, parameter quoting, values cut
// at the longest line kept.
#include "formats/vcard_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vellix::formats {
namespace {

// The properties of every vCard of `input`, one line each:
// "LINE GROUP.NAME;PARAM=v,v:value" with " (binary)" and " (cut N)".
std::string Read(const std::string& input) {
  // The reader gets a view of the caller's string, which has to outlive it; here the reader ends
  // with the call.
  VcardReader reader{std::string_view(input)};
  Vcard card;
  std::string out;
  // A VcardError from Next leaves here uncaught, so a faulty input gives no text, not even for
  // vCards read before the fault.
  while (reader.Next(card)) {
    for (const VcardProperty& p : card.properties) {
      out += std::to_string(p.line) + " " + (p.group.empty() ? "" : p.group + ".") + p.name;
      for (const VcardParameter& parameter : p.parameters) {
        out += ";" + parameter.name + "=";
        for (std::size_t i = 0; i < parameter.values.size(); ++i) {
          out += (i > 0 ? "," : "") + parameter.values[i];
        }
      }
      // A cut value shows as its size, so that an expected text need not spell out thousands of
      // characters.
      out += ":" + (p.cut ? std::to_string(p.value.size()) + " bytes" : p.value);
      if (p.binary) out += " (binary)";
      if (p.cut) out += " (cut)";
      out += "\n";
    }
    out += "--\n";
  }
  return out;
}

TEST(VcardReader, ReadsWhatPhonesAndAddressBooksWrite) {
  struct Case {
    const char* name;
    std::string input;
    std::string properties;
  };
  // A CR that ends the reader's first block, its LF beginning the next.
  const std::string split = "BEGIN:VCARD\r\nX:" + std::string(65536 - 16, 'a') + "\r\nY:b\r\n";
  // In the first case BEGIN:VCARD with its line end is 13 bytes, "X:" is 2 and the a's are 65520,
  // so the CR is byte 65536. The cut NOTE keeps 65531 bytes: "NOTE:" takes 5 of 65536, and the
  // folded m's are dropped. =80 becomes the euro sign's three UTF-8 bytes, while the unfinished =4
  // stays as written.
  const Case cases[] = {
      {"a CRLF across two blocks is one line end", split + "END:VCARD\r\n",
       "2 X:" + std::string(65520, 'a') + "\n3 Y:b\n--\n"},
      {"quoted parameter values: a colon, a list, RFC 6868's carets",
       "BEGIN:VCARD\nitem2.X;P=\"a:b\";TYPE=\"work,voice\",pref;Q=\"x^ny^^z^'\":v:w\nEND:VCARD\n",
       "2 item2.X;P=a:b;TYPE=work,voice,pref;Q=x\ny^z\":v:w\n--\n"},
      {"2.1's bare parameters, quoted-printable, Windows-1252",
       "BEGIN:VCARD\r\nTEL;CELL;QUOTED-PRINTABLE;CHARSET=WINDOWS-1252:=41=80=4\r\nEND:VCARD\r\n",
       "2 TEL;TYPE=CELL;ENCODING=QUOTED-PRINTABLE;CHARSET=WINDOWS-1252:A\xE2\x82\xAC=4\n--\n"},
      {"a value longer than a line is kept cut",
       "BEGIN:VCARD\r\nNOTE:" + std::string(70000, 'n') + "\r\n " + std::string(10, 'm') +
           "\r\nEND:VCARD\r\n",
       "2 NOTE:65531 bytes (cut)\n--\n"},
      {"binary values of 3.0 and of 4.0's data: URIs",
       "BEGIN:VCARD\nPHOTO;ENCODING=b:AAAA\n BBBB\nLOGO:data:image/png;base64,AAAA\nEND:VCARD\n",
       "2 PHOTO;ENCODING=b: (binary)\n4 LOGO:data:image/png;base64,AAAA\n--\n"},
      {"no vCards at all", "\r\n\r\n", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.input), c.properties) << c.name;
}

TEST(VcardReader, RefusesWhatIsNoVcardAtItsLine) {
  struct Case {
    std::string input;
    std::size_t line;
    std::string message;
  };
  const Case cases[] = {
      {"\r\nBEGIN:VCARD\r\nEND:VCARD\r\nFN:A\r\n", 4, "text outside a vCard: \"FN:A\""},
      {"BEGIN:VCARD\r\nBEGIN:VCARD\r\nEND:VCARD\r\n", 1, "the vCard begun here has no END:VCARD"},
      {"BEGIN:VCARD\r\nFN\r\n :A\r\nNOTE\r\nEND:VCARD\r\n", 4,
       "a property line without \":\": \"NOTE\""},
  };
  for (const Case& c : cases) {
    try {
      Read(c.input);
      // Reached only when Read returns without throwing.
      ADD_FAILURE() << c.message;
    } catch (const VcardError& error) {
      EXPECT_EQ(error.line(), c.line) << c.message;
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(VcardText, EscapesAndPartsAreRead) {
  // An escape that is not known, like \x, keeps its backslash, and so does a lone one at the end.
  EXPECT_EQ(UnescapedText("a\\nb\\Nc\\\\d\\,e\\;f\\:g\\xh\\"), "a\nb\nc\\d,e;f:g\\xh\\");
  // An escaped semicolon does not split, but the one after Tom does, because the backslash before
  // it is itself escaped. The empty part between two semicolons is kept.
  EXPECT_EQ(Components("Lee\\;Ann;Tom\\\\;;x\\"),
            (std::vector<std::string>{"Lee;Ann", "Tom\\", "", "x\\"}));
}

}  // namespace
}  // namespace vellix::formats
