// The playing order of an edit plan while its moves are applied: a sequence of
// distinct ids in which one id can be taken out and put back at any index in
// amortized O(log n), whatever the order and positions of the moves.
#pragma once

#include <cstdint>
#include <vector>

#include "model/id_table.h"

namespace orvex::ops {

// A splay tree keyed by position. It is deterministic, and its amortized
// bound holds for every sequence of moves, so no request can make it slow.
class MoveOrder {
 public:
  // Holds `order`, whose ids must be distinct (checked: ORVEX_DCHECK).
  explicit MoveOrder(const model::IdList& order);

  // Returns whether `id` is in the sequence.
  bool contains(model::IdNum id) const;
  // Takes `id` (which must be in the sequence; checked: ORVEX_DCHECK) out, then
  // puts it back at index min(max(position, 0), size - 1): the index it gets in
  // the sequence without it.
  void move(model::IdNum id, int64_t position);
  // Returns the ids in sequence order.
  model::IdList ids() const;

 private:
  using Node = uint32_t;
  static constexpr Node kNone = UINT32_MAX;

  Node build(size_t lo, size_t hi, Node parent);
  uint32_t size_of(Node n) const { return n == kNone ? 0 : size_[n]; }
  void update(Node n) { size_[n] = 1 + size_of(left_[n]) + size_of(right_[n]); }
  void rotate(Node x);
  void splay(Node x);
  // Returns the node at index `k` (< size, checked) of the tree rooted at root_.
  Node at(uint32_t k) const;
  void erase_root();

  model::IdList id_;  // the id of each node
  std::vector<Node> left_, right_, parent_;
  std::vector<uint32_t> size_;
  model::IdMap<Node> node_of_{kNone};
  Node root_ = kNone;
};

}  // namespace orvex::ops
