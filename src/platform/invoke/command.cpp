/*
 * Reads command arguments by key and routes invocations to command bodies. Args::lookup finds the
 * parsed value and, when the arguments came as text, scans the text's members for a repeated key.
 * Each typed reader then passes its result through finish, so the value's own failure is reported
 * before the repeat. The three entry points look a spec up by name and run it through run_body in
 * one of three places: on the calling thread, on the runtime, or on a lane. run_body responds once
 * and then wipes the argument strings.
 */
#include "platform/invoke/command.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "platform/runtime/runtime.hpp"
#include "platform/util/secret.hpp"
#include "platform/util/try.hpp"

namespace halvek {

std::string Args::invalid(std::string_view key, std::string_view detail) const {
  std::string s = "invalid args `";
  s += key;
  s += "` for command `";
  s += command_;
  s += "`: ";
  s += detail;
  return s;
}

std::expected<Args::Value, std::string> Args::lookup(std::string_view key) const {
  // An empty args_ means the page sent bytes, so every keyed read fails here.
  if (!args_) {
    return std::unexpected(invalid(key, "command " + std::string(command_) + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  const Json* v = nullptr;
  // Arguments that are not an object never hold the key, so they are reported as missing.
  if (args_->is_object()) {
    auto it = args_->find(key);
    if (it != args_->end()) v = &*it;
  }
  if (v == nullptr)
    return std::unexpected(
        invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  Value out{.last = v};
  // Without text no repeat can be seen; the parsed value is used, and it holds a duplicate key's
  // last value.
  if (!text_) return out;
  // Not an object as text: there is nothing to look up in it.
  auto members = json::object_members(*text_);
  if (!members) return out;
  // The scan stops at the second match, keeping the first match's text. For the text
  // {"a":1,"a":2,"a":3} it gives text "1" and repeated true, and the third "a" is never looked at.
  for (const auto& m : *members) {
    if (m.key != key) continue;
    if (out.text) {
      out.repeated = true;
      break;
    }
    out.text = m.text;
  }
  // Only a repeat needs its first value parsed, since args_ holds the last one; get() then answers
  // the first, so a bad first value is reported before the repeat.
  if (out.repeated && out.text) {
    auto first = json::parse_lenient(*out.text);
    if (!first) return std::unexpected(invalid(key, first.error()));
    out.first = std::move(*first);
  }
  return out;
}

std::expected<std::optional<Args::Value>, std::string> Args::lookup_optional(std::string_view key) const {
  // A missing key is "none" only when args exist; with a bytes payload this falls through to
  // lookup, which fails.
  if (args_ && (!args_->is_object() || !args_->contains(key))) return std::optional<Value>{};
  HALVEK_TRY(v, lookup(key));
  return std::optional<Value>{std::move(v)};
}

std::expected<std::string, std::string> Args::text(std::string_view key) const {
  note(key, false, "text");
  HALVEK_TRY(v, lookup(key));
  return finish(key, json::read_string(v.get()), v.repeated);
}

std::expected<std::optional<std::string>, std::string> Args::opt_text(std::string_view key) const {
  using Read = std::expected<std::optional<std::string>, std::string>;
  note(key, true, "text");
  HALVEK_TRY(v, lookup_optional(key));
  if (!v) return std::optional<std::string>{};
  // A null counts as absent, and it still fails when its key was repeated.
  if (v->get().is_null()) return finish(key, Read(), v->repeated);
  auto r = json::read_string(v->get());
  if (!r) return std::unexpected(invalid(key, r.error()));
  return finish(key, Read(std::move(*r)), v->repeated);
}

std::expected<double, std::string> Args::number(std::string_view key) const {
  note(key, false, "number");
  HALVEK_TRY(v, lookup(key));
  return finish(key, json::read_f64(v.get()), v.repeated);
}

std::expected<Json, std::string> Args::any(std::string_view key) const {
  note(key, false, "any");
  HALVEK_TRY(v, lookup(key));
  if (!v.text) return finish(key, std::expected<Json, std::string>(v.get()), v.repeated);
  // A repeat inside the first value comes before the key's own.
  auto given = json::parse_record_text(*v.text, nullptr);
  if (!given) return std::unexpected(invalid(key, given.error()));
  if (!given->repeat.empty()) return std::unexpected(invalid(key, given->repeat));
  return finish(key, std::expected<Json, std::string>(std::move(given->value)), v.repeated);
}

std::expected<void, std::string> set_args_text(Invocation& invocation, std::string_view text) {
  // On a parse failure the invocation is left unchanged.
  HALVEK_TRY(args, json::parse_lenient(text));
  invocation.args = std::move(args);
  invocation.args_text = std::string(text);
  return {};
}

void wipe_texts(Json& value) noexcept {
  if (value.is_string()) {
    util::secure_wipe(value.get_ref<std::string&>());
  } else if (value.is_binary()) {
    auto& bytes = value.get_binary();
    util::secure_wipe(bytes.data(), bytes.size());
  } else if (value.is_structured()) {
    // The recursion reaches every string nested in arrays and object values.
    for (auto& item : value) wipe_texts(item);
  }
}

void wipe_texts(Answer& answer) noexcept {
  // An error answer has no Json, so its error text is wiped instead.
  if (answer)
    wipe_texts(*answer);
  else
    util::secure_wipe(answer.error());
}

std::string command_not_found(std::string_view name) { return "Command " + std::string(name) + " not found"; }

namespace {

// Runs the body under a catch-all: an escaping exception still answers, once.
void run_body(const CommandSpec& spec, Invocation& inv) {
  // Both catch branches answer the same fixed text, so an exception's own message never reaches
  // the page.
  Answer answer;
  try {
    CommandContext ctx{spec.name, Args(spec.name, inv.args, inv.args_text), inv.app};
    answer = spec.body(ctx);
  } catch (const std::exception& e) {
    answer = std::unexpected("Internal error: command " + std::string(spec.name) + " failed unexpectedly");
  } catch (...) {
    answer = std::unexpected("Internal error: command " + std::string(spec.name) + " failed unexpectedly");
  }
  // The respond call comes first, then the wipe; the moved answer no longer holds the texts.
  inv.respond(std::move(answer));
  // The arguments may carry a secret (a key, a phrase, a password).
  if (inv.args) wipe_texts(*inv.args);
  if (inv.args_text) util::secure_wipe(*inv.args_text);
}

const CommandSpec* find_spec(std::span<const CommandSpec> table, std::string_view name) {
  for (const auto& c : table)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace

bool handle_invocation_in(std::span<const CommandSpec> table, Invocation invocation) {
  const CommandSpec* spec = find_spec(table, invocation.name);
  if (spec == nullptr) return false;
  if (spec->mode == RunMode::Immediate) {
    run_body(*spec, invocation);
    return true;
  }
  // The spawned task shares ownership, so the invocation outlives this call. If spawn throws, the
  // answer is sent here, so the call still gets exactly one answer.
  auto shared = std::make_shared<Invocation>(std::move(invocation));
  try {
    runtime::spawn([spec, shared] { run_body(*spec, *shared); });
  } catch (...) {
    shared->respond(std::unexpected("Internal error: command " + std::string(spec->name) + " could not be started"));
  }
  return true;
}

std::string lane_of(const CommandSpec& spec) {
  std::string lane(spec.name);
  // A spec "get" whose lane key returns "a" runs on the lane "get a".
  if (spec.lane_key != nullptr) lane.append(1, ' ').append(spec.lane_key());
  return lane;
}

bool answer_at_once_in(std::span<const CommandSpec> table, Invocation& invocation) {
  const CommandSpec* spec = find_spec(table, invocation.name);
  // Immediate commands with a lane key are refused, so their calls queue on their lane through
  // deliver_invocation_in.
  if (spec == nullptr || spec->mode != RunMode::Immediate || spec->lane_key != nullptr) return false;
  run_body(*spec, invocation);
  return true;
}

bool deliver_invocation_in(std::span<const CommandSpec> table, Invocation invocation) {
  const CommandSpec* spec = find_spec(table, invocation.name);
  if (spec == nullptr) return false;
  // Spawned commands are handed on unchanged; handle_invocation_in looks the spec up again.
  if (spec->mode == RunMode::Spawned) return handle_invocation_in(table, std::move(invocation));
  auto shared = std::make_shared<Invocation>(std::move(invocation));
  try {
    runtime::post_on_lane(lane_of(*spec), kImmediateWidth, [spec, shared] {
      // Lane threads take this name so they can be told apart from other threads.
      pthread_setname_np(pthread_self(), "halvek-immediate");
      run_body(*spec, *shared);
    });
  } catch (const std::system_error&) {
    shared->respond(std::unexpected("Internal error: command " + std::string(spec->name) + " could not be started"));
  }
  return true;
}

}  // namespace halvek
