#include "platform/invoke/operation.hpp"

namespace halvek {

void OperationFrame::emit(std::string_view stage) const { send(Json(std::string(stage))); }

void OperationFrame::send(const Json& payload) const {
  if (app_ == nullptr) return;
  try {
    app_->emit(event_, payload);
  } catch (...) {  // an event that cannot be sent changes nothing
  }
}

std::string OperationFrame::fail(std::string text) const {
  emit("error");
  return text;
}

}  // namespace halvek
