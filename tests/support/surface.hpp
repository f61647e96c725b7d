#pragma once
// The command surface as the interface declares it (ui/src/bridge/commands.json): "commands",
// each with its "args" (key → kind, "key?" optional, in the order the body reads them) and
// "events"; "events", each with its payload ("stage", a stage word, or a record's fields and
// their kinds). In the unit tests every event a RecordingApp records is held to it: an
// undeclared name, or a payload not of the declared shape, fails the running test.
#include <string_view>

#include "platform/json/json.hpp"

namespace halvek::testing {

const json::Json& declared_surface();
// Whether `value` is of a declared kind ("text", "number", "u8" … "u64", "any", "record", "stage").
bool of_kind(const json::Json& value, std::string_view kind);

}  // namespace halvek::testing
