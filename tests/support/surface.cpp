/*
 * Checks each event a RecordingApp records against the surface declared in the interface's
 * commands.json. The file is read and parsed once, on first use. An unreadable or invalid file
 * yields an empty object, after which every event fails with "no events declared". A
 * namespace-scope initializer registers check_event with RecordingApp at start-up, so a test that
 * records an event is checked without asking.
 */
#include "support/surface.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/recording_app.hpp"

namespace halvek::testing {

using json::Json;

const Json& declared_surface() {
  static const Json surface = [] {
    std::ifstream in(std::filesystem::path(HALVEK_SOURCE_DIR) / "ui/src/bridge/commands.json", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto parsed = json::parse(text);
    return parsed ? std::move(*parsed) : Json::object();
  }();
  return surface;
}

bool of_kind(const Json& value, std::string_view kind) {
  if (kind == "any") return true;
  if (kind == "text" || kind == "stage") return value.is_string();
  if (kind == "number") return value.is_number();
  if (kind == "record") return value.is_object();
  // For "uN" only unsigned JSON numbers qualify, up to 2^N − 1: u8 takes 255 but not 256. An N of
  // 64 or more takes any unsigned value, which also avoids shifting by 64.
  if (kind.size() > 1 && kind[0] == 'u' && value.is_number_unsigned()) {
    const int bits = std::stoi(std::string(kind.substr(1)));
    return bits >= 64 || value.get<std::uint64_t>() <= (std::uint64_t{1} << bits) - 1;
  }
  return false;
}

namespace {

// Why `payload` does not fit the declared event, or "" when it does.
std::string event_fault(std::string_view event, const Json& payload) {
  const Json& surface = declared_surface();
  if (!surface.contains("events")) return "no events declared";
  const Json& events = surface.at("events");
  auto it = events.find(event);
  if (it == events.end()) return "event " + std::string(event) + " is not declared";
  const Json& shape = *it;
  if (shape.is_string()) return of_kind(payload, shape.get<std::string>()) ? "" : "payload of " + std::string(event);
  // A record shape needs an object with exactly the declared fields: the same count, and each
  // field present with its declared kind.
  if (!payload.is_object() || payload.size() != shape.size()) return "payload fields of " + std::string(event);
  for (auto f = shape.begin(); f != shape.end(); ++f)
    if (!payload.contains(f.key()) || !of_kind(payload.at(f.key()), f.value().get<std::string>()))
      return "payload field " + f.key() + " of " + std::string(event);
  return "";
}

void check_event(std::string_view event, const Json& payload) {
  // ADD_FAILURE is non-fatal, so the test goes on after a bad event.
  if (auto fault = event_fault(event, payload); !fault.empty()) ADD_FAILURE() << fault;
}

const bool kChecked = (RecordingApp::check_events_with(check_event), true);

}  // namespace
}  // namespace halvek::testing
