/*
 * Unmaps a payload's file only once it is both closed and has no exported views: close and
 * release_export each reset the file only when the other condition also holds.
 */
#include "payload.h"

#include <utility>

#include "error.h"

namespace orvex::vlmodel {

Payload::Payload(std::string name, std::unique_ptr<MappedFile> file)
    : name_(std::move(name)), file_(std::move(file)) {}

const MappedFile& Payload::file() const {
  if (closed_) throw Error::value(kClosedPayloadText);
  return *file_;
}

std::size_t Payload::size() const {
  return file().size();
}

const std::uint8_t* Payload::data() const {
  return file().data();
}

void Payload::close() {
  closed_ = true;
  if (exports_ == 0) file_.reset();
}

void Payload::add_export() {
  if (closed_) throw Error::value(kClosedPayloadText);
  ++exports_;
}

void Payload::release_export() {
  // A release without a matching add leaves the count at zero.
  if (exports_ > 0) --exports_;
  if (closed_ && exports_ == 0) file_.reset();
}

}  // namespace orvex::vlmodel
