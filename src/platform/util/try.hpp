#pragma once
#include <expected>
#include <utility>

// Unwraps an expected into `var` or returns its error from the enclosing function.
#define HALVEK_TRY(var, expr)                                                   \
  auto var##_result_ = (expr);                                                  \
  if (!var##_result_) return std::unexpected(std::move(var##_result_).error()); \
  auto var = std::move(*var##_result_)

// As HALVEK_TRY, returning `map(error)` instead of the error itself.
#define HALVEK_TRY_MAP(var, expr, map)                                                 \
  auto var##_result_ = (expr);                                                         \
  if (!var##_result_) return std::unexpected((map)(std::move(var##_result_).error())); \
  auto var = std::move(*var##_result_)

// For a result whose value is not kept (std::expected<void, E> included): returns its error
// from the enclosing function, else goes on.
#define HALVEK_TRY_VOID(expr)                                                                                  \
  do {                                                                                                         \
    if (auto halvek_tried_ = (expr); !halvek_tried_) return std::unexpected(std::move(halvek_tried_).error()); \
  } while (false)

// As HALVEK_TRY_VOID, returning `map(error)`.
#define HALVEK_TRY_VOID_MAP(expr, map)                                                                                \
  do {                                                                                                                \
    if (auto halvek_tried_ = (expr); !halvek_tried_) return std::unexpected((map)(std::move(halvek_tried_).error())); \
  } while (false)
