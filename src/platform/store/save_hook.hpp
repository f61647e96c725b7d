#pragma once
// Test seam: a function that `Store::save` calls after the temporary file is written and
// synced, right before the rename. Crash tests end the process there.
namespace halvek::store::detail {

using SaveHook = void (*)();
void set_before_rename_hook(SaveHook hook);

}  // namespace halvek::store::detail
