// Little-endian encoding: the only place that knows the byte order of the
// DBF, DBT and NDX files.  Integers are two's complement, doubles IEEE 754.
//
// The Get* readers with an end pointer return false, and leave the output
// alone, when the value would run past the end of the buffer.
#ifndef TBLKIT_OS_CODING_H
#define TBLKIT_OS_CODING_H

#include <cstdint>
#include <cstring>

namespace tblkit {

inline void PutU16(void* dst, uint16_t v) {
  auto* p = static_cast<unsigned char*>(dst);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

inline void PutU32(void* dst, uint32_t v) {
  auto* p = static_cast<unsigned char*>(dst);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline void PutU64(void* dst, uint64_t v) {
  PutU32(dst, static_cast<uint32_t>(v));
  PutU32(static_cast<unsigned char*>(dst) + 4, static_cast<uint32_t>(v >> 32));
}

inline void PutI16(void* dst, int16_t v) { PutU16(dst, static_cast<uint16_t>(v)); }
inline void PutI32(void* dst, int32_t v) { PutU32(dst, static_cast<uint32_t>(v)); }

inline void PutDouble(void* dst, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  PutU32(dst, static_cast<uint32_t>(bits));
  PutU32(static_cast<unsigned char*>(dst) + 4, static_cast<uint32_t>(bits >> 32));
}

inline uint16_t GetU16(const void* src) {
  const auto* p = static_cast<const unsigned char*>(src);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t GetU32(const void* src) {
  const auto* p = static_cast<const unsigned char*>(src);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t GetU64(const void* src) {
  const auto* p = static_cast<const unsigned char*>(src);
  return GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
}

inline int16_t GetI16(const void* src) { return static_cast<int16_t>(GetU16(src)); }
inline int32_t GetI32(const void* src) { return static_cast<int32_t>(GetU32(src)); }

inline double GetDouble(const void* src) {
  const auto* p = static_cast<const unsigned char*>(src);
  uint64_t bits = GetU32(p) | (static_cast<uint64_t>(GetU32(p + 4)) << 32);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// Bounded readers: `p` must lie in [begin, end].
inline bool GetU16(const unsigned char* p, const unsigned char* end, uint16_t* out) {
  if (end - p < 2) return false;
  *out = GetU16(p);
  return true;
}

inline bool GetI32(const unsigned char* p, const unsigned char* end, int32_t* out) {
  if (end - p < 4) return false;
  *out = GetI32(p);
  return true;
}

inline bool GetU32(const unsigned char* p, const unsigned char* end, uint32_t* out) {
  if (end - p < 4) return false;
  *out = GetU32(p);
  return true;
}

inline bool GetDouble(const unsigned char* p, const unsigned char* end, double* out) {
  if (end - p < 8) return false;
  *out = GetDouble(p);
  return true;
}

}  // namespace tblkit

#endif  // TBLKIT_OS_CODING_H
