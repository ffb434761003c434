/*
 * Checks the bytes that fields and forms take in a stream, in both directions: a stored object
 * must give the expected bytes, and those bytes must load as an equal object. Small helpers build
 * the expected bytes by hand, StreamFile passes them through a real file, and Describe turns
 * fields into text for comparison. One table of fields serves the store, load and whole-form
 * tests. The other tests mostly feed hand-made input, such as cut items, unknown TypeIds and
 * impossible sizes, and check what the field holds and where the stream is left.
 */
#include "forms/field_persistence.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "console/console.h"
#include "console/headless_device.h"
#include "files/file_services.h"
#include "forms/form.h"
#include "forms/form_stream.h"
#include "forms/numeric_fields.h"
#include "forms/slider_field.h"
#include "forms/slider_form_stream.h"
#include "forms/string_field.h"
#include "tests/support/headless_screen.h"

namespace vellix {
namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first. The parameter is an int so that negative numbers and ids above 32767 both fit:
// -100 gives 9C FF, and 0x8000 gives 00 80.
Bytes I16(int v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
Bytes I32(int32_t v) {
  // The shifts work on the unsigned value, so a negative number gives its two's complement bytes;
  // 100000 is 0x186A0 and gives A0 86 01 00.
  const auto u = static_cast<uint32_t>(v);
  return {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
          static_cast<uint8_t>(u >> 24)};
}
// A length byte, then the characters with no terminator. The text may have at most 255 characters,
// as a longer one would wrap the length byte.
Bytes Text(std::string_view text) {
  Bytes bytes(text.size() + 1);
  bytes[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + 1);
  return bytes;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A card-file stream over a file of the test's own, written or read whole.
class StreamFile {
 public:
  // The process id keeps test processes running side by side apart, and the counter does the same
  // for several StreamFiles in one process.
  StreamFile()
      : Path(testing::TempDir() + "field_persistence_" + std::to_string(getpid()) + "_" +
             std::to_string(++Made)) {}
  ~StreamFile() { std::remove(Path.c_str()); }

  // Creates the file, lets `write` fill it through a stream of the given kind, and returns all its
  // bytes. The stream must end with Status 0, so a test that calls this also checks that its
  // writing raised no error.
  template <class Kind = SliderFormStream>
  Bytes Written(const std::function<void(Stream&)>& write) {
    {
      Kind stream(Path, file_services::kCreate, 1024);
      write(stream);
      stream.Flush();
      EXPECT_EQ(stream.Status, 0);
    }
    std::ifstream in(Path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Puts the bytes in the file, then opens it with a stream of the given kind for `read`. It
  // returns void because ASSERT_EQ needs that; when the open fails, `read` is not called, but the
  // calling test goes on.
  template <class Kind = SliderFormStream>
  void Read(const Bytes& bytes, const std::function<void(Stream&)>& read) {
    {
      std::ofstream out(Path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    Kind stream(Path, file_services::kOpenReadWrite, 1024);
    ASSERT_EQ(stream.Status, 0);
    read(stream);
  }

 private:
  static inline int Made = 0;
  std::string Path;
};

// Every persistent member of a field, with its kind, as one text.
std::string Describe(const Field& f) {
  // The type name is whatever the compiler gives, which does no harm because it is only compared
  // with another from the same program. It tells apart kinds whose members are the same.
  std::string text = std::string(typeid(f).name()) + " x" + std::to_string(f.X) + " y" +
                     std::to_string(f.Y) + " size" + std::to_string(f.Size) + " '" +
                     std::string(f.TitleText()) + "'";
  // These are separate ifs and not a chain, so a field that passes several casts adds the members
  // of each.
  if (const auto* t = dynamic_cast<const TextField*>(&f))
    text.append(" len").append(std::to_string(t->Len));
  if (const auto* i = dynamic_cast<const IntegerField*>(&f)) {
    text.append(" ").append(std::to_string(i->Min)).append("..").append(std::to_string(i->Max));
  }
  if (const auto* r = dynamic_cast<const RealField*>(&f))
    text.append(" dec").append(std::to_string(r->Decimals));
  if (const auto* s = dynamic_cast<const SliderField*>(&f)) {
    text.append(" ").append(std::to_string(s->Min)).append("..").append(std::to_string(s->Max));
    text.append("/").append(std::to_string(s->Delta));
  }
  return text;
}

std::vector<std::string> Describe(const Form& form) {
  std::vector<std::string> fields;
  for (ListNode* n = form.Fields.First(); n != nullptr; n = form.Fields.Next(n)) {
    // The cast is unchecked and relies on the form's list holding nothing but fields.
    fields.push_back(Describe(static_cast<const Field&>(*n)));
  }
  return fields;
}

struct FieldCase {
  const char* name;
  // Gives a new field at each call; whoever calls it has to take ownership.
  std::function<Field*()> make;
  Bytes item;  // TypeId and record
};

// Each item is the TypeId, X, Y, Size, the title and then the kind's own members. Size is that of
// the value: the string of length 10 has 11, one more for its length byte. The limits of the
// integer kinds take four bytes each, those of the slider two. The lone {0} is the length byte of
// an empty title.
std::vector<FieldCase> FieldCases() {
  return {
      {"string field Name:", [] { return new StringField(2, 3, "Name:", 10); },
       Cat({I16(1), I16(2), I16(3), I16(11), Text("Name:"), I16(10)})},
      {"empty title", [] { return new StringField(1, 1, "", 1); },
       Cat({I16(1), I16(1), I16(1), I16(2), {0}, I16(1)})},
      {"integer field", [] { return new IntegerField(4, 5, "N", 6, -100, 100000); },
       Cat({I16(2), I16(4), I16(5), I16(4), Text("N"), I16(6), I32(-100), I32(100000)})},
      {"padded integer field", [] { return new PaddedIntegerField(-1, 7, "P:", 5, 0, 99999); },
       Cat({I16(3), I16(-1), I16(7), I16(4), Text("P:"), I16(5), I32(0), I32(99999)})},
      {"real field", [] { return new RealField(1, 2, "R", 12, -1); },
       Cat({I16(4), I16(1), I16(2), I16(6), Text("R"), I16(12), I16(-1)})},
      {"slider field", [] { return new SliderField(3, 4, "S", -5, 20, 5); },
       Cat({I16(5), I16(3), I16(4), I16(2), Text("S"), I16(-5), I16(20), I16(5)})},
  };
}

TEST(FieldPersistenceTest, EachKindIsWrittenAsItsTypeIdAndRecord) {
  for (const FieldCase& c : FieldCases()) {
    StreamFile file;
    std::unique_ptr<Field> field(c.make());
    // Put writes the TypeId ahead of the record; the unique_ptr still owns the field afterwards.
    EXPECT_EQ(file.Written([&](Stream& s) { s.Put(field.get()); }), c.item) << c.name;
  }
}

TEST(FieldPersistenceTest, EachKindLoadsBackWithAllItsMembers) {
  for (const FieldCase& c : FieldCases()) {
    StreamFile file;
    std::unique_ptr<Field> original(c.make());
    file.Read(c.item, [&](Stream& s) {
      std::unique_ptr<ListNode> loaded(s.Get());
      ASSERT_NE(loaded, nullptr) << c.name;
      const auto& field = static_cast<const Field&>(*loaded);
      EXPECT_EQ(Describe(field), Describe(*original)) << c.name;
      EXPECT_EQ(field.ValueSize(), original->ValueSize()) << c.name;
      // The position shows that the load took exactly the item's bytes; one too many or too few
      // would put the next item of a list out of step.
      EXPECT_EQ(s.GetPos(), static_cast<int32_t>(c.item.size())) << c.name;
      EXPECT_EQ(s.Status, 0) << c.name;
    });
  }
}

// A file holds only the TypeId, so the order of registration decides which kind is loaded.
// SliderFormStream has to keep the four ids of FormStream and add the slider as 5.
TEST(FieldPersistenceTest, StreamKindsRegisterTheFieldKindsInTypeIdOrder) {
  const std::type_info* kinds[] = {&typeid(StringField), &typeid(IntegerField),
                                   &typeid(PaddedIntegerField), &typeid(RealField),
                                   &typeid(SliderField)};
  StreamFile file;
  file.Written<FormStream>([&](Stream& s) {
    // The count is asserted first because the loop dereferences what TypeRef gives for each id.
    ASSERT_EQ(s.TypeCount(), 4);
    for (uint16_t id = 1; id <= 4; ++id) EXPECT_EQ(*s.TypeRef(id), *kinds[id - 1]) << id;
  });
  file.Written<SliderFormStream>([&](Stream& s) {
    ASSERT_EQ(s.TypeCount(), 5);
    for (uint16_t id = 1; id <= 5; ++id) EXPECT_EQ(*s.TypeRef(id), *kinds[id - 1]) << id;
  });
}

// A node of another type is refused quietly: nothing is written, nothing is loaded, and the Status
// that Written checks stays 0.
TEST(FieldPersistenceTest, TheGenericPairRefusesWhatIsNoFieldKind) {
  struct NotAField : ListNode {};
  StreamFile file;
  const Bytes written = file.Written([](Stream& s) {
    StoreField(NotAField{}, s);
    EXPECT_EQ(LoadField(s, &typeid(NotAField)), nullptr);
    EXPECT_EQ(LoadField(s, nullptr), nullptr);
  });
  EXPECT_TRUE(written.empty());
}

TEST(FieldPersistenceTest, ATitleFromAFileKeepsAll255Characters) {
  // 255 is the most that the title's length byte can count.
  const std::string title(255, 'T');
  const Bytes item = Cat({I16(1), I16(1), I16(2), I16(5), Text(title), I16(4)});
  StreamFile file;
  std::unique_ptr<ListNode> loaded;
  file.Read(item, [&](Stream& s) { loaded.reset(s.Get()); });
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(static_cast<Field&>(*loaded).TitleText(), title);
  // The field has outlived the stream it came from, and stores again as the same bytes.
  EXPECT_EQ(file.Written([&](Stream& s) { s.Put(loaded.get()); }), item);
}

// A field item cut short: the members read before the cut are the file's,
// every later one is zero, and the list ends there.
TEST(FieldPersistenceTest, ACutFieldGetsZerosNeverGarbage) {
  const Bytes item = Cat({I16(1), I16(2), I16(3), I16(11), Text("Name:"), I16(10)});
  // The cuts start at 2, so that the TypeId is always whole and a field is made.
  for (std::size_t cut = 2; cut < item.size(); ++cut) {
    StreamFile file;
    file.Read(Bytes(item.begin(), item.begin() + static_cast<std::ptrdiff_t>(cut)), [&](Stream& s) {
      std::unique_ptr<ListNode> loaded(s.Get());
      ASSERT_NE(loaded, nullptr) << "cut " << cut;
      const auto& field = static_cast<const StringField&>(*loaded);
      // X, Y and Size end at byte 8, the title's length byte at 9, its five characters at 14 and
      // Len at 16. A cut at 5 leaves X at 0 although its bytes are there, so the three count as
      // one read. A cut at 11 gives a title of five NULs: the length is known, but the partial
      // characters are not kept.
      const bool place = cut >= 8, length = cut >= 9, title = cut >= 14;
      EXPECT_EQ(field.X, place ? 2 : 0) << "cut " << cut;
      EXPECT_EQ(field.Size, place ? 11 : 0) << "cut " << cut;
      EXPECT_EQ(field.TitleText(), title ? "Name:" : std::string(length ? 5 : 0, '\0'))
          << "cut " << cut;
      // Zero even for the cut at 15, where the first byte of Len is present.
      EXPECT_EQ(field.Len, 0) << "cut " << cut;
      EXPECT_NE(s.Status, 0) << "cut " << cut;
      EXPECT_EQ(s.Get(), nullptr) << "cut " << cut;
    });
  }
}

TEST(FormPersistenceTest, AFormWithoutFieldsIsItsRecordAndTheEndMark) {
  // The corners, then Size 0, then the TypeId 0 that ends the field list.
  const Bytes bytes = Cat({I16(2), I16(3), I16(70), I16(20), I16(0), I16(0)});
  StreamFile file;
  const Form form(2, 3, 70, 20);
  EXPECT_EQ(file.Written([&](Stream& s) { form.Store(s); }), bytes);
  file.Read(bytes, [](Stream& s) {
    const Form loaded(s);
    EXPECT_EQ(loaded.X1, 2);
    EXPECT_EQ(loaded.Y1, 3);
    EXPECT_EQ(loaded.X2, 70);
    EXPECT_EQ(loaded.Y2, 20);
    EXPECT_EQ(loaded.Size, 0);
    EXPECT_TRUE(loaded.Fields.IsEmpty());
    EXPECT_EQ(s.Status, 0);
  });
}

TEST(FormPersistenceTest, AFormOfAllFiveKindsComesBackWhole) {
  Form form(2, 2, 79, 24);
  for (const FieldCase& c : FieldCases()) form.Add(c.make());
  StreamFile file;
  const Bytes bytes = file.Written([&](Stream& s) { form.Store(s); });
  file.Read(bytes, [&](Stream& s) {
    const Form loaded(s);
    EXPECT_EQ(loaded.X1, 2);
    EXPECT_EQ(loaded.Y1, 2);
    EXPECT_EQ(loaded.X2, 79);
    EXPECT_EQ(loaded.Y2, 24);
    EXPECT_EQ(loaded.Size, form.Size);
    EXPECT_EQ(Describe(loaded), Describe(form));
    EXPECT_EQ(s.Status, 0);
    // The end mark has been read as well, so nothing of the form is left in the stream.
    EXPECT_EQ(s.GetPos(), static_cast<int32_t>(bytes.size()));
    // This must stay last: it writes anew the file that s still has open, so s cannot be read
    // after it.
    EXPECT_EQ(file.Written([&](Stream& out) { loaded.Store(out); }), bytes);
  });
}

// The form says 99 while its only field has Size 11, and the 99 stays.
TEST(FormPersistenceTest, SizeIsTakenAsReadNotRecomputed) {
  const Bytes bytes = Cat({I16(1), I16(1), I16(80), I16(25), I16(99), I16(1), I16(1), I16(1),
                           I16(11), Text("A"), I16(10), I16(0)});
  StreamFile file;
  file.Read(bytes, [](Stream& s) {
    const Form loaded(s);
    EXPECT_EQ(loaded.Size, 99);
    EXPECT_EQ(Describe(loaded).size(), 1u);
  });
}

// A TypeId that the stream does not know reads as the end mark, with no
// error; the bytes after it are left for whoever reads next.
TEST(FormPersistenceTest, AnUnknownTypeIdEndsTheFieldList) {
  // A slider's record without its TypeId, which each case supplies.
  const Bytes slider = Cat({I16(1), I16(1), I16(2), Text("S"), I16(0), I16(10), I16(1)});
  struct Case {
    const char* name;
    bool slider_stream;
    int type_id;
  } cases[] = {
      {"6 on the card-file stream", true, 6},
      {"0x8000", true, 0x8000},
      {"0xFFFF", true, 0xFFFF},
      {"the slider on a FormStream", false, 5},
  };
  for (const Case& c : cases) {
    const Bytes bytes = Cat({I16(1), I16(1), I16(80), I16(25), I16(13), I16(1), I16(1), I16(1),
                             I16(11), Text("A"), I16(10), I16(c.type_id), slider});
    StreamFile file;
    const auto check = [&](Stream& s) {
      const Form loaded(s);
      EXPECT_EQ(Describe(loaded).size(), 1u) << c.name;
      EXPECT_EQ(s.Status, 0) << c.name;
      EXPECT_EQ(s.ReadInt16(), 1) << c.name;  // the slider's X
    };
    // The kind of stream is a template argument, so the flag has to choose between two calls.
    if (c.slider_stream) {
      file.Read(bytes, check);
    } else {
      file.Read<FormStream>(bytes, check);
    }
  }
}

// Sizes that only a damaged file holds: no value buffer below 1 byte, a
// short one otherwise; every kind still clears, draws and edits inside it.
TEST(FormPersistenceTest, FieldsWithDamagedSizesStayInsideTheirValues) {
  // What follows the title in each kind's record, at index TypeId - 1. These members are sound, so
  // only Size is damaged.
  const Bytes own[] = {I16(10), Cat({I16(6), I32(0), I32(9)}), Cat({I16(6), I32(0), I32(9)}),
                       Cat({I16(8), I16(2)}), Cat({I16(0), I16(10), I16(1)})};
  for (int type_id = 1; type_id <= 5; ++type_id) {
    // The first three sizes must give no value buffer at all; 1 gives a buffer shorter than any of
    // the five kinds needs, the slider's 2 bytes being the least.
    for (int size : {0, -5, INT16_MIN, 1}) {
      const std::string name =
          "TypeId " + std::to_string(type_id) + " Size " + std::to_string(size);
      const Bytes item =
          Cat({I16(type_id), I16(2), I16(2), I16(size), Text("F"), own[type_id - 1]});
      StreamFile file;
      file.Read(item, [&](Stream& s) {
        std::unique_ptr<ListNode> loaded(s.Get());
        ASSERT_NE(loaded, nullptr) << name;
        auto& field = static_cast<Field&>(*loaded);
        // The damaged Size is kept as read; only ValueSize treats a negative one as 0.
        EXPECT_EQ(field.Size, size) << name;
        EXPECT_EQ(field.ValueSize(), size > 0 ? static_cast<std::size_t>(size) : 0u) << name;
        if (size <= 0) {
          EXPECT_EQ(field.ValueBytes(), nullptr) << name;
        }
        // The screen has to exist before the field draws or edits.
        test_support::HeadlessScreen screen;
        HeadlessDevice& device = screen.device;
        field.Clear();
        field.Show();
        // The keys are queued before Edit, which takes them from the device; the closing CR is
        // what makes it return KeyEnter.
        device.PushKeys("\x04\x06\r");
        EXPECT_EQ(field.Edit(), KeyEnter) << name;
      });
    }
  }
}

}  // namespace
}  // namespace vellix
