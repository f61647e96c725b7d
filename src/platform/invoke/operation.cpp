#include "platform/invoke/operation.hpp"

namespace halvek {

void OperationFrame::emit(std::string_view stage) const {
  if (app_ == nullptr) return;
  try {
    app_->emit(event_, Json(std::string(stage)));
  } catch (...) {  // an event that cannot be sent changes nothing
  }
}

std::string OperationFrame::fail(std::string text) const {
  emit("error");
  return text;
}

}  // namespace halvek
