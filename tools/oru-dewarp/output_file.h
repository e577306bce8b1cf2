// An output written under a temporary name in the same folder and renamed to
// its real name only when complete, so that a failed or interrupted run
// never leaves a half-written file under the name the user gave.
#ifndef ORU_DEWARP_OUTPUT_FILE_H
#define ORU_DEWARP_OUTPUT_FILE_H

#include <string>

class OutputFile {
public:
  explicit OutputFile(std::string finalPath, bool overwrite = true);
  ~OutputFile(); // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Checks the folder and picks the temporary name.
  bool Prepare(std::string* error);
  // Renames the temporary file to the real name.
  bool Commit(std::string* error);
  void Discard();

  const std::string& finalPath() const { return finalPath_; }
  const std::string& temporaryPath() const { return temporaryPath_; }

private:
  std::string finalPath_;
  std::string temporaryPath_;
  bool overwrite_;
  bool committed_ = false;
};

#endif
