// A fresh temporary directory that is made the current directory for the
// lifetime of the object (for tests of files the library reads or writes
// in the current directory), then removed.
#ifndef ORU_TESTS_SUPPORT_TEMP_DIR_H
#define ORU_TESTS_SUPPORT_TEMP_DIR_H

#include <string>

class ScopedTempDir {
public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes a file (relative to the directory) with the given content.
  void WriteFile(const std::string& name, const std::string& content) const;
  // Reads a whole file; empty when it does not exist.
  std::string ReadFile(const std::string& name) const;

private:
  std::string path_;
  std::string previous_;
};

#endif
