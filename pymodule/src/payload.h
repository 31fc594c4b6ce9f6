// A checkpoint's mapped bytes with the name that tells its kind, and the rule that decides when
// the mapping may end: at close, or after the last view exported before it is released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mapped_file.h"

namespace orvex::vlmodel {

// A checkpoint's bytes and its source file name, held from open until close. Views
// exported through the buffer protocol keep the bytes mapped: closing while views exist
// only marks the payload closed, and the mapping ends when the last view is released.
class Payload {
 public:
  // Takes ownership of a mapped file; never fails.
  Payload(std::string name, std::unique_ptr<MappedFile> file);

  // Returns the source file name whose suffix tells the payload's kind; never fails.
  const std::string& name() const { return name_; }
  // Returns true once close() has been called; never fails.
  bool closed() const { return closed_; }
  // Returns the byte count; throws Error (ValueError "payload is closed") after close().
  std::size_t size() const;
  // Returns the first byte (nullptr when empty); throws Error (ValueError) after close().
  const std::uint8_t* data() const;
  // Returns what `read()` returns, `read` reading the bytes: throws Error (ValueError) after
  // close(), and as MappedFile::read when the file changed under the mapping.
  template <typename Read>
  auto read(Read&& read) const {
    return file().read(std::forward<Read>(read));
  }
  // Returns the mapped file while it is mapped (open, or views still exported), else nullptr;
  // never fails.
  const MappedFile* mapped_file() const { return file_.get(); }
  // Marks the payload closed and unmaps it unless views are still exported; a second call
  // does nothing. Never fails.
  void close();
  // Counts a new exported view; throws Error (ValueError) after close().
  void add_export();
  // Uncounts a released view, unmapping a closed payload when it was the last; never fails.
  void release_export();
  // Returns the number of views currently exported; never fails.
  std::size_t exports() const { return exports_; }

 private:
  // Returns the mapped file; throws Error (ValueError) after close().
  const MappedFile& file() const;

  std::string name_;
  std::unique_ptr<MappedFile> file_;
  std::size_t exports_ = 0;
  bool closed_ = false;
};

}  // namespace orvex::vlmodel
