// Where the expression functions meet the order list: ORDER, ORDKEY and
// INDEXKEY, QKEYVAL and the controlling order's key description. The index
// layer registers its answers (index/order_query_answers.cpp); the defaults
// are those of an area without orders.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expr/order_queries.h"

namespace qf::expr {

struct OrderQueryHooks {
  std::uint16_t (*controllingOrderPosition)(WORKAREA* wa) = [](WORKAREA*) -> std::uint16_t { return 0; };
  std::size_t (*controllingOrderKeyText)(WORKAREA* wa, char* out, std::size_t size) =
      [](WORKAREA*, char* out, std::size_t size) -> std::size_t {
    if (out != nullptr && size > 0) out[0] = '\0';
    return 0;
  };
  const OrderKeyDescription* (*controllingOrderKey)(WORKAREA* wa) = [](WORKAREA*) -> const OrderKeyDescription* {
    return nullptr;
  };
  bool (*namedOrderCurrentKey)(TaskContext& task, WORKAREA* wa, const char* name, NamedOrderKey& key) =
      [](TaskContext&, WORKAREA*, const char*, NamedOrderKey&) { return false; };
};

inline constinit OrderQueryHooks orderQueryHooks{};

}  // namespace qf::expr
