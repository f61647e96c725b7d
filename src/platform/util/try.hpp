#pragma once
#include <expected>
#include <utility>

// Unwraps an expected into `var` or returns its error from the enclosing function.
#define HALVEK_TRY(var, expr)                                                   \
  auto var##_result_ = (expr);                                                  \
  if (!var##_result_) return std::unexpected(std::move(var##_result_).error()); \
  auto var = std::move(*var##_result_)
