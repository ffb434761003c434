#include "streams/stream.h"

#include <cstdint>

#include "streams/byte_coding.h"

namespace vellix {

Stream::~Stream() = default;

void Stream::Error(int16_t code) {
  Status = code;
}

void Stream::RegisterTypes() {}

void Stream::FinishInit() {}

void Stream::InitRegistry() {
  TypeProcs.reset();
  TypeRefs.reset();
  Capacity = 0;
  Registered = 0;
  RegisterTypes();  // counts only: there are no arrays yet
  TypeRefs = std::make_unique<KindRef[]>(Registered);
  TypeProcs = std::make_unique<TypeProc[]>(Registered);
  Capacity = Registered;
  Registered = 0;
  RegisterTypes();
  FinishInit();
}

void Stream::Register(KindRef kind, StoreProc store, LoadProc load) {
  if (Registered == UINT16_MAX) return;
  const uint16_t index = Registered;
  Registered = static_cast<uint16_t>(Registered + 1);
  // A RegisterTypes that registers more in its second pass than in its first
  // gets counted but never written past the arrays.
  if (index < Capacity) {
    TypeRefs[index] = kind;
    TypeProcs[index] = TypeProc{store, load};
  }
}

KindRef Stream::TypeRef(uint16_t type_id) const {
  if (type_id == 0 || type_id > Registered || type_id > Capacity) return nullptr;
  return TypeRefs[type_id - 1];
}

ListNode* Stream::Get() {
  const uint16_t type_id = ReadUInt16();
  if (Status != 0) return nullptr;
  const KindRef kind = TypeRef(type_id);
  if (kind == nullptr) return nullptr;
  const LoadProc load = TypeProcs[type_id - 1].Load;
  return load == nullptr ? nullptr : load(*this, kind);
}

void Stream::Put(const ListNode* object) {
  uint16_t type_id = 0;
  if (object != nullptr) {
    const std::type_info& dynamic_kind = typeid(*object);
    const uint16_t filled = Registered < Capacity ? Registered : Capacity;
    for (uint16_t i = 0; i < filled; ++i) {
      if (TypeRefs[i] != nullptr && *TypeRefs[i] == dynamic_kind) {
        type_id = static_cast<uint16_t>(i + 1);
        break;
      }
    }
  }
  WriteUInt16(type_id);
  // Even when writing the TypeId failed: the StoreProc's writes then do
  // nothing, and the stream stays at its first error.
  if (type_id != 0) {
    const StoreProc store = TypeProcs[type_id - 1].Store;
    if (store != nullptr) store(*object, *this);
  }
}

void Stream::WriteUInt16(uint16_t value) {
  uint8_t bytes[2];
  PutUInt16(bytes, value);
  Write(bytes, 2);
}

void Stream::WriteInt16(int16_t value) {
  WriteUInt16(static_cast<uint16_t>(value));
}

void Stream::WriteInt32(int32_t value) {
  uint8_t bytes[4];
  PutInt32(bytes, value);
  Write(bytes, 4);
}

uint16_t Stream::ReadUInt16() {
  uint8_t bytes[2];
  Read(bytes, 2);
  return GetUInt16(bytes);
}

int16_t Stream::ReadInt16() {
  return static_cast<int16_t>(ReadUInt16());
}

int32_t Stream::ReadInt32() {
  uint8_t bytes[4];
  Read(bytes, 4);
  return GetInt32(bytes);
}

}  // namespace vellix
