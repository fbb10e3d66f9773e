#include "platform/linereader/linereader.h"

namespace platform {

bool LineReader::Next(std::string_view* line) {
  if (done_) return false;
  size_t taken;
  switch (splitter_.Next(text_, /*at_end=*/true, line, &taken)) {
    case LineSplitter::Outcome::kLine: text_.remove_prefix(taken); return true;
    case LineSplitter::Outcome::kTooLong:
      status_ = Status::Error(LineSplitter::kTooLongMessage);
      break;
    case LineSplitter::Outcome::kMore:  // not with the whole text at hand
    case LineSplitter::Outcome::kEnd: break;
  }
  done_ = true;
  return false;
}

}  // namespace platform
