// The abstract base of every stream kind: an error state that lets a group of
// transfers run without a test after each one, and a per-stream registry of
// the object kinds that Put writes and Get builds again.
//
// Objects travel as a 16-bit little-endian TypeId followed by the bytes that
// the kind's StoreProc writes. TypeId 0 is "no object" and also ends a list;
// TypeId k (1 to TypeCount) is the k-th registration. Kind references never
// leave memory.
//
// Errors: Status is 0 while all is well. The first failing operation stores
// its code through the virtual Error, and from then on the concrete kinds'
// Read fills its destination with zeros, Get gives null, GetPos gives -1, and
// Write, Flush, SetPos and Truncate do nothing, so the first code stays.
//
// How a stream kind supplies its kinds (the registry is filled in two passes,
// counted then filled, by InitRegistry, which calls the virtual
// RegisterTypes):
//
//   A virtual call made while a base class is being constructed runs the
//   base's version, so the registry can only be filled once the most derived
//   kind is under construction. Every constructible stream kind therefore has
//   two constructors: a public one, which delegates to the protected one and
//   then calls InitRegistry() in its body, and a protected one taking
//   DeferRegistry, which builds the kind with an empty registry (and, for a
//   file stream, the file not yet opened) and is what derived kinds call. RegisterTypes first calls
//   the parent's RegisterTypes, so that the parent's kinds keep their TypeIds, then Registers its
//   own. It runs twice and must register the same kinds in the same order each time and do nothing
//   else.
//
//     class MyStream : public BufferedFileStream {
//      public:
//       MyStream(std::string_view name, uint16_t mode, uint16_t size)
//           : MyStream(name, mode, size, DeferRegistry{}) { InitRegistry(); }
//      protected:
//       MyStream(std::string_view name, uint16_t mode, uint16_t size, DeferRegistry)
//           : BufferedFileStream(name, mode, size, DeferRegistry{}) {}
//       void RegisterTypes() override {
//         BufferedFileStream::RegisterTypes();
//         Register(&typeid(MyKind), &StoreMyKind, &LoadMyKind);
//       }
//     };
//
//   A kind that nothing derives from (declared final) needs only the public
//   constructor, calling its parent's DeferRegistry constructor.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>

#include "streams/node_list.h"

namespace vellix {

class Stream;

// Identifies exactly one class: an object matches only when its dynamic
// class is that very class, not a class derived from it.
using KindRef = const std::type_info*;
// Writes the object's persistent state by the stream's Write. The object is
// of the kind of the entry it was registered with.
using StoreProc = void (*)(const ListNode& object, Stream& stream);
// Builds a new object of exactly `kind` on the heap, reads its state by the
// stream's Read and returns it (the caller owns it), or null when no object
// could be built. One LoadProc may serve several kinds; `kind` tells which.
using LoadProc = ListNode* (*)(Stream& stream, KindRef kind);

// Tag for the constructors that leave the registry to a derived kind.
struct DeferRegistry {};

// Origin of SetPos.
enum class SeekOrigin : uint8_t { Start = 0, Current = 1, End = 2 };

class Stream {
 public:
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // Done: releases the registry.
  virtual ~Stream();

  // Status := code. Concrete kinds call it only while Status is 0. A failed
  // open too reaches the Error of the stream's own kind, since the file is
  // opened from the most derived kind's constructor (by InitRegistry).
  virtual void Error(int16_t code);
  // Writes out whatever the stream holds back.
  virtual void Flush() = 0;
  // The position of the next byte to read or write, or -1 when Status is not
  // 0 or the position cannot be had.
  virtual int32_t GetPos() = 0;
  // Reads exactly `count` bytes into `dest`; on any failure (also an earlier
  // one) all `count` bytes of `dest` are zero.
  virtual void Read(void* dest, uint16_t count) = 0;

 protected:
  // Calls Register once for every kind the stream kind knows; the base
  // registers nothing. (Declared here to keep the virtual operations in
  // their slot order.)
  virtual void RegisterTypes();

 public:
  virtual void SetPos(int32_t pos, SeekOrigin origin) = 0;
  // Cuts the stream at the current position.
  virtual void Truncate() = 0;
  virtual void Write(const void* src, uint16_t count) = 0;

 protected:
  // The last step of construction, run by InitRegistry once the registry is
  // filled: what must wait until every allocation of the stream has been
  // made. A file stream opens or creates its file here, so that memory
  // running out while a stream is set up leaves the file untouched. The base
  // does nothing.
  virtual void FinishInit();

 public:
  // Reads a TypeId and builds the object it names by its entry's LoadProc,
  // handed the entry's kind. Null, with no LoadProc called, when the read
  // fails or Status was already set; null with no error recorded for TypeId
  // 0 and for a TypeId above TypeCount(). The caller owns the object.
  ListNode* Get();
  // Writes the TypeId of `object` (0 for null), then the object through the
  // StoreProc of the first entry whose kind is the object's dynamic class.
  // An object of no registered kind is written as TypeId 0 alone, with no
  // error recorded.
  void Put(const ListNode* object);

  // Little-endian numbers through Read and Write; a failed read gives 0.
  void WriteUInt16(uint16_t value);
  void WriteInt16(int16_t value);
  void WriteInt32(int32_t value);
  uint16_t ReadUInt16();
  int16_t ReadInt16();
  int32_t ReadInt32();

  // Number of registered kinds; TypeIds 1 to TypeCount() name them.
  uint16_t TypeCount() const { return Registered; }
  // The kind registered as `type_id`, or null when it names none.
  KindRef TypeRef(uint16_t type_id) const;

  // 0, or the code of the first error. Only Error writes it.
  int16_t Status = 0;

 protected:
  // Init: Status 0 and an empty registry; the most derived kind's
  // constructor fills it by InitRegistry().
  Stream() = default;

  // Fills the registry in two passes: RegisterTypes counts the kinds, the
  // arrays are allocated for that many, RegisterTypes runs again and fills
  // them; then FinishInit. Called again, it starts over with a new registry.
  void InitRegistry();
  // Appends one entry: counts it, and stores it once the arrays exist. A
  // kind may be registered more than once; Put uses its first TypeId.
  // Registrations beyond 65535 are ignored, as no TypeId could name them.
  void Register(KindRef kind, StoreProc store, LoadProc load);

 private:
  struct TypeProc {
    StoreProc Store = nullptr;
    LoadProc Load = nullptr;
  };

  // TypeCount: the entries registered so far.
  uint16_t Registered = 0;
  // Room allocated in TypeRefs and TypeProcs; Register never stores past it.
  uint16_t Capacity = 0;
  // Declared in this order so that TypeProcs is released first.
  std::unique_ptr<KindRef[]> TypeRefs;
  std::unique_ptr<TypeProc[]> TypeProcs;
};

}  // namespace vellix
