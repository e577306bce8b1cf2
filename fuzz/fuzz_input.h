// Reads values one after the other from a fuzzer's input; past its end
// every value reads as 0.
#ifndef ORU_FUZZ_FUZZ_INPUT_H
#define ORU_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

class FuzzInput {
public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= static_cast<uint32_t>(Byte()) << (8 * k);
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  // A value in [0, n).
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : U32() % n; }
  float Float() {
    const uint32_t bits = U32();
    float f;
    static_assert(sizeof(f) == 4, "float");
    __builtin_memcpy(&f, &bits, 4);
    return f;
  }
  bool empty() const { return at_ >= size_; }
  size_t left() const { return size_ - at_; }
  const uint8_t* rest() const { return data_ + at_; }
  void Skip(size_t n) { at_ = n > left() ? size_ : at_ + n; }

private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A fresh folder made the current one for the lifetime of the object, so
// that files the library looks for in the current folder are the target's.
class FuzzFolder {
public:
  FuzzFolder() {
    char previous[4096];
    if (getcwd(previous, sizeof(previous)) != nullptr) previous_ = previous;
    char pattern[] = "/tmp/oru-fuzz-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
    if (!path_.empty() && chdir(path_.c_str()) != 0) path_.clear();
  }
  ~FuzzFolder() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) return;
    if (path_.empty()) return;
    for (const char* name : {"OruFishEye.ini", "input.txt"}) std::remove((path_ + "/" + name).c_str());
    rmdir(path_.c_str());
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  static void Write(const char* name, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
  }

private:
  std::string path_;
  std::string previous_;
};

#endif
