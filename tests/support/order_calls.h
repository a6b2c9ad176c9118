// The order methods as a host calls them: the parameter records filled in,
// the result numbers read back.
#pragma once

#include <cstdint>
#include <string>

#include "frame/method_table.h"
#include "frame/records.h"

namespace qf::test {

struct OrderRequest {
  std::string key;
  std::string tag;        // empty: a single-order file
  std::string bag;        // empty: the table's name
  std::string forText;    // empty: none
  bool unique = false;
  bool descending = false;
  bool custom = false;
};

class OrderCalls {
 public:
  explicit OrderCalls(const DriverMethodTable& methods) : m_(methods) {}

  // dbfOrderCreate; the new order's number in `number`.
  std::uint16_t create(WORKAREA* wa, const OrderRequest& request, std::uint16_t* number = nullptr) const;
  // dbfOrderListAdd; a single-order file's order number in `number`.
  std::uint16_t add(WORKAREA* wa, const std::string& bag, std::uint16_t* number = nullptr) const;
  // dbfOrderListFocus; the previous controlling order in `previous`.
  std::uint16_t focus(WORKAREA* wa, std::uint16_t number, std::uint16_t* previous = nullptr) const;
  std::uint16_t remove(WORKAREA* wa) const;
  std::uint16_t clear(WORKAREA* wa) const { return m_.dbfOrderListClear(wa); }
  std::uint16_t rebuild(WORKAREA* wa) const { return m_.dbfOrderListRebuild(wa); }
  // dbfOrderInfo with a text answer; empty when the call answered 0.
  std::string text(WORKAREA* wa, std::uint16_t code, std::uint16_t orderArgument = 0) const;
  std::uint16_t info(WORKAREA* wa, std::uint16_t code, void* answer = nullptr) const {
    return m_.dbfOrderInfo(wa, code, answer);
  }
  // Order info 1: the controlling order's number.
  std::uint16_t controlling(WORKAREA* wa) const;
  // Order info 4: the current record's key number.
  std::uint32_t keyNumber(WORKAREA* wa) const;

 private:
  const DriverMethodTable& m_;
};

}  // namespace qf::test
